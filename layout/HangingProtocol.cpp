/*
 * Reads and writes a stored screen layout as tagged elements and keeps its screens and monitor
 * slots by index. The record and its screens are the reader's callbacks: the record's OnElement
 * appends a screen and lets it read its own children, and the screen hands each finished monitor
 * back through m_owner to AddMonitorData. LoadFromText picks this route or the short forms from
 * the first character of the text. Reading XML appends to the screens already held, so a record
 * that is used again needs Clear first.
 */
#include "layout/HangingProtocol.h"

#include "settings/TagLookUpTable.h"
#include "settings/TextHelpers.h"
#include "settings/XMLDataReader.h"
#include "settings/XMLDataWriter.h"

namespace hpElements {

namespace {

// These numbers overlap with the screen's tags below: 2 is Version here but SmartLink there. Which
// table applies depends on GetTable of the object being read or written.
enum : int32_t {
    kHP = 1,
    kVersion = 2,
    kName = 3,
    kData = 4,
    kModality = 5,
    kDetailed = 6,
    kVirtualHP = 7,
    kActiveHP = 8,
};

enum : int32_t {
    kVName = 0,
    kScript = 1,
    kSmartLink = 2,
    kScreenLink = 3,
    kShowAllLocalizer = 4,
    kShowAllHasmark = 5,
    kMonitor = 6,
    kActiveMonID = 7,
    kMData = 8,
    kMRebuildPS = 9,
};

// Built on the first call and kept for the program's life, so the pointer that GetTable hands out
// stays valid.
SStringTagLookUpTable& ProtocolTable() {
    static SStringTagLookUpTable table{{kHP, "HP"},           {kVersion, "Version"},     {kName, "Name"},
                                       {kData, "Data"},       {kModality, "Modality"},   {kDetailed, "Detailed"},
                                       {kVirtualHP, "VirtualHP"}, {kActiveHP, "ActiveHP"}};
    return table;
}

SStringTagLookUpTable& ScreenTable() {
    static SStringTagLookUpTable table{{kVName, "Name"},
                                       {kScript, "Script"},
                                       {kSmartLink, "SmartLink"},
                                       {kScreenLink, "ScreenLink"},
                                       {kShowAllLocalizer, "ShowAllLocalizer"},
                                       {kShowAllHasmark, "ShowAllHasmark"},
                                       {kMonitor, "Monitor"},
                                       {kActiveMonID, "ActiveMonID"},
                                       {kMData, "MData"},
                                       {kMRebuildPS, "MRebuildPS"}};
    return table;
}

// Text that does not convert from UTF-8 is copied one unit per char, so the name is still written
// in some form.
std::u16string Widen(const std::string& text) {
    std::u16string out;
    if (!Utf8ToWide(text, out)) out.assign(text.begin(), text.end());
    return out;
}

// Default names count from 1: index 0 gives "1". The sum is made in 64 bits so that the largest
// index cannot overflow.
std::string IndexName(int32_t index) { return std::to_string(static_cast<int64_t>(index) + 1); }

}  // namespace

// ---- screen

CVirtualHPData::CVirtualHPData(int32_t i) : index(i) {}
CVirtualHPData::~CVirtualHPData() = default;

ITagLookUpTableBase* CVirtualHPData::GetTable(int) { return &ScreenTable(); }

// Name and ActiveMonID are written in every case, the rest only when they differ from their
// defaults (empty, or -1 for the two flags). A flag of 0 is therefore written, while a missing
// element leaves -1 on reading.
void CVirtualHPData::Write(IDataWriter& writer) {
    auto text = [&](int32_t tag, const std::string& value) {
        writer.BeginElement(tag);
        writer.WriteText(value);
        writer.EndElement();
    };
    auto number = [&](int32_t tag, int32_t value) {
        writer.BeginElement(tag);
        writer.WriteInt32(value);
        writer.EndElement();
    };
    writer.BeginElement(kVName);
    writer.WriteWideText(Widen(Name));
    writer.EndElement();
    number(kActiveMonID, ActiveMonID);
    if (!Script.empty()) text(kScript, Script);
    if (!SmartLink.empty()) text(kSmartLink, SmartLink);
    if (!ScreenLink.empty()) text(kScreenLink, ScreenLink);
    if (ShowAllLocalizer != -1) number(kShowAllLocalizer, ShowAllLocalizer);
    if (ShowAllHasmark != -1) number(kShowAllHasmark, ShowAllHasmark);
    // An empty slot still writes a bare Monitor element, because the reader numbers monitors by
    // position. With slots 0 and 2 filled, leaving out slot 1 would bring the third layout back as
    // the second. The slot itself returns as a record with an empty layout.
    for (const auto& monitor : monitors) {
        writer.BeginElement(kMonitor);
        if (monitor) text(kMData, monitor->layout);
        writer.EndElement();
    }
}

void CVirtualHPData::OnElement(IDataReader& reader, int32_t tag) {
    switch (tag) {
    case kVName: {
        // Written as wide text: read it back as such so names in any script survive.
        const std::u16string wide = reader.ReadWideTextToken();
        std::string narrow;
        // A name that does not convert leaves Name as it was; if that is empty, the record gives
        // the screen its index name afterwards.
        if (WideToUtf8(wide, narrow)) Name = narrow;
        break;
    }
    case kScript: Script = reader.ReadTextToken(); break;
    case kSmartLink: SmartLink = reader.ReadTextToken(); break;
    case kScreenLink: ScreenLink = reader.ReadTextToken(); break;
    case kShowAllLocalizer: ShowAllLocalizer = reader.ReadInt32(); break;
    case kShowAllHasmark: ShowAllHasmark = reader.ReadInt32(); break;
    case kActiveMonID: ActiveMonID = reader.ReadInt32(); break;
    case kMonitor: {
        // The monitor being read is kept here, not on the reader's untyped
        // context stack: an "MData" outside a "Monitor" has nowhere to go.
        if (m_monitor) break;  // a Monitor nested in a Monitor is skipped
        SMonitorLayoutData data;
        // Points to a local, so it is set only while the children are read and must be null again
        // before this block ends.
        m_monitor = &data;
        reader.ReadChildren(this);
        m_monitor = nullptr;
        // The current slot count is the next free index, so monitors are appended in reading
        // order. AddMonitorData finds this same screen by its index and drops monitors from index
        // kMaxMonitors on.
        if (m_owner) m_owner->AddMonitorData(index, static_cast<int32_t>(monitors.size()), data.layout);
        break;
    }
    case kMData:
    case kMRebuildPS:
        if (m_monitor) (tag == kMData ? m_monitor->layout : m_monitor->rebuildPS) = reader.ReadTextToken();
        break;
    default: break;
    }
}

// ---- record

CHangingProtocol::CHangingProtocol() { Clear(); }
CHangingProtocol::~CHangingProtocol() = default;

ITagLookUpTableBase* CHangingProtocol::GetTable(int) { return &ProtocolTable(); }

void CHangingProtocol::Clear() {
    level = 5;
    screens.clear();
    ActiveHP = 0;
    OpenAllStudies = 0;
}

// Null means either an index out of range or a slot that was never filled. The record keeps
// ownership, so the pointer ends with Clear.
CVirtualHPData* CHangingProtocol::GetScreen(int32_t index) const {
    if (index < 0 || static_cast<size_t>(index) >= screens.size()) return nullptr;
    return screens[static_cast<size_t>(index)].get();
}

// The index must not be negative and is not checked here: AddMonitorData tests the range first,
// and the legacy parser passes 0. On an empty record, index 2 leaves slots 0 and 1 null and
// creates slot 2 with the name "3".
CVirtualHPData& CHangingProtocol::ScreenAt(int32_t index) {
    while (screens.size() <= static_cast<size_t>(index)) screens.emplace_back();
    auto& slot = screens[static_cast<size_t>(index)];
    if (!slot) {
        slot = std::make_unique<CVirtualHPData>(index);
        slot->Name = IndexName(index);
    }
    slot->m_owner = this;
    return *slot;
}

// The range is tested before anything grows, so an index out of bounds changes nothing. A second
// layout for the same slot replaces the first.
void CHangingProtocol::AddMonitorData(int32_t screen, int32_t monitor, const std::string& layout) {
    if (screen < 0 || screen >= kMaxScreens || monitor < 0 || monitor >= kMaxMonitors) return;
    CVirtualHPData& data = ScreenAt(screen);
    while (data.monitors.size() <= static_cast<size_t>(monitor)) data.monitors.emplace_back();
    auto record = std::make_unique<SMonitorLayoutData>();
    record->layout = layout;
    data.monitors[static_cast<size_t>(monitor)] = std::move(record);
}

// An empty result does not tell a missing slot from a stored empty layout.
std::string CHangingProtocol::GetMonitorData(int32_t screen, int32_t monitor) const {
    const CVirtualHPData* data = GetScreen(screen);
    if (!data || monitor < 0 || static_cast<size_t>(monitor) >= data->monitors.size()) return {};
    const auto& slot = data->monitors[static_cast<size_t>(monitor)];
    return slot ? slot->layout : std::string();
}

void CHangingProtocol::Write(IDataWriter& writer) {
    writer.BeginElement(kHP);
    writer.BeginElement(kVersion);
    writer.WriteUInt32(6);
    writer.EndElement();
    writer.BeginElement(kModality);
    writer.WriteText(Modality);
    writer.EndElement();
    // The bare presence of the Detailed element is the flag; it has no content. ActiveHP goes out
    // only together with it.
    if (Detailed == 1) {
        writer.BeginElement(kDetailed);
        writer.EndElement();
        writer.BeginElement(kActiveHP);
        writer.WriteInt32(ActiveHP);
        writer.EndElement();
    }
    writer.BeginElement(kData);
    // An empty screen slot is written as a bare VirtualHP to hold its position; read back, it
    // becomes a screen named after its index.
    for (const auto& screen : screens) {
        writer.BeginElement(kVirtualHP);
        if (screen) writer.WriteObject(*screen);
        writer.EndElement();
    }
    writer.EndElement();
    writer.EndElement();
}

void CHangingProtocol::OnElement(IDataReader& reader, int32_t tag) {
    switch (tag) {
    // Both are plain containers whose children come back to this same method.
    case kHP:
    case kData: reader.ReadChildren(this); break;
    case kVersion: (void)reader.ReadUInt32(); break;
    case kModality: Modality = reader.ReadTextToken(); break;
    case kDetailed: Detailed = 1; break;
    case kActiveHP: ActiveHP = reader.ReadInt32(); break;
    case kVirtualHP: {
        if (screens.size() >= static_cast<size_t>(kMaxScreens)) break;
        const auto index = static_cast<int32_t>(screens.size());
        // The screen must be in the list before its children are read: its monitors arrive through
        // ScreenAt(index), which would otherwise create a second screen at that index.
        screens.push_back(std::make_unique<CVirtualHPData>(index));
        CVirtualHPData* screen = screens.back().get();
        screen->m_owner = this;
        reader.ReadChildren(screen);
        if (screen->Name.empty()) screen->Name = IndexName(index);
        break;
    }
    default: break;
    }
}

void CHangingProtocol::LoadFromText(std::string_view, std::string_view text) {
    // Reset before either form is read, because the XML form can only set the flag to 1 and says
    // nothing when it is off.
    Detailed = 0;
    if (!text.empty() && text.front() != '<') {
        ParseShortForm(*this, text);
        return;
    }
    CXMLDataReader reader(text);
    reader.ReadElement(this);
}

std::string CHangingProtocol::ToXmlText() {
    CXMLDataWriter writer;
    writer.WriteObject(*this);
    return writer.GetText();
}

}  // namespace hpElements
