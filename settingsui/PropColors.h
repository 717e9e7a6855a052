#pragma once
// The "Colors" page of the options sheet: the viewer's configurable colours
// for "Default" and per modality. The page edits the record's copy of the
// colour set in place (the application takes the copy back at OK and
// nothing of it at Cancel). The list shows a row per colour ("Default":
// all of them; another modality: those kept per modality) with its name,
// whether the modality has a colour of its own ("custom") or follows
// "Default" ("default"), and the colour it shows, painted in its cell.

#include <string>
#include <vector>

#include "settings/ColorSettings.h"
#include "settingsui/PropSheet.h"

class IColorChooser;

class CPropColors final : public CPropPage {
public:
    static constexpr int kTemplateId = 709;
    static constexpr uint32_t kBit = 0x100;
    enum EControl : int {
        kList = 5339, kModality = 5340, kChangeColor = 1084, kResetColor = 1083, kResetModality = 1178,
        kResetAllModalities = 1177,
    };

    // `chooser` null: the kit's colour chooser. Not owned.
    explicit CPropColors(IColorChooser* chooser = nullptr);

    // A row of the list: the colour's slot and its "Name\tType" text.
    struct SRow {
        int slot = 0;
        std::string text;
    };
    static std::vector<SRow> Rows(const ColorSet& set, int modality);
    // The colours the chooser offers beside its own: the slot's built-in one.
    static std::vector<COLORREF> OfferedColors(int slot);
    // The colour the chooser starts at: the modality's own, else Default's.
    static COLORREF StartColor(const ColorSet& set, int modality, int slot);

    // The modality shown and the slots of the list's rows, in order.
    int Modality() const { return m_modality; }
    const std::vector<int>& Slots() const { return m_slots; }

    void OnAdded() override;
    void OnInitPage() override;
    void OnResetAll() override;
    void OnCommand(int id) override;
    void OnListChoice(int id) override;

private:
    ColorSet& Colors();
    void FillColorList();
    // The slot of the chosen row, or -1.
    int ChosenSlot() const;
    void EditColor();
    void ResetColor();

    IColorChooser* m_chooser;
    int m_modality = 0;
    std::vector<int> m_slots;
};
