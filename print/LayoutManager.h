#pragma once
// The layout manager ("Manage print layouts"): every print layout with the
// modalities it is offered for and those it is the default for; Edit (the
// layout creator), Delete and Reset (the default layout back to the
// built-in one). The window edits copies of the print manager's layouts and
// hands them over on OK alone: closing it otherwise changes nothing, and no
// layout the print window lists is freed under it. User-interface thread.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/dialogs/QVDialog.h"
#include "print/LayoutCreator.h"
#include "print/PrintLayoutList.h"

// The rows and the edits, over the copies.
class CLayoutManagerModel {
public:
    struct SRow {
        CPrintLayout* layout = nullptr;  // of the copies
        std::string text;                // name, tab, offered for, tab, default for
    };

    explicit CLayoutManagerModel(CPrintLayoutList& source);

    // The default layout's row first, then by name without regard to case.
    const std::vector<SRow>& Rows() const { return m_rows; }
    int RowOf(const CPrintLayout* layout) const;
    bool IsDefaultRow(int row) const;
    bool Changed() const { return m_changed; }

    // The creator's entries for a layout: its modalities, each marked default
    // when its default-for list is empty or holds it.
    std::vector<SLayoutModalityEntry> EditEntries(int row) const;
    // The creator's OK: the name and the modalities; the codes are claimed
    // anew. The layout's row after sorting.
    int ApplyEdit(int row, const std::string& name, const std::vector<SLayoutModalityEntry>& entries);
    void Delete(int row);
    // The default layout becomes a Windows layout with the defaults.
    void Reset();
    // The copies become the print manager's layouts.
    void Commit(CPrintLayoutList& target);

    // The layout names other than the default's (the creator's checks).
    std::vector<std::string> OtherNames() const;
    const CPrintLayoutList& Work() const { return m_work; }

private:
    void Refill();

    CPrintLayoutList m_work;
    std::vector<SRow> m_rows;
    bool m_changed = false;
};

// A row's text as the list shows it: the columns apart.
std::string LayoutRowDisplay(const std::string& text);

class CPrintLayoutManagerWnd final : public CQVDialog {
public:
    static constexpr int kTemplateId = 42812;
    static constexpr int kList = 1000, kEdit = 1001, kDelete = 1002, kReset = 1003;

    struct SHost {
        // Runs the layout creator over the window.
        std::function<int(CQVDialog& dialog)> runDialog;
        CPLCreatorWnd::SHost creator;
    };

    CPrintLayoutManagerWnd(IToolbarMetrics* metrics, HWND parent, CPrintLayoutList& layouts, SHost host);

    void SetHost(SHost host) { m_host = std::move(host); }
    CLayoutManagerModel& Model() { return m_model; }
    // The selected row (the first when none is), -1 without rows.
    int SelectedRow() const;
    // The creator while Edit runs it, else null.
    CPLCreatorWnd* Creator() const { return m_creator; }

protected:
    void OnInitDialog() override;
    void OnCommand(int id) override;
    void OnListChoice(int id) override;

private:
    void ShowRows(int select);
    void UpdateButtons(bool built);
    void Edit();

    CLayoutManagerModel m_model;
    SHost m_host;
    CPLCreatorWnd* m_creator = nullptr;
    bool m_quiet = false;
};
