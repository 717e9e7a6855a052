/*
 * Turns pieces of the viewer's display state into short value texts and applies the texts that
 * peers send. The list's constructor fixes the objects and their order; a settings text is their
 * item texts joined, and ApplySettingsText walks such a text and hands each value to the object
 * with its id. TakeSnapshot must come before SendChangedSettings, which compares against it, while
 * BeginSession and EndSessionRestore save and reapply a full text around a session. The list needs
 * a host from SetHost before it reads or applies state. A counter raised while a text is applied
 * keeps SendSetting from sending a peer's change back.
 */
#include "collaboration/SettingObjects.h"

#include <cstdio>

#include "settings/TextHelpers.h"

namespace {

using ESwitch = ISettingObjectsHost::ESwitch;
constexpr int kCalibrationMode = 14;

std::string IntText(int32_t n) {
    std::string text;
    WriteIntField(text, n);
    return text;
}

// "-", digits and a blank; false for anything else.
bool ReadIntValue(std::string_view value, int32_t& out) {
    // The parser moves the view it is given, so it works on a copy here. What follows the number
    // in the value is not looked at.
    std::string_view cursor = value;
    return ParseDecimalInt(cursor, out);
}

// A "y"/"n" switch.
class CFlagSetting final : public CSettingItem {
public:
    CFlagSetting(int id, ESwitch which) : CSettingItem(id), m_which(which) {}
    std::string GetValueText() override { return Host().Switch(m_which) ? "y" : "n"; }
    void ApplyValueText(std::string_view value) override {
        // front() on an empty view is undefined, so an empty value has to leave here.
        if (value.empty()) return;
        // A first character other than 'y' turns the switch off, so "n" and an unknown letter act
        // alike.
        Host().SetSwitch(m_which, value.front() == 'y' ? 1 : 0);
    }

private:
    ESwitch m_which;
};

// The orientation cube (id 16): only "y" and "n" change it.
class CSettingOrientCube final : public CSettingItem {
public:
    CSettingOrientCube() : CSettingItem(16) {}
    std::string GetValueText() override { return Host().Switch(ESwitch::kOrientationCube) ? "y" : "n"; }
    void ApplyValueText(std::string_view value) override {
        // Stricter than CFlagSetting: a text starting with another letter leaves the cube as it
        // was instead of hiding it.
        if (value.empty() || (value.front() != 'y' && value.front() != 'n')) return;
        Host().SetSwitch(ESwitch::kOrientationCube, value.front() == 'y' ? 1 : 0);
    }
};

// The scale rulers' place (id 21), one digit.
class CSettingShowScaleRulers final : public CSettingItem {
public:
    CSettingShowScaleRulers() : CSettingItem(21) {}
    std::string GetValueText() override {
        const int mode = Host().Switch(ESwitch::kShowScale);
        // The value has to stay one digit, so a mode outside 0 to 9 is sent as 0.
        return std::string(1, char('0' + (mode < 0 || mode > 9 ? 0 : mode)));
    }
    void ApplyValueText(std::string_view value) override {
        if (value.empty()) return;
        const char c = value.front();
        // '5' gives 5. A character that sorts below '0', such as a blank, gives 9, and one above
        // '9', such as a letter, gives 0.
        const int mode = c < '0' ? 9 : c > '9' ? 0 : c - '0';
        // The host's setter refreshes the display, so it is called just for a real change.
        if (mode != Host().Switch(ESwitch::kShowScale)) Host().SetSwitch(ESwitch::kShowScale, mode);
    }
};

// The orientation text (id 8): "n" off, "s" per modality, "y" on.
class CSettingShowOrientation final : public CSettingItem {
public:
    CSettingShowOrientation() : CSettingItem(8) {}
    std::string GetValueText() override {
        const int state = Host().Switch(ESwitch::kOrientationInfo);
        return state == 0 ? "n" : state == 1 ? "s" : "y";
    }
    void ApplyValueText(std::string_view value) override {
        if (value.empty()) return;
        Host().SetSwitch(ESwitch::kOrientationInfo, value.front() == 'n' ? 0 : 1);
    }
};

// The overlay font size (id 17).
class CSettingOverlayFontSize final : public CSettingItem {
public:
    CSettingOverlayFontSize() : CSettingItem(17) {}
    std::string GetValueText() override { return IntText(Host().AnnotationFontSize()); }
    void ApplyValueText(std::string_view value) override {
        int32_t size = 0;
        if (ReadIntValue(value, size)) Host().ChangeAnnotationFontSize(size);
    }
};

// All localizer lines or all hash marks (ids 22, 23): 0 per modality,
// 1 show, 2 hide.
class CSettingShowAll final : public CSettingItem {
public:
    CSettingShowAll(int id, ESwitch which) : CSettingItem(id), m_which(which) {}
    std::string GetValueText() override { return IntText(Host().Switch(m_which)); }
    void ApplyValueText(std::string_view value) override {
        int32_t mode = 0;
        // An unreadable number and the mode already set both end here, so restoring an unchanged
        // setting does not run the host's setter.
        if (!ReadIntValue(value, mode) || mode == Host().Switch(m_which)) return;
        Host().SetSwitch(m_which, mode);
    }

private:
    ESwitch m_which;
};

// The mirrored colours: wire key and the colour's number in the table.
struct SColourKey {
    const char* key;
    int tableIndex;
};
// The pairs of the value text go out in this order, but the reader looks each one up by its key.
// The table numbers need not ascend: HashLine, 10, stands after AutoOrientPen, 14.
constexpr SColourKey kColourKeys[] = {
    {"PanelBgr", 1},         {"SplitLine", 2},        {"ImageSel", 3},       {"ImageView", 4},
    {"MarkLine", 5},         {"ViewedMark", 6},       {"AnnotPen", 8},       {"AnnotSel", 9},
    {"ScaleRulerPen", 12},   {"OrientPen", 13},       {"AutoOrientPen", 14}, {"HashLine", 10},
    {"HashShad", 11},        {"InfoOvly", 15},        {"InfoBack", 16},      {"InfoText", 17},
    {"ReportBack", 18},      {"ReportText", 19},      {"SelectedTab", 20},   {"DeselectedTab", 21},
    {"PanelInfoString", 22}, {"ImageToneColor", 39},  {"StackRulerColor", 40}, {"SkinLine", 41},
};

}  // namespace

// ------------------------------------------------------------------ item

std::string CSettingItem::ItemText() {
    const std::string value = GetValueText();
    std::string text;
    WriteIntField(text, m_id);
    // The length is in bytes and lets a value contain blanks itself. A font size of 12 has the
    // value "12 ", so the whole item reads "17 3 12 ".
    WriteIntField(text, int32_t(value.size()));
    return text + value;
}

void CSettingItem::SendToPeers() {
    if (owner) owner->SendText(ItemText(), nullptr, 0);
}

// Valid just for an object in a list that has a host, as neither pointer is tested here. The
// list's methods therefore check m_host before they use an object's value.
ISettingObjectsHost& CSettingItem::Host() { return owner->Host(); }

// ------------------------------------------------------------------ annotations

std::string CSettingShowAnnot::GetValueText() {
    const bool on = Host().Switch(ESwitch::kShowAnnotation) != 0;
    const int mode = Host().InteractionMode();
    if (on) return mode == kCalibrationMode ? "c" : "y";
    // With the switch off, any mode other than 0 and calibration, say 3, still reports "y". "n" is
    // the answer in those two modes alone.
    return mode == 0 || mode == kCalibrationMode ? "n" : "y";
}

void CSettingShowAnnot::ApplyValueText(std::string_view value) {
    if (value.empty()) return;
    const char c = value.front();
    const int before = calibrationShown;
    calibrationShown = c == 'c' ? 1 : 0;
    const bool on = c == 'y' || c == 'c';
    ISettingObjectsHost& host = Host();
    const int mode = host.InteractionMode();
    // This comes before the switch is cleared because GetValueText answers "y" for as long as such
    // a mode lasts, whatever the switch says. The calibration mode is not left by an off text.
    if (mode != 0 && mode != kCalibrationMode && !on) host.LeaveInteractionMode();
    host.SetSwitch(ESwitch::kShowAnnotation, on ? 1 : 0);
    // Going from "y" to "c" sets the switch to 1 both times, so the change of the calibration
    // display needs a refresh of its own.
    if (calibrationShown != before) host.RefreshAllCells();
}

// ------------------------------------------------------------------ colours

void CSettingColor::TakeColours(ISettingObjectsHost& host) {
    // Clearing first lets SetHost run again without doubling the entries. Sent and received start
    // equal, so Items() holds this viewer's own colours until a peer's text arrives.
    m_items.clear();
    for (const SColourKey& key : kColourKeys) {
        SItem item{key.key, key.tableIndex};
        item.sent = item.received = host.ColourValue(key.tableIndex);
        m_items.push_back(item);
    }
}

std::string CSettingColor::GetValueText() {
    std::string text;
    for (const SItem& item : m_items) {
        WriteTextField(text, item.key);
        char value[16];
        // A 32-bit value has at most ten digits; with the blank and the NUL that makes 12 of the
        // 16 bytes. ApplyValueText insists on the blank.
        std::snprintf(value, sizeof value, "%lu ", static_cast<unsigned long>(item.sent));
        WriteTextField(text, value);
    }
    return text;
}

void CSettingColor::ApplyValueText(std::string_view value) {
    // Each text starts again from this viewer's own values, so a colour it leaves out or garbles
    // falls back to these and not to what an earlier text gave.
    for (SItem& item : m_items) item.received = item.sent;
    std::string_view cursor = value;
    std::string key, number;
    while (ReadTextField(cursor, key) && ReadTextField(cursor, number)) {
        for (SItem& item : m_items) {
            if (key != item.key || number.empty() || number.front() < '0' || number.front() > '9') continue;
            uint64_t n = 0;
            size_t i = 0;
            // The loop stops as soon as n passes 32 bits, which keeps the 64-bit sum far from
            // overflowing however many digits a peer writes. 4294967295 is still taken, 4294967296
            // is not.
            while (i < number.size() && number[i] >= '0' && number[i] <= '9' && n <= 0xFFFFFFFFu)
                n = n * 10 + uint64_t(number[i++] - '0');
            // A value without its blank, or past 32 bits, is not taken.
            if (i < number.size() && number[i] == ' ' && n <= 0xFFFFFFFFu) item.received = uint32_t(n);
            break;
        }
    }
}

// ------------------------------------------------------------------ list

CSettingObjectList::CSettingObjectList(CCollabConnection& connection) : CCollabOutlet(connection) {
    // The typed pointers are kept before the objects move into m_items, because the list later
    // needs calibrationShown and TakeColours, which CSettingItem lacks. m_items owns the objects;
    // the pointers stay good as long as the list.
    auto annotation = std::make_unique<CSettingShowAnnot>();
    m_annotation = annotation.get();
    auto colours = std::make_unique<CSettingColor>();
    m_colours = colours.get();
    // The order of a full settings text.
    m_items.push_back(std::make_unique<CFlagSetting>(20, ESwitch::kShowOverlays));
    m_items.push_back(std::move(annotation));
    m_items.push_back(std::make_unique<CFlagSetting>(7, ESwitch::kShowImageInfo));
    m_items.push_back(std::make_unique<CSettingShowScaleRulers>());
    m_items.push_back(std::make_unique<CSettingShowOrientation>());
    m_items.push_back(std::move(colours));
    m_items.push_back(std::make_unique<CSettingOrientCube>());
    m_items.push_back(std::make_unique<CSettingOverlayFontSize>());
    m_items.push_back(std::make_unique<CSettingShowAll>(22, ESwitch::kShowAllLocalizers));
    m_items.push_back(std::make_unique<CSettingShowAll>(23, ESwitch::kShowAllHashMarks));
    for (auto& item : m_items) item->owner = this;
}

void CSettingObjectList::SetHost(ISettingObjectsHost* host) {
    m_host = host;
    // The colours are sent as they are now; later changes are not.
    if (host) m_colours->TakeColours(*host);
}

CSettingObjectList::~CSettingObjectList() = default;

CSettingItem* CSettingObjectList::Find(int id) {
    // No two objects share an id, so the first match is the one wanted.
    for (auto& item : m_items)
        if (item->Id() == id) return item.get();
    return nullptr;
}

std::string CSettingObjectList::GetFullStateText() {
    std::string text;
    if (!m_host) return text;
    for (auto& item : m_items) text += item->ItemText();
    return text;
}

void CSettingObjectList::TakeSnapshot() {
    if (!m_host) return;
    for (auto& item : m_items) item->lastText = item->ItemText();
}

void CSettingObjectList::SendChangedSettings() {
    if (!m_host) return;
    std::string text;
    for (auto& item : m_items) {
        const std::string now = item->ItemText();
        // Whole item texts are compared, so a setting changed and changed back since the snapshot
        // is not sent.
        if (now != item->lastText) text += now;
        // An item text has at least an id and a length, so it never equals an empty snapshot: a
        // second call without a new TakeSnapshot would send every object.
        item->lastText.clear();
    }
    if (!text.empty()) SendText(text, nullptr, 0);
}

void CSettingObjectList::SendFullState() {
    const std::string text = GetFullStateText();
    if (!text.empty()) SendText(text, nullptr, 0);
}

void CSettingObjectList::ApplySettingsText(std::string_view text) {
    if (!m_host) return;
    // Host setters run below may end in SendSetting, which stays silent while this is above 0. As
    // a count it also survives nesting, where an inner call must not end the outer one's silence.
    ++m_applying;
    std::string_view cursor = text;
    int32_t id = 0;
    std::string value;
    // "7 1 y20 1 n" gives "y" to id 7 and then "n" to id 20. An unknown id is passed over together
    // with its value.
    while (ParseDecimalInt(cursor, id) && ReadTextField(cursor, value))
        if (CSettingItem* item = Find(id)) item->ApplyValueText(value);
    --m_applying;
}

void CSettingObjectList::OnReceive(const uint8_t* body, uint32_t length, int) {
    std::string_view text(reinterpret_cast<const char*>(body), length);
    // The text ends at its NUL; one without is read to the frame's end.
    if (const size_t zero = text.find('\0'); zero != std::string_view::npos) text = text.substr(0, zero);
    ApplySettingsText(text);
}

void CSettingObjectList::BeginSession() {
    m_restorePending = 1;
    // Without a host the saved text is empty, and restoring it changes nothing.
    m_saved = GetFullStateText();
    m_annotation->calibrationShown = 0;
}

void CSettingObjectList::EndSessionRestore() {
    if (!m_host) return;
    if (m_restorePending) ApplySettingsText(m_saved);
    // This has to follow the restore, since the saved text can switch the annotation on again.
    if (m_host->InteractionMode() == kCalibrationMode) m_host->SetSwitch(ESwitch::kShowAnnotation, 0);
    m_restorePending = 0;
    m_saved.clear();
    // A saved "c" sets the flag again during the restore, so it is cleared after it, and the cells
    // are redrawn without the calibration.
    if (m_annotation->calibrationShown) {
        m_annotation->calibrationShown = 0;
        m_host->RefreshAllCells();
    }
}

void CSettingObjectList::SendSetting(int id) {
    if (m_applying || !m_host) return;
    if (CSettingItem* item = Find(id)) item->SendToPeers();
}
