/*
 * Turns the stored XML text into layout objects and back, and keeps the map from modality code to
 * pre-selected layout. ReadText empties the list and gives the reader this object as callback;
 * OnElement builds a layout for a known element, lets it read its own children and passes it to
 * Store, which makes it the default or appends it. The unique pointers own the layouts while the
 * code map holds plain pointers to them, so a map entry has to go before its layout does.
 */
#include "print/PrintLayoutList.h"

#include <algorithm>

#include "settings/PropertyManager.h"
#include "settings/XMLDataReader.h"
#include "settings/XMLDataWriter.h"

CPrintLayoutList::CPrintLayoutList()
    : m_tags{{kTagPrintLayouts, "PrintLayouts"}, {kTagDICOM, "DICOM"}, {kTagWindows, "Windows"}} {}

CPrintLayoutList::~CPrintLayoutList() = default;

// The root's children come back through this same method, as it passes itself on as callback; a
// DICOM or Windows element makes the new layout the callback instead.
void CPrintLayoutList::OnElement(IDataReader& reader, int32_t tag) {
    std::unique_ptr<CPrintLayout> layout;
    switch (tag) {
        case kTagPrintLayouts:
            reader.ReadChildren(this);
            return;
        case kTagDICOM:
            layout = std::make_unique<CDICOMPrintLayout>();
            break;
        case kTagWindows:
            layout = std::make_unique<CWindowsPrintLayout>();
            break;
        default:
            return;
    }
    reader.ReadChildren(layout.get());
    // A layout cut off by a fault is not taken: its later fields are missing.
    if (reader.GetError() != kDataErrorNone) return;
    Store(std::move(layout));
}

void CPrintLayoutList::Store(std::unique_ptr<CPrintLayout> layout) {
    if (layout->TakeDefaultMark()) {
        // A later marked layout replaces an earlier one; nothing points to
        // the default layout through the code map.
        m_default = std::move(layout);
        return;
    }
    // Taken before the move, which leaves the unique pointer empty; the layout itself stays in
    // place when the vector grows.
    CPrintLayout* kept = layout.get();
    m_layouts.push_back(std::move(layout));
    // The stored lists are taken as they are: a later layout takes the map
    // entry while the earlier one keeps the code in its own list.
    for (eModalityID code : kept->defaultFor) m_defaultFor[code] = kept;
}

void CPrintLayoutList::Write(IDataWriter& writer) {
    writer.BeginElement(kTagPrintLayouts);
    const auto put = [this, &writer](CPrintLayout& layout) {
        const int kind = layout.PrinterKind();
        if (kind != kPrinterDICOM && kind != kPrinterWindows) return;
        writer.BeginElement(kind == kPrinterDICOM ? kTagDICOM : kTagWindows);
        // Decided by address, not by name, and taken back after the write so that the mark does
        // not stay on the layout.
        layout.SetWriteDefaultMark(&layout == m_default.get());
        writer.WriteObject(layout);
        layout.SetWriteDefaultMark(false);
        writer.EndElement();
    };
    if (m_default) put(*m_default);
    for (auto& layout : m_layouts) put(*layout);
    writer.EndElement();
}

bool CPrintLayoutList::ReadText(std::string_view text) {
    Clear();
    bool ok = true;
    // An empty text never reaches the reader, so it counts as success, not as a fault.
    if (!text.empty()) {
        CXMLDataReader reader(text);
        reader.ReadElement(this);
        ok = reader.GetError() == kDataErrorNone;
    }
    // Also reached after a fault, so DefaultLayout is not null once ReadText returns.
    if (!m_default) {
        auto built = std::make_unique<CWindowsPrintLayout>();
        built->name = DefaultLayoutName();
        m_default = std::move(built);
    }
    return ok;
}

std::string CPrintLayoutList::WriteText() {
    CXMLDataWriter writer;
    writer.WriteObject(*this);
    return writer.GetText();
}

bool CPrintLayoutList::Load(IPropertyManager& settings) {
    std::string text;
    if (!settings.GetXML(kPrintLayoutsSetting, text, false)) settings.GetString(kPrintLayoutsSetting, text, false);
    return ReadText(text);
}

void CPrintLayoutList::Save(IPropertyManager& settings) { settings.SetXML(kPrintLayoutsSetting, WriteText(), false); }

void CPrintLayoutList::Clear() {
    m_defaultFor.clear();
    m_layouts.clear();
    m_default.reset();
}

CPrintLayout& CPrintLayoutList::AddLayout(std::unique_ptr<CPrintLayout> layout) {
    CPrintLayout& added = *layout;
    m_layouts.push_back(std::move(layout));
    const CModalityList codes = added.modalities;
    for (eModalityID code : codes) ClaimDefaultFor(code, added);
    return added;
}

// Matches by address: an equal copy gives null, and so does the default layout, which is held
// apart.
std::unique_ptr<CPrintLayout> CPrintLayoutList::RemoveLayout(const CPrintLayout& layout) {
    const auto at = std::find_if(m_layouts.begin(), m_layouts.end(),
                                 [&layout](const auto& held) { return held.get() == &layout; });
    if (at == m_layouts.end()) return nullptr;
    ReleaseDefaultFor(layout);
    // A layout read with codes outside its modality list still has map
    // entries: none may point to a layout the list no longer holds.
    for (auto it = m_defaultFor.begin(); it != m_defaultFor.end();)
        it = it->second == &layout ? m_defaultFor.erase(it) : std::next(it);
    std::unique_ptr<CPrintLayout> taken = std::move(*at);
    m_layouts.erase(at);
    return taken;
}

// Only entries still pointing to this layout go. If A and B both list CT and B claimed it last,
// releasing A leaves CT with B.
void CPrintLayoutList::ReleaseDefaultFor(const CPrintLayout& layout) {
    for (eModalityID code : layout.modalities) {
        const auto it = m_defaultFor.find(code);
        if (it != m_defaultFor.end() && it->second == &layout) m_defaultFor.erase(it);
    }
}

// If A holds CT and B claims it, A's defaultFor loses CT and the map then gives B. B's own
// defaultFor is not filled here.
void CPrintLayoutList::ClaimDefaultFor(eModalityID code, CPrintLayout& layout) {
    const auto it = m_defaultFor.find(code);
    if (it != m_defaultFor.end()) {
        auto& list = it->second->defaultFor;
        list.remove(code);
    }
    m_defaultFor[code] = &layout;
}

std::unique_ptr<CPrintLayout> CPrintLayoutList::ReplaceDefaultLayout(std::unique_ptr<CPrintLayout> layout) {
    std::unique_ptr<CPrintLayout> old = std::move(m_default);
    m_default = std::move(layout);
    return old;
}

CPrintLayout* CPrintLayoutList::DefaultFor(eModalityID code) const {
    const auto it = m_defaultFor.find(code);
    return it == m_defaultFor.end() ? nullptr : it->second;
}
