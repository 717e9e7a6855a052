#pragma once
// The stored print layouts: the default layout kept apart, the others in
// stored order, and which layout each modality code pre-selects. Stored as
// one XML text in "Settings/Print/PrintLayouts":
//
//   <PrintLayouts><Windows><Name>Default</Name><Default></Default>...</Windows>
//                 <DICOM><Name>Films</Name>...<FilmSize>14INX17IN</FilmSize></DICOM></PrintLayouts>
//
// The print manager owns one list; the layout manager window edits copies.

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "print/PrintLayout.h"
#include "settings/TagLookUpTable.h"

class IPropertyManager;

inline constexpr std::string_view kPrintLayoutsSetting = "Settings/Print/PrintLayouts";

class CPrintLayoutList final : public IDataReaderCallback, public IDataWriterCallback {
public:
    enum : int32_t { kTagPrintLayouts = 0, kTagDICOM = 1, kTagWindows = 2 };

    CPrintLayoutList();
    virtual ~CPrintLayoutList();
    CPrintLayoutList(const CPrintLayoutList&) = delete;
    CPrintLayoutList& operator=(const CPrintLayoutList&) = delete;

    ITagLookUpTableBase* GetTable(int) override { return &m_tags; }
    void OnElement(IDataReader& reader, int32_t tag) override;
    // The default layout first, then the list; layouts of another kind are
    // skipped.
    void Write(IDataWriter& writer) override;

    // Clears the list and reads the layouts of one XML text; without a
    // default-marked layout the built-in default (a Windows layout named
    // "Default") is made. False when the text is not readable XML (the
    // layouts read up to the fault are kept).
    bool ReadText(std::string_view text);
    std::string WriteText();
    // The same over the setting; an unset or empty setting gives the
    // built-in default alone.
    bool Load(IPropertyManager& settings);
    void Save(IPropertyManager& settings);

    void Clear();

    // Appends an owned layout and claims every code of its modality list.
    CPrintLayout& AddLayout(std::unique_ptr<CPrintLayout> layout);
    // Takes a layout out of the list (the caller owns it) and releases the
    // codes of its modality list; null when the layout is not listed.
    std::unique_ptr<CPrintLayout> RemoveLayout(const CPrintLayout& layout);
    // Releases the codes of the layout's modality list: each entry that
    // points to it goes.
    void ReleaseDefaultFor(const CPrintLayout& layout);
    // The layout that held the code loses it from its default-for list.
    void ClaimDefaultFor(eModalityID code, CPrintLayout& layout);

    // The default layout is replaced (no code points to it); the old one is
    // handed back.
    std::unique_ptr<CPrintLayout> ReplaceDefaultLayout(std::unique_ptr<CPrintLayout> layout);

    const std::vector<std::unique_ptr<CPrintLayout>>& Layouts() const { return m_layouts; }
    CPrintLayout* DefaultLayout() const { return m_default.get(); }
    // The layout that last claimed the code, or null.
    CPrintLayout* DefaultFor(eModalityID code) const;

private:
    void Store(std::unique_ptr<CPrintLayout> layout);

    SStringTagLookUpTable m_tags;
    std::vector<std::unique_ptr<CPrintLayout>> m_layouts;
    std::unique_ptr<CPrintLayout> m_default;
    std::unordered_map<int, CPrintLayout*> m_defaultFor;
};
