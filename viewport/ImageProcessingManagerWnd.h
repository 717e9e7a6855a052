#pragma once
// The page behind one filter tab of the image-enhancement tool: one row per
// parameter of the filter's generator (a number input, or a drop list of
// choices), "Auto preview", a drop list of the generator's presets with
// "Previous filter" first, "Apply" and a description. Applying replaces the
// filter in the tile's processed copy by one with the edited values; with
// "Auto preview" on, an edit applies itself 100 ms after the last change.

#include <memory>
#include <string>
#include <vector>

#include "imaging/ProcessingValues.h"
#include "settings/InputData.h"
#include "settings/ListDataContainer.h"
#include "settings/NumericInputData.h"
#include "settings/ReferenceCounted.h"
#include "widgets/ContainerPage.h"

class CGenericCurve;
class IImageProcessingManager;
struct SPresetImageProcessingData;

class CImageProcessingManagerWnd final : public CTQContainerPage, public IInputDataHolderCallback {
public:
    static constexpr UINT_PTR kPreviewTimer = 1000;
    static constexpr UINT kPreviewDelayMs = 100;
    static constexpr int32_t kFirstValueId = 1000;

    CImageProcessingManagerWnd(IToolbarMetrics* metrics, IImageProcessingManager* tile, int32_t filterId,
                               SInputData<int32_t>* listChanged);
    ~CImageProcessingManagerWnd() override;

    // Declares the rows and makes the (hidden) page window; its height in
    // pixels follows the number of parameters.
    bool CreatePage(HWND container, POINT position, int width, IBackgroundDrawer* background);
    int PageHeight() const { return m_pageHeight; }
    int32_t GetFilterId() const { return m_filterId; }

    void FillPresetList();
    void ReadControls(SImageProcessingDataList& list) const;
    void WriteControls(const SImageProcessingDataList& list);
    void Apply();
    // "Previous filter" (0) or a preset of the list (1 …), as a pick does.
    void ChoosePreset(int index);
    void SetAutoPreview(bool on);

    // What the page shows, for its users and tests.
    bool IsAutoPreview() const { return m_autoPreview != nullptr && m_autoPreview->Get() != 0; }
    bool IsApplyEnabled() const;
    bool IsPreviewPending() const { return m_previewPending; }
    SNumericInputData* NumberAt(size_t parameter) const;
    CTQListDataContainer& PresetList() { return m_presets; }
    std::vector<std::string> PresetNames();
    int SelectedPreset() const;
    const std::string& Description() const { return m_description.Ref(); }

    void OnInputDataChanged(uint32_t id) override;
    void OnInputDataRemoved(uint32_t id) override;

protected:
    void OnTimer(UINT_PTR id) override;

private:
    struct SRow;
    void OnNumberEdited(size_t index);
    void OnPresetPicked();
    std::vector<const SPresetImageProcessingData*> ListedPresets() const;

    IImageProcessingManager* m_tile;
    int32_t m_filterId;
    CGenericCurve* m_generator = nullptr;
    CRefPtr<SImageProcessingDataList> m_values;
    std::vector<std::unique_ptr<SRow>> m_rows;
    CTQListDataContainer m_presets{2002, 2003};
    std::vector<const SPresetImageProcessingData*> m_presetItems;  // index 0: none
    SDataInputHolder<STQListItemPtr> m_presetSelection{this};
    SDataInputHolder<int32_t> m_listChanged{this};
    SInputData<int32_t>* m_autoPreview = nullptr;
    SInputData<int32_t>* m_apply = nullptr;
    SInputData<std::string> m_description{0, {}};
    int m_suppress = 0;
    bool m_previewPending = false;
    int m_pageHeight = 0;
};
