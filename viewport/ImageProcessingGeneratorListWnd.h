#pragma once
// The page behind the "+" tab of the image-enhancement tool: every preset
// container of the generator store (the filter generators, then the
// compound presets) with the presets offered for the bound tile's modality
// beneath it, "New" where a container offers none. A double click on a
// preset adds its filters to the tile; the text below describes the
// selected row. Factory presets are listed in bold, "New" in italics. The
// context menu of a preset deletes a user preset or hides a factory one
// (Delete does the same), that of a container with hidden presets restores
// them. The tree is rebuilt whenever the preset list changes.

#include <memory>
#include <string>
#include <vector>

#include "settings/InputData.h"
#include "settings/ListDataContainer.h"
#include "widgets/ContainerPage.h"

class CTQChoiceMenu;
class CTQListWnd;
class IImageProcessingManager;
class IPresetContainer;
struct SPresetImageProcessingData;

// The tool window as its pages see it.
class IManageIPContainer {
public:
    virtual void ApplyPreset(const SPresetImageProcessingData* preset) = 0;
    virtual IImageProcessingManager* GetTileImage() = 0;

protected:
    ~IManageIPContainer() = default;
};

class CImageProcessingGeneratorListWnd final : public CTQContainerPage, public IInputDataHolderCallback {
public:
    // A second press this soon and near on the tree is a double click.
    static constexpr unsigned kDoubleClickMs = 500;
    // The command of the context menu's one entry.
    static constexpr int32_t kMenuCommand = 201;

    CImageProcessingGeneratorListWnd(IToolbarMetrics* metrics, IManageIPContainer* owner,
                                     SInputData<int32_t>* listChanged);
    ~CImageProcessingGeneratorListWnd() override;

    bool CreatePage(HWND container, POINT position, int width, IBackgroundDrawer* background);
    int PageHeight() const { return m_pageHeight; }
    void FillTree();
    // Applies the selected row's preset, as a double click on it does.
    void ApplySelected();

    // The rows' texts in order (children indented) and the description shown.
    std::vector<std::string> RowTexts();
    const std::string& Description() const { return m_description.Ref(); }
    CTQListDataContainer& Tree() { return m_tree; }
    // Selects the first row whose text (without its indent and trailing
    // blanks) is the given one; false when there is none.
    bool SelectRow(const std::string& text);
    // The flags (IListData::kBold, kItalic) of the first row of that text.
    int32_t RowFlags(const std::string& text);

    // What the context menu of a row (by its index) offers: the one entry's
    // text, empty when the row has no menu; and what its entry does.
    std::string MenuTextForRow(size_t row);
    void RunMenuCommandForRow(size_t row);
    // Removes the selected row's preset, as the Delete key does.
    void DeleteSelected();
    // The open context menu (null when none), and the tree's widget.
    CTQChoiceMenu* OpenMenu() const { return m_menu; }
    CTQListWnd* TreeWidget() const;

    void OnInputDataChanged(uint32_t id) override;
    void OnInputDataRemoved(uint32_t) override {}

protected:
    LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;

private:
    void ShowDescription();
    // The row under a point of the tree widget's client area (-1: none).
    int RowAtTreePoint(POINT p) const;
    void ShowContextMenu(size_t row, POINT screen);

    IManageIPContainer* m_owner;
    CTQListDataContainer m_tree{2001, 2005};
    SDataInputHolder<STQListItemPtr> m_selection{this};
    SDataInputHolder<int32_t> m_listChanged{this};
    SInputData<std::string> m_description{0, {}};
    int m_pageHeight = 0;
    DWORD m_lastPress = 0;
    POINT m_lastPoint{-100, -100};
    bool m_havePress = false;
    CTQChoiceMenu* m_menu = nullptr;  // while one is open (it lives on the stack)
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
