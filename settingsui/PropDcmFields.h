#pragma once
// The "DICOM fields" options page: the overlay text templates of every
// modality row and display location, edited as a list of items (DICOM
// names, information items, fixed texts, breaks and format tokens). The page
// edits its own copy of the application's template set and hands it back
// only at OK; Cancel drops it.
#include <functional>
#include <string>
#include <vector>

#include "settingsui/PropSheet.h"
#include "overlays/TagListEditor.h"
#include "overlays/TagTextCreator.h"
#include "settingsui/FontSelectors.h"

class IColorChooser;

class CPropDcmFields final : public CPropPage {
public:
    static constexpr int kTemplateId = 704;
    static constexpr uint32_t kBit = 0x10;
    enum EControl : int {
        kModalities = 3140, kLocations = 3120, kCharacterSize = 3172, kPrecision = 3143, kUseDefault = 3159,
        kItems = 3121, kTags = 3122, kInfo = 3254, kMoveUp = 3125, kMoveDown = 3126, kRemove = 3124,
        kAddTag = 3123, kAddInfo = 3255, kAddText = 1010, kBreak = 1011, kFontType = 1180, kFontSize = 1182,
        kFontColor = 1184, kTransparency = 1186, kBold = 1188, kItalic = 1190,
    };
    // The location that prints and thumbnail places without a precision.
    static constexpr int kPrintHeader = 11;

    struct SServices : SEditorDialogServices {
        // The colour chooser of "Font color" (null: the kit's).
        IColorChooser* colours = nullptr;
        // Whether the user may edit the templates.
        bool editRight = true;
        // The modality row shown first.
        int initialRow = 0;
        // Takes the page's set at OK (the application's set copies it).
        std::function<void(const CTagTextCreatorSet&)> commit;
    };

    CPropDcmFields(const CTagTextCreatorSet& application, SServices services);

    // The items that named no tag when a template was read back, to tell the user.
    const std::vector<std::string>& SkippedItems() const { return m_skipped; }
    // The location names as the list shows them for a row (mammography's corners differ).
    static std::vector<std::string> LocationNames(int row);
    static std::vector<std::string> PrecisionTexts();

    void OnAdded() override;
    void OnInitPage() override;
    // The page's template set goes to the application.
    bool StoreValues() override;
    // The first row and location again; with the edit right, the built-in templates.
    void OnResetAll() override;
    void OnCommand(int id) override;
    void OnListChoice(int id) override;
    void OnCheckClicked(int id) override;

private:
    void ShowTemplate(bool reselect);
    void StoreTemplate();
    void ShowItems();
    void UpdateEditControls();
    void UpdateSelectionButtons(bool editable);
    bool Editable() const;
    int CharacterSize() const;
    int PrecisionCode() const;
    void StyledRange(const std::string& prefix, const std::string& reset, int control);
    SEditorDialogServices SubDialogs();

    CTagTextCreatorSet m_set;
    SServices m_services;
    STagListEditor m_editor;
    CTagTextCreator* m_shown = nullptr;
    int m_row = 0, m_location = 0;
    bool m_useDefault = true;
    int m_shownSize = 0, m_shownPrecision = 0;
    bool m_filling = false;  // the page changes its own lists
    std::vector<std::string> m_skipped;
};
