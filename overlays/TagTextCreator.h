#pragma once
// The corner-text templates: 55 modality rows ("Default" first) by 12 places
// ("Top-Left" … "Print Header"). A template of rows 1-54 either inherits the
// Default row's template of its place or holds tags of its own. The set is
// stored as XML ("Settings/Tags": the built-in defaults are its default
// layer, the user's changes its user layer) and in the older numeric token
// text of the image-overlay view setting.
#include <array>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "overlays/LineLayout.h"
#include "overlays/OverlayTags.h"

class CTagTextCreatorSet;

inline constexpr int kTemplateRows = 55, kTemplateSlots = 12;
// The slot of the thumbnail strip's study header in every row.
inline constexpr int kStudyHeaderSlot = 4;
// The slot of the label of a study on printed pages and films.
inline constexpr int kPrintHeaderSlot = 11;
// Most tags one template may hold; more in stored input is refused.
inline constexpr size_t kMaxTemplateTags = 1000;

class CTagTextCreator final : public IDataReaderCallback, public IDataWriterCallback {
public:
    CTagTextCreator() = default;
    CTagTextCreator(const CTagTextCreator&) = delete;
    CTagTextCreator& operator=(const CTagTextCreator&) = delete;

    void Setup(CTagTextCreatorSet* set, CTagTextCreator* parent, int row, int slot);

    // The template whose tags count: the parent while this one inherits.
    const CTagTextCreator& Effective() const;
    const std::vector<std::unique_ptr<CTagString>>& Tags() const { return m_tags; }
    const std::vector<std::unique_ptr<CTagString>>& EffectiveTags() const { return Effective().m_tags; }
    bool HasTags() const { return !EffectiveTags().empty(); }
    bool Inherits() const { return m_inherit != 0; }
    // Whether the template's text may run over several lines ("<Break>").
    bool SeveralLines() const { return m_several != 0; }
    bool FromDefaults() const { return m_fromDefaults; }
    void SetFromDefaults(bool on) { m_fromDefaults = on; }
    CTagTextCreator* Parent() const { return m_parent; }
    int Row() const { return m_row; }
    int Slot() const { return m_slot; }
    int GetCharacterSize() const { return Effective().m_charSize; }
    void SetCharacterSize(int tenths) { m_charSize = tenths; }
    // Its own size, also while it inherits the parent's.
    int OwnCharacterSize() const { return m_charSize; }
    bool HasDependency(int index) const;
    const STagTextFormat& BaseFormat() const { return m_base; }
    const SLineDrawers& ActiveLines() const { return Inherits() && m_parent ? m_parent->ActiveLines() : m_lines; }

    // Replaces the tags (the template then uses its own list).
    void SetTags(std::vector<std::unique_ptr<CTagString>> tags);
    void RemoveAll();
    void SetInherit(bool on);
    // Replaces the template from its numeric token text; true when all was read.
    bool ParseLegacyText(std::string_view text);
    void WriteLegacyText(std::string& out) const;
    void RefreshFormat();
    void BuildLines();
    void ResetDependencies();
    // The texts of the tags joined (panels and the print header).
    std::string GetPlainText(const STagTextContext& context, bool showIdentity) const;

    // --- tag stream ---
    ITagLookUpTableBase* GetTable(int) override;
    void OnElement(IDataReader& reader, int32_t tag) override;
    void Write(IDataWriter& writer) override;

private:
    CTagTextCreatorSet* m_set = nullptr;
    std::vector<std::unique_ptr<CTagString>> m_tags;
    bool m_fromDefaults = true;
    CTagTextCreator* m_parent = nullptr;
    int m_several = 1;
    int m_inherit = 0;
    int m_charSize = 100;
    STagDependencies m_dependencies;
    int m_row = 0, m_slot = 0;
    SLineDrawers m_lines;
    STagTextFormat m_base;
};

class CTagTextCreatorSet : public IDataReaderCallback, public IDataWriterCallback {
public:
    CTagTextCreatorSet();
    virtual ~CTagTextCreatorSet() = default;
    CTagTextCreatorSet(const CTagTextCreatorSet&) = delete;
    CTagTextCreatorSet& operator=(const CTagTextCreatorSet&) = delete;

    // Row -1 means "Default"; null outside 0-54 / 0-11.
    CTagTextCreator* GetTemplate(int row, int slot);
    static int RowIndexByName(std::string_view name);
    static int SlotIndexByName(std::string_view name);
    static const char* SlotDisplayName(int slot);
    CTagTextCreator* GetTemplateByNames(std::string_view row, std::string_view slot);
    int GetPrecision(int row) const { return row >= 0 && row < kTemplateRows ? m_precision[row] : 0; }
    void SetPrecision(int row, int places);

    void LoadDefaults();
    void ResetForLoad();
    void CopyFrom(const CTagTextCreatorSet& other);
    void RelayoutOwnTemplates();
    void ResetDependencies();
    // Rebuilds the base format and lines of slots 0-3, 9 and 10 of every row
    // (configurable colours changed).
    void RefreshColours();
    // The configurable colours the base formats take (null: white).
    void SetColours(const ColorSet* colours) { m_colours = colours; }
    const ColorSet* Colours() const { return m_colours; }

    // XML: every own template, or only those the user changed.
    std::string WriteXml(bool all);
    // Reads XML into the set; false when the text is no template XML.
    bool ReadXml(std::string_view xml);
    // The default layer, then the user's layer over it.
    void LoadLayers(std::string_view defaultXml, std::string_view userXml);

    void WriteLegacyText(std::string& out) const;
    // Loads the defaults, then the templates of the text; false when a field failed.
    bool ReadLegacyText(std::string_view text);

    // --- tag stream ---
    ITagLookUpTableBase* GetTable(int) override;
    void OnElement(IDataReader& reader, int32_t tag) override;
    void Write(IDataWriter& writer) override;

    // Told after the set's templates changed as a whole (a load, a commit).
    virtual void OnTemplatesChanged() {}

private:
    std::array<CTagTextCreator, kTemplateRows * kTemplateSlots> m_templates;
    std::array<int, kTemplateRows> m_precision{};
    int m_currentRow = 0;
    bool m_writeAll = true;
    const ColorSet* m_colours = nullptr;
};

// The twelve built-in default texts of the Default row and the ten of CT, MR and MG.
struct SBuiltInTemplate {
    int row, slot;
    const char* text;
};
extern const SBuiltInTemplate kBuiltInTemplates[];
extern const size_t kBuiltInTemplateCount;

// The built-in defaults as the XML of "Settings/Tags" (made once).
const std::string& BuiltInTemplateXml();
