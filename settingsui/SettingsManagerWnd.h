#pragma once
// The settings window (Tools -> "Options ..."): a search field and a tree of
// the definition's folders and pages on the left, the chosen page's items as
// controls on the right, "OK" below. Items write to the settings tree as the
// reader works (texts when the page commits: page change, modality change,
// OK); OK answers 1 so that the opener makes the application re-read its
// settings. A close answers 2 and leaves what was written.

#include <array>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "settings/InputData.h"
#include "settings/ListDataContainer.h"
#include "settingsui/HPListPage.h"
#include "settingsui/SettingsDefinition.h"
#include "settingsui/SettingsPage.h"
#include "widgets/ContainerPage.h"
#include "widgets/FloatingWindow.h"

class CPropertyManager;
class CSettingsPageView;

class CSettingsManagerWnd final : public CTQFloatingWindow, public IInputDataCallback {
public:
    static constexpr int kCaptionText = 1542, kFilterHint = 1543, kOkText = 1544, kDisabledText = 1545;
    static constexpr int kModalityText = 1546;
    // Pictures: a page's tree row, the clear button, the watermark, the
    // default button, the inherit button (own value, inherited), the check
    // box (off, on).
    static constexpr int32_t kPageIcon = 998, kClearPicture = 1363, kWatermark = 1447;
    static constexpr uint32_t kDefaultPicture = 1554, kOwnValuePicture = 1559, kInheritedPicture = 1558;
    static constexpr uint32_t kCheckOffPicture = 1363, kCheckOnPicture = 1362;
    static constexpr float kWidth = 31.0f, kHeight = 18.625f;
    static constexpr int kPageCell = 1;

    struct SServices {
        std::filesystem::path keyFile;
        // Runs a script item's macro text.
        std::function<void(const std::string& script)> runScript;
        // The layout list the "HPList" item shows and edits (none: the item
        // is left empty) and what its buttons need; the window fills in its
        // metrics and itself as the name editor's owner.
        CHPManager* layouts = nullptr;
        CHPManagerSettingsPage::SServices layoutServices;
    };

    // Reads the definition into the tree and fills the tree list.
    CSettingsManagerWnd(IToolbarMetrics* metrics, CPropertyManager& tree, std::string_view definition,
                        int actualModality, SServices services);
    ~CSettingsManagerWnd() override;

    // Sizes the window to the work area at `centre`, creates it over the
    // owner and shows the root page.
    bool Create(HWND owner, POINT centre);
    // Shows the page or folder at a "/"-separated path (from `start`, a
    // folder, or the root); a path naming nothing changes nothing.
    void NavigateToPath(const std::string& path, const SSettingPage* start);
    void OnOk();
    void ClearText();

    int CalcWidth() override;
    int CalcHeight() override;
    void OnInputDataChanged(uint32_t id) override;
    LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;
    // The kit's background, then the watermark.
    void DrawBackground(const SBackgroundPaint& paint) override;

    const SSettingFolder& Root() const { return *m_root; }
    CTQListDataContainer& Visible() { return m_visible; }
    SInputData<std::string>& Search() { return m_search; }
    CSettingsPage& Page() { return m_page; }
    CSettingsPageView* View() const { return m_view.get(); }
    // Selects the tree row of a record (false: not in the tree).
    bool SelectRecord(const SSettingPage* record);

private:
    static constexpr UINT kReloadMessage = 41067;
    void ApplyFilter();
    void ShowRecord(const SSettingPage* record);
    void DestroyView();
    static const SSettingPage* RecordOf(const IListData* row);

    SServices m_services;
    std::unique_ptr<SSettingFolder> m_root;
    CTQListDataContainer m_visible{0, 2};
    SDataInputHolder<STQListItemPtr> m_selectionWatch{this};
    SInputData<std::string> m_search{1001};
    SDataInputHolder<std::string> m_searchWatch{this};
    SInputData<int32_t>* m_clearButton = nullptr;
    std::u16string m_lastFilter;
    std::vector<std::string> m_selectedPath;
    bool m_recordPath = true;
    CSettingsPage m_page;
    std::unique_ptr<CSettingsPageView> m_view;
    // The view a click of its own replaced: its control may still be
    // telling of the click, so it goes at the next change of page.
    std::unique_ptr<CSettingsPageView> m_retired;
    float m_width = kWidth, m_height = kHeight;
    // The watermark picture, faded (null without the picture).
    // Shared by every window of the same height over the same glyph.
    std::shared_ptr<const gfx::CBitmap> m_watermark;
    bool m_wheelGuard = false;
};

// One shown page: its items' controls laid out top down, a modality
// selector on top of a page that has one. Made afresh for every page.
class CSettingsPageView final : public CTQContainerPage {
public:
    CSettingsPageView(IToolbarMetrics* metrics, CSettingsPage& page, float widthUnits, float heightUnits);
    ~CSettingsPageView() override;
    // The modality chooser (null on a page without one).
    CTQListDataContainer* ModalityList() const { return m_modalities.get(); }
    // The controls' values, for each item (null where it has none).
    struct SBound {
        ISettingsItem* item = nullptr;
        SInputData<int32_t>* check = nullptr;
        SInputData<int32_t>* defaultButton = nullptr;
        SInputData<int32_t>* inheritButton = nullptr;
        SNumericInputData* number = nullptr;
        SInputData<std::string>* text = nullptr;
        CTQListDataContainer* rows = nullptr;
        SInputData<int32_t>* link = nullptr;
        // The layout list: its item and its four buttons (Delete, Edit,
        // Hide default, Show default).
        CHPManagerSettingsPage* layouts = nullptr;
        std::array<SInputData<int32_t>*, 4> layoutButtons{};
    };
    const std::vector<SBound>& Bound() const { return m_bound; }
    // Lets go of the items before they go (the controls stay until the view does).
    void Detach();
    // Also gives the layout list's window its columns.
    void Layout() override;

private:
    struct SWatch;
    void Declare(float widthUnits, float heightUnits);
    void Mirror(SInputData<int32_t>& from, SInputData<int32_t>& to);
    template <class T>
    void Watch(SInputData<T>& source, std::function<void()> fn);

    CSettingsPage& m_page;
    std::vector<SBound> m_bound;
    // The layout lists' declarations (their windows get columns at Layout).
    std::vector<SUIItemData*> m_layoutLists;
    std::unique_ptr<CTQListDataContainer> m_modalities;
    std::vector<std::unique_ptr<CTQListDataContainer>> m_lists;
    std::vector<std::unique_ptr<SWatch>> m_watches;
    bool m_mirroring = false;
};

// Opens the window over the frame (at a start path when one is given), runs
// it modally and ends it; answers 1 after OK.
// The window's watermark: `glyph` at a tenth of its opacity, `height`
// pixels high; made once for a glyph and height and shared after.
std::shared_ptr<const gfx::CBitmap> FadedWatermark(const gfx::CBitmap* glyph, int height);

int ShowSettingsWindow(IToolbarMetrics* metrics, HWND frame, CPropertyManager& tree, std::string_view definition,
                       int actualModality, CSettingsManagerWnd::SServices services, const std::string& startPath);
