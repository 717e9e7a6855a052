#pragma once
// The small dialogs of the overlay text template editor: the face of a font
// start item (663), its size (664), a transparency (665) and a fixed text
// (729). Each runner opens its dialog with the current value through the
// application's modal runner and gives the chosen value as the item's text;
// false when the user cancelled.
#include <functional>
#include <string>
#include <vector>

#include "app/dialogs/QVDialog.h"

class IToolbarMetrics;

// What the editor's dialogs need of the program.
struct SEditorDialogServices {
    // Runs a dialog modally over its owner and answers its result (1 OK).
    std::function<int(CQVDialog&)> runModal;
    IToolbarMetrics* metrics = nullptr;
    HWND owner = nullptr;
    // The program's title, the text dialog's caption.
    std::string title = "qvstation";
    // The installed families (null: fontconfig's).
    std::function<std::vector<std::string>()> families;
};

class CFontTypeSelector final : public CQVDialog {
public:
    static constexpr int kTemplateId = 663, kFaceList = 1143;
    CFontTypeSelector(const std::string& current, const std::vector<std::string>& families, IToolbarMetrics* metrics,
                      HWND parent);
    // The face chosen: the one opened with until the list's choice changes.
    const std::string& ChosenFace() const { return m_chosen; }
    // Names without vertical ("@") faces, empty names and repeats, sorted.
    static std::vector<std::string> CollectFaces(const std::vector<std::string>& families);

protected:
    void OnListChoice(int id) override;

private:
    std::vector<std::string> m_faces;
    std::string m_chosen;
};

// A whole number in a field of at most two (size) or three (transparency)
// digits; a value outside the bounds opens clamped into them.
class CFontSizeSelector final : public CQVDialog {
public:
    static constexpr int kTemplateId = 664, kSizeEdit = 1144, kMinimum = 2, kMaximum = 30;
    CFontSizeSelector(int value, IToolbarMetrics* metrics, HWND parent);
    int Value() const;
};

class CFontTranspSelector final : public CQVDialog {
public:
    static constexpr int kTemplateId = 665, kPercentEdit = 1146, kMinimum = 0, kMaximum = 100;
    CFontTranspSelector(int value, IToolbarMetrics* metrics, HWND parent);
    int Value() const;
};

class CTagTextEdit final : public CQVDialog {
public:
    static constexpr int kTemplateId = 729, kTextEdit = 1012;
    CTagTextEdit(const std::string& text, const std::string& title, IToolbarMetrics* metrics, HWND parent);
    std::string Text() const { return GetItemText(kTextEdit); }
};

bool RunFontTypeSelector(const SEditorDialogServices& services, const std::string& current, std::string& chosen);
// The chosen size as "%d".
bool RunFontSizeSelector(const SEditorDialogServices& services, int current, std::string& chosen);
// The chosen percentage as "%d%%".
bool RunTransparencySelector(const SEditorDialogServices& services, int current, std::string& chosen);
bool RunTagTextEdit(const SEditorDialogServices& services, const std::string& current, std::string& chosen);
