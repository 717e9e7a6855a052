#pragma once
// The page behind the "Save" tab of the image-enhancement tool: saves the
// bound tile's whole filter chain as a user preset under a typed name and
// description (a box of lines), for all modalities or only the ticked ones.
// The button reads "Overwrite", and the name stands on light yellow, while
// the name is taken in the container the preset will be saved into (the
// single filter's generator, or the compound presets).

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "settings/InputData.h"
#include "widgets/ContainerPage.h"

class CTextInput;
class IImageProcessingManager;
class IPresetContainer;

class CImageProcessingSaveWnd final : public CTQContainerPage, public IInputDataHolderCallback {
public:
    enum ENameState { kNoName = 0, kNameTaken = 1, kNewName = 2 };
    static constexpr int kModalityCount = 54;

    CImageProcessingSaveWnd(IToolbarMetrics* metrics, IImageProcessingManager* tile);
    ~CImageProcessingSaveWnd() override;

    bool CreatePage(HWND container, POINT position, int width, IBackgroundDrawer* background);
    int PageHeight() const { return m_pageHeight; }

    // The container a save goes into now (null: no chain).
    IPresetContainer* TargetContainer() const;
    int GetNameState() const { return m_nameState; }
    bool IsSaveEnabled() const;
    // The name's background marks a taken name.
    bool IsNameMarked() const;
    // The inputs of the name and the description (null before the page's
    // window exists).
    CTextInput* NameInput() const;
    CTextInput* DescriptionInput() const;
    std::string ButtonText() const;
    // Saves as "Save" does; false when nothing was saved.
    bool Save();

    SInputData<std::string>& NameData() { return m_name; }
    SInputData<std::string>& DescriptionData() { return m_description; }
    SInputData<int32_t>* SpecificToggle() const { return m_specific; }
    // The toggle of a modality code (1 … 54).
    SInputData<int32_t>* ModalityToggle(int code) const;
    // Works out the name state again (after a save, say).
    void UpdateNameState();

    void OnInputDataChanged(uint32_t id) override;
    void OnInputDataRemoved(uint32_t) override {}

private:
    void EnableModalities(bool on);

    IImageProcessingManager* m_tile;
    SInputData<std::string> m_name{2001, {}};
    SInputData<std::string> m_description{2002, {}};
    SInputData<int32_t>* m_specific = nullptr;
    std::array<SInputData<int32_t>*, kModalityCount> m_modalities{};
    SInputData<int32_t>* m_save = nullptr;
    struct SUIItemData* m_saveItem = nullptr;
    struct SUIItemData* m_nameItem = nullptr;
    int m_nameState = kNoName;
    int m_pageHeight = 0;
    bool m_filtering = false;
};
