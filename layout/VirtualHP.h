#pragma once
// CVirtualHP: one virtual screen of the current layout, an ordered set of up
// to eight grid pages shown on the monitors' grid views from its first shown
// page on. It keeps the active cell, the layout macro its hanging protocol
// attached, the smart-link text and two display modes re-applied when shown.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class CGridCell;
class CGridCollection;
class CGridPage;
class IPageLinks;

class CVirtualHP {
public:
    static constexpr size_t kMaxPages = 8;

    CVirtualHP(CGridCollection* collection, int index, std::string name);
    ~CVirtualHP();
    CVirtualHP(const CVirtualHP&) = delete;
    CVirtualHP& operator=(const CVirtualHP&) = delete;

    // Takes the page over; null (and the page deleted) when 8 pages are there.
    CGridPage* AddPage(std::unique_ptr<CGridPage> page);
    // A page for the collection's first grid view with a columns x rows grid.
    bool AddNewPage(int columns, int rows);
    // Takes a page out; with keepWindow the page comes back to the caller,
    // else it is destroyed and the collection shows its pages again.
    std::unique_ptr<CGridPage> RemovePage(int index, bool keepWindow);
    void RemoveAllPages();
    // A page object being deleted leaves the array (its own destructor).
    void OnPageDeleted(CGridPage* page);

    void SetActiveCell(CGridCell* cell);
    CGridCell* GetActiveCell() const { return m_activeCell; }
    // A deleted cell stops being the active cell.
    void ForgetActiveCell(CGridCell* cell);
    void SetShown(bool shown);
    bool IsShown() const { return m_shown; }
    void RunLayoutMacro(int value);
    void ClearLayoutMacro();
    // Restores the smart links of the screen when its pages are first shown
    // (without a stored text, links them automatically when autolink on
    // load is on).
    void ApplySmartLinkText();
    // The page's smart links, made by the grid host at first use; null when
    // the host makes none.
    IPageLinks* GetLinks();

    void ForEachPage(const std::function<void(CGridPage&)>& fn);
    void ForEachShownPage(const std::function<void(CGridPage&)>& fn);
    void ForEachCell(const std::function<void(CGridCell&)>& fn);
    void ForEachShownCell(const std::function<void(CGridCell&)>& fn);
    void* FindPage(const std::function<void*(CGridPage&)>& fn);
    void* FindShownPage(const std::function<void*(CGridPage&)>& fn);
    void* FindCell(const std::function<void*(CGridCell&)>& fn);
    void ClearAllContent();

    int GetPageCount() const { return static_cast<int>(m_pages.size()); }
    CGridPage* GetPage(int index) const;
    int GetPageIndex(const CGridPage* page) const;
    int GetFirstShownPage() const { return m_firstShownPage; }
    // Clamped to the pages there are (0 with none).
    void SetFirstShownPage(int index);

    CGridCollection* GetCollection() const { return m_collection; }
    int GetIndex() const { return m_index; }
    void SetIndex(int index) { m_index = index; }
    const std::string& GetName() const { return m_name; }
    void SetName(std::string name) { m_name = std::move(name); }
    const std::string& GetLayoutMacro() const { return m_macro; }
    void SetLayoutMacro(std::string macro) { m_macro = std::move(macro); }
    int GetMacroArmed() const { return m_macroArmed; }
    void SetMacroArmed(int armed) { m_macroArmed = armed; }
    const std::string& GetSmartLinkText() const { return m_smartLinkText; }
    void SetSmartLinkText(std::string text) { m_smartLinkText = std::move(text); }
    int GetShowAllLocalizer() const { return m_showAllLocalizer; }
    int GetShowAllHashmark() const { return m_showAllHashmark; }
    void SetShowAllModes(int localizer, int hashmark) {
        m_showAllLocalizer = localizer;
        m_showAllHashmark = hashmark;
    }

private:
    void Renumber();

    CGridCollection* m_collection;
    int m_index;
    std::string m_name;
    std::string m_macro;
    std::string m_smartLinkText;
    bool m_shown = false;
    std::vector<std::unique_ptr<CGridPage>> m_pages;
    int m_firstShownPage = -1;
    CGridCell* m_activeCell = nullptr;
    int m_showAllLocalizer = -1;
    int m_showAllHashmark = -1;
    int m_macroArmed = 0;
    bool m_clearing = false;
    std::unique_ptr<IPageLinks> m_links;
    bool m_linksAsked = false;
};
