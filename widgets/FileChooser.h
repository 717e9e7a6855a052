#pragma once
// The file chooser: a modal window over its owner in which the user picks a
// folder and names a file. It shows the folder ("Up" goes to its parent),
// the folders in it and the files of the chosen type (hidden entries
// left out, folders first, each group by name regardless of case), the
// file name and the type (a drop list of the caller's types), and
// "Save" / "Cancel" (or "Open"). A click on a file takes its name; a double
// click on a folder, or its name typed and Enter, goes into it; a double
// click on a file, Enter or "Save" accepts the typed name in the folder
// shown (a typed absolute path stands for itself). Escape cancels. Windows
// reach it through IFileChooser, so their tests can answer with a double.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/WindowObject.h"
#include "settings/InputData.h"

class IToolbarMetrics;
class CTextInput;
class CTQChoiceMenu;

struct SFileType {
    std::string name;      // "JPEG"
    std::string patterns;  // "*.jpg;*.jpeg"
};

struct SFileChooserRequest {
    std::string title = "Save as";
    bool save = true;     // "Save"; false: "Open", only existing files
    std::string folder;   // shown first; a folder that does not exist: the home folder
    std::string name;     // offered in the name field
    std::vector<SFileType> types;
    int type = 0;         // 0-based entry of `types` chosen first
};

struct SFileChooserAnswer {
    std::string path;  // the folder shown and the name typed, or the absolute path typed
    int type = 0;      // the type chosen when the user accepted
};

class IFileChooser {
public:
    virtual ~IFileChooser() = default;
    // Runs the chooser over `owner`; true with *answer when the user accepted.
    virtual bool ChooseFile(HWND owner, const SFileChooserRequest& request, SFileChooserAnswer* answer) = 0;
};

// The chooser windows use; null restores the kit's own. Not owned.
void SetFileChooser(IFileChooser* chooser);
IFileChooser& GetFileChooser();

// The user's home folder ("HOME", else "/") with a trailing "/".
std::string HomeFolderPath();

// Whether a file name matches one of the patterns ("*.jpg;*.jpeg": "*"
// any run, "?" one character; letters of either case).
bool MatchesFilePatterns(std::string_view name, std::string_view patterns);

// What the chooser lists and where it stands, apart from its window.
class CFileChooserModel {
public:
    struct SEntry {
        std::string name;
        bool folder = false;
    };
    enum EAccept { kAccepted, kEnteredFolder, kRefused };

    void SetTypes(std::vector<SFileType> types, int chosen);
    void SetSaving(bool save) { m_save = save; }
    // Lists the folder (an absolute path); false, listing nothing new, when
    // it cannot be read.
    bool Open(const std::string& folder);
    bool Up();
    void ChooseType(int type);
    const std::string& Folder() const { return m_folder; }
    const std::vector<SEntry>& Entries() const { return m_entries; }
    int Type() const { return m_type; }
    const std::vector<SFileType>& Types() const { return m_types; }
    // A typed name (or path): a folder is entered; else the path is the
    // answer. Empty names, and in open mode files that do not exist, are
    // refused (the reason in Refusal()).
    EAccept Accept(const std::string& typed, std::string* path);
    const std::string& Refusal() const { return m_refusal; }

private:
    std::string Resolve(const std::string& typed) const;

    std::vector<SFileType> m_types;
    int m_type = 0;
    bool m_save = true;
    std::string m_folder;  // with a trailing "/"
    std::vector<SEntry> m_entries;
    std::string m_refusal;
};

class CFileChooser final : public CWindowObject, public IInputDataCallback {
public:
    static constexpr const char* kClassName = "CorvaneFileChooser";

    CFileChooser();
    ~CFileChooser() override;

    // Opens the window (not yet modal) over the owner's centre.
    bool Create(HWND owner, const SFileChooserRequest& request, const IToolbarMetrics* metrics = nullptr);
    // Runs the modal loop until the user accepts or cancels; true when accepted.
    bool RunModal();
    const SFileChooserAnswer& Answer() const { return m_answer; }

    CFileChooserModel& Model() { return m_model; }
    std::string Name() const;
    // Rows of the list now shown: the first one, how many fit, the one
    // chosen (-1: none).
    int FirstRow() const { return m_first; }
    int RowsShown() const;
    int ChosenRow() const { return m_chosen; }
    // Client rectangles of the parts, for the layout and for clicks.
    RECT UpRect() const;
    RECT ListRect() const;
    RECT RowRect(int row) const;  // empty when the row is not shown
    RECT NameRect() const;
    RECT TypeRect() const;
    RECT AcceptRect() const;
    RECT CancelRect() const;
    CTextInput* NameInput() const { return m_nameInput.get(); }
    // The type list while it is open (null otherwise).
    CTQChoiceMenu* OpenMenu() const { return m_menu; }

    void OnInputDataChanged(uint32_t id) override;

protected:
    void OnPaint(HDC hdc, const PAINTSTRUCT& ps) override;
    bool OnEraseBkgnd(HDC) override { return true; }
    void OnLButtonDown(WPARAM, POINT pt) override;
    void OnLButtonUp(WPARAM, POINT pt) override;
    void OnLButtonDblClk(WPARAM, POINT pt) override;
    void OnMouseWheel(WPARAM, int delta, POINT pt) override;
    LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;

private:
    int Px(float units) const;
    enum EPart { kNoPart, kUpPart, kTypePart, kAcceptPart, kCancelPart };
    int PartAt(POINT pt) const;
    int RowAt(POINT pt) const;
    void Refill();
    void ScrollTo(int row);
    void Accept();
    void End(bool accepted);
    void ChooseTypeFromMenu();
    void Repaint();

    CFileChooserModel m_model;
    const IToolbarMetrics* m_metrics = nullptr;
    std::string m_title;
    bool m_save = true;
    std::unique_ptr<SInputData<std::string>> m_name;
    std::unique_ptr<CTextInput> m_nameInput;
    int m_first = 0;
    int m_chosen = -1;
    bool m_done = false;
    bool m_accepted = false;
    SFileChooserAnswer m_answer;
    HWND m_owner = nullptr;
    CTQChoiceMenu* m_menu = nullptr;
    int m_pressed = kNoPart;  // the button under the last press
};

// The kit's chooser window behind the interface.
class CKitFileChooser final : public IFileChooser {
public:
    bool ChooseFile(HWND owner, const SFileChooserRequest& request, SFileChooserAnswer* answer) override;
};
