#pragma once
// The layout creator ("Save print layout", "Edit print layout"): the name
// of a print layout and the modalities it is offered for, with those it is
// the default for marked. The window changes no layout: OK checks the name
// against the layouts there (print/LayoutNames.h) and hands back what the
// caller does (1-4) and the chosen modalities. User-interface thread.

#include <functional>
#include <string>
#include <vector>

#include "app/dialogs/QVDialog.h"
#include "print/LayoutNames.h"

class IPropertyManager;

// One chosen modality: 0 stands for every modality ("All Modality").
struct SLayoutModalityEntry {
    int modality = 0;
    bool isDefault = false;
    bool operator==(const SLayoutModalityEntry&) const = default;
};

// The two lists of the creator: the modalities chosen and those offered in
// "Add:". Between them they always hold every modality code once (plus the
// "All Modality" item among the chosen).
class CLayoutCreatorLists {
public:
    struct SItem {
        int modality = 0;
        bool isDefault = false;
    };

    // The chosen from the entries (sorted by name; codes without a name are
    // passed over), "All Modality" alone without any; the others offered.
    void Fill(const std::vector<SLayoutModalityEntry>& entries);
    // "Add:": the offered item moves to the end of the chosen ("All
    // Modality" goes when it was alone), marked default when asked.
    void Add(int offered, bool markDefault);
    // "Remove" (nothing for "All Modality") and "Remove all" (up to it).
    void Remove(int chosen);
    void RemoveAll();
    // "Make default": the mark of the chosen item turns.
    void MakeDefault(int chosen);
    std::vector<SLayoutModalityEntry> Entries() const;

    const std::vector<SItem>& Chosen() const { return m_chosen; }
    const std::vector<SItem>& Offered() const { return m_offered; }
    // The text of a row: the modality's name ("All Modality" for 0), with
    // "Default" after a tab when marked.
    static std::string ItemText(const SItem& item);

private:
    void SortOffered();

    std::vector<SItem> m_chosen, m_offered;
};

// The message the creator shows for a refused name, by its string id.
std::string LayoutNameMessage(int messageId);

class CPLCreatorWnd final : public CQVDialog {
public:
    static constexpr int kTemplateId = 42808;  // "Save print layout"; 42809 edits
    static constexpr int kEditTitle = 42809;
    static constexpr int kName = 1000, kChosen = 1001, kAdd = 1002, kMakeDefault = 1003, kRemoveAll = 1004,
                         kRemove = 1005, kAutoDefault = 1006;
    static constexpr const char* kAutoDefaultSetting = "Settings/Print/AutoMakeDefault";

    struct SHost {
        IPropertyManager* settings = nullptr;
        // A message box over the window (kMb… style): the answer.
        std::function<int(const std::string& text, const std::string& caption, unsigned style)> messageBox;
    };

    CPLCreatorWnd(IToolbarMetrics* metrics, HWND parent, ELayoutNameMode mode, std::string name,
                  std::string oldName, std::vector<SLayoutModalityEntry> entries, std::string defaultName,
                  std::vector<std::string> layoutNames, SHost host);

    // After OK: 1-4 (what the caller does), the name trimmed and the chosen
    // modalities.
    int Result() const { return m_result; }
    const std::string& Name() const { return m_name; }
    const std::vector<SLayoutModalityEntry>& Entries() const { return m_entries; }
    const CLayoutCreatorLists& Lists() const { return m_lists; }

protected:
    std::optional<SDialogTemplate> LoadTemplate() override;
    void OnInitDialog() override;
    bool OnOK() override;
    void OnCommand(int id) override;
    void OnListChoice(int id) override;
    void OnCheckClicked(int id) override;

private:
    void ShowLists();
    int ChosenRow() const;

    ELayoutNameMode m_mode;
    std::string m_name, m_oldName, m_defaultName;
    std::vector<std::string> m_layoutNames;
    std::vector<SLayoutModalityEntry> m_entries;
    SHost m_host;
    CLayoutCreatorLists m_lists;
    bool m_autoDefault = false;
    bool m_quiet = false;
    int m_result = 0;
};
