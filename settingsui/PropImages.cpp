/*
 * Edits eleven tables of 55 entries, entry 0 being Default, through one set of controls that shows
 * a single modality at a time. OnInitPage copies the tables from the record; DeriveFlags and
 * ShowAll bring the entry m_shown to the controls, and Commit takes the controls back into it, so
 * Commit must run before m_shown changes. StoreValues commits the last entry, compares the tables
 * with the record's old ones, and only then overwrites the record. While m_changing is set,
 * OnListChoice ignores the page's own list changes.
 */
#include "settingsui/PropImages.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "app/shell/CustomizableData.h"
#include "settings/ModalityTable.h"

namespace {

constexpr int kAuto = 128, kWavelet = 2;

// The unify and aggressive boxes: off, on, and (a modality) as Default.
const std::vector<std::string> kThreeRows = {"Off", "On", "As Default"};
const std::vector<std::string> kTwoRows = {"Off", "On"};

// Auto and uncompressed compare as equal: a step from 0 to 128 is no change, one from 128 to 2 is.
int Compared(int compression) { return compression == kAuto ? 0 : compression; }

// Two decimals are also what is stored, because StoreValues reads the shown text back: 1.234 is
// shown and kept as 1.23.
std::string Factor(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", value);
    return text;
}

// Reads the leading number and ignores what follows it, so "2.5x" gives 2.5. Text without a number
// leaves end at begin and gives nothing, and the finite test drops the "inf" and "nan" that strtod
// accepts.
std::optional<double> ParseFactor(const std::string& text) {
    const char* begin = text.c_str();
    char* end = nullptr;
    const double value = std::strtod(begin, &end);
    if (end == begin || !std::isfinite(value)) return std::nullopt;
    return value;
}

// One table's change for modality i as the loaded-study test counts it:
// the entries are compared where both are the modality's own, else the one
// in force against the Default it follows.
bool TableChanged(const CPropImages::Table& before, const CPropImages::Table& after, int i, bool defaultChanged) {
    const int32_t o = before[static_cast<size_t>(i)], n = after[static_cast<size_t>(i)];
    // Equal entries differ in effect only when both are -1 and Default's own entry moved.
    if (o == n) return n == -1 && defaultChanged;
    if (o == -1) return n != after[0];
    if (n == -1) return o != before[0];
    return true;
}

}  // namespace

// Row n of a list stands for values[n], so the values must keep the order of the texts OnAdded
// gives that list: row 2 of the compression list, "Auto", is stored as 128. The last number is the
// marker for following Default: 3 for compression, -1 for the other four.
const std::array<CPropImages::SGroup, 5> CPropImages::kGroups = {{
    {kVkCompression, kCompression, kDefaultCompression, {0, kWavelet, kAuto}, 3},
    {kVkImgQuality, kQuality, kDefaultQuality, {1, 5, 10, 20, 40, 80}, -1},
    {kVkOverrideWL, kOverride, kDefaultOverride, {0, 1, 2, 3, 4}, -1},
    {kVkStretch, kInterpolation, kDefaultInterpolation, {1, 2}, -1},
    {kVkZoomFit, kZoomMode, kDefaultZoomMode, {4097, 1, 0, 2}, -1},
}};

CPropImages::CPropImages(std::function<std::vector<int>()> documentModalities)
    : CPropPage(kBit, kTemplateId, "Images"), m_documentModalities(std::move(documentModalities)) {}

// Default, index 0, is refused along with the listed modalities; its orientation is shown as off
// and Commit leaves it alone.
bool CPropImages::LeftRightAllowed(int modality) {
    return modality > 0 && modality < kModalities && modality != kModalityCR && modality != kModalityDR &&
           modality != kModalityMG && modality != kModalitySC && modality != kModalitySC_DI && modality != kModalityUS;
}

bool CPropImages::PosteriorAnteriorAllowed(int modality) { return modality == kModalityMG || LeftRightAllowed(modality); }

bool CPropImages::ChangesLoadedStudy(const STransferTables& o, const STransferTables& n,
                                     const std::vector<int>& modalities) {
    const bool dc = Compared(o.compression[0]) != Compared(n.compression[0]);
    const bool dq = o.quality[0] != n.quality[0], dov = o.override[0] != n.override[0], df = o.range[0] != n.range[0];
    const auto resolved = [](const Table& t, int i) { return t[static_cast<size_t>(i)] == 3 ? t[0] : t[static_cast<size_t>(i)]; };
    for (int i : modalities) {
        // Default itself is skipped: a change of Default counts only through a modality that
        // follows it.
        if (i < 1 || i >= kModalities) continue;
        const size_t k = static_cast<size_t>(i);
        // Equal entries matter only when both are 3 and Default changed; otherwise the values in
        // force are compared. With Default at 0 before and after, moving from 3 to 128 compares 0
        // with 0 and is no change.
        const bool compression = o.compression[k] == n.compression[k]
                                     ? n.compression[k] == 3 && dc
                                     : Compared(resolved(o.compression, i)) != Compared(resolved(n.compression, i));
        if (compression) return true;
        // Quality and override count only where wavelet is in force afterwards; a switch to or
        // from wavelet has already returned true above.
        if (resolved(n.compression, i) != kWavelet) continue;
        if (TableChanged(o.quality, n.quality, i, dq) || TableChanged(o.override, n.override, i, dov)) return true;
        // The range matters only under an override in force after the change: a modality at -1
        // with Default at 2 is overridden, one with its own 0 is not.
        const bool overridden = n.override[k] == -1 ? n.override[0] != 0 : n.override[k] != 0;
        if (overridden && TableChanged(o.range, n.range, i, df)) return true;
    }
    return false;
}

void CPropImages::OnAdded() {
    std::vector<std::string> names;
    for (int m = 0; m < kModalities; ++m) names.emplace_back(ModalityName(m));
    SetListItems(kModality, std::move(names));
    SetListItems(kCompression, {"Uncompressed", "Wavelet", "Auto"});
    SetListItems(kQuality, {"Lossless", "5:1 compression", "10:1 compression", "20:1 compression", "40:1 compression",
                            "80:1 compression"});
    SetListItems(kOverride, {"No override", "Override by study", "Override by series", "Override by image",
                             "Override all"});
    SetListItems(kInterpolation, {"Nearest pixel", "Bilinear"});
    SetListItems(kZoomMode, {"Smart fit", "Fit to window", "1 : 1", "Actual size"});
    SetListItems(kLeftRightSide, {"L", "R"});
    SetListItems(kPosteriorAnteriorSide, {"P", "A"});
    SetNumberBeeps(kRange, true, true);
    SetNumberBeeps(kProgression, true, false);
}

void CPropImages::OnInitPage() {
    const SCustomizeCopy& block = Sheet()->Record().values;
    // These keys must cover the tables the page uses, since StoreValues writes back whatever
    // m_tables holds and the first T(key) on a key not loaded here would create a table of zeros.
    for (EViewerKey key : {kVkCompression, kVkImgQuality, kVkOverrideWL, kVkUnifyWL, kVkWLFilter, kVkWLAggressiveFilter,
                           kVkStretch, kVkZoomFit, kVkUseVOILUT, kVkAutoOrientLR, kVkAutoOrientPA})
        for (int m = 0; m < kModalities; ++m) T(key)[static_cast<size_t>(m)] = block.viewer.Value(key, m);
    m_shown = std::clamp(Sheet()->Options().initialSelections[1], 0, kModalities - 1);
    // The finite test comes before the clamp because std::clamp returns a NaN unchanged.
    m_enhancedZoom = std::isfinite(block.images.enhancedZoom) ? std::clamp(block.images.enhancedZoom, 1.0, 20.0) : 1.0;
    m_snapZoom = std::isfinite(block.images.snapZoom) ? std::clamp(block.images.snapZoom, 0.01, 100.0) : 1.0;
    m_magicZoom = std::isfinite(block.images.magicZoom) ? std::clamp(block.images.magicZoom, 1.0, 20.0) : 3.0;
    ShowText(kMagicZoom, Factor(m_magicZoom));
    ShowText(kEnhancedZoom, Factor(m_enhancedZoom));
    ShowText(kSnapZoom, Factor(m_snapZoom));
    ShowNumber(kProgression, std::clamp(block.images.progression, 0, 25));
    // Nothing stands behind the W/L range.
    for (int id : {kRangeMin, kRangeMax, kRangeAutomatic}) EnableControl(id, false);
    ShowNumber(kRangeMin, 0);
    ShowNumber(kRangeMax, 4096);
    // The flags come before ShowAll, which reads them to choose between the entry and Default's.
    DeriveFlags();
    ChooseListRow(kModality, m_shown);
    ShowAll();
}

// Default has nothing to follow, so its flags stay off even if its entry holds the marker.
void CPropImages::DeriveFlags() {
    for (size_t g = 0; g < kGroups.size(); ++g)
        m_useDefault[g] = m_shown != 0 && T(kGroups[g].key)[static_cast<size_t>(m_shown)] == kGroups[g].marker;
    m_rangeDefault = m_shown != 0 && T(kVkWLFilter)[static_cast<size_t>(m_shown)] == -1;
}

void CPropImages::ShowGroup(size_t g) {
    const SGroup& group = kGroups[g];
    const Table& table = T(group.key);
    int32_t value = table[static_cast<size_t>(m_shown)];
    // The marker can still be in the entry after the box is cleared; Default's value is then shown
    // as the starting choice, and the next Commit stores it as the modality's own.
    if (m_useDefault[g] || value == group.marker) value = table[0];
    const auto at = std::find(group.values.begin(), group.values.end(), value);
    m_changing = true;
    // A value outside the group selects no row, and Commit skips a list without a choice, so the
    // stored value survives.
    ChooseListRow(group.list, at == group.values.end() ? -1 : static_cast<int>(at - group.values.begin()));
    m_changing = false;
    EnableControl(group.list, !m_useDefault[g]);
    ShowCheck(group.useDefault, m_useDefault[g] ? 1 : 0);
    EnableControl(group.useDefault, m_shown != 0);
}

void CPropImages::ShowRange() {
    const Table& range = T(kVkWLFilter);
    const int32_t own = range[static_cast<size_t>(m_shown)];
    // The clamp reaches the table too, because Commit reads the field back: an own 40 shows as 55
    // and is then stored as 55.
    ShowNumber(kRange, std::clamp(m_rangeDefault || own == -1 ? range[0] : own, 55, 100));
    EnableControl(kRange, !m_rangeDefault);
    ShowCheck(kDefaultRange, m_rangeDefault ? 1 : 0);
    EnableControl(kDefaultRange, m_shown != 0);
}

void CPropImages::ShowAll() {
    const size_t m = static_cast<size_t>(m_shown);
    for (size_t g = 0; g < kGroups.size(); ++g) ShowGroup(g);
    ShowRange();
    m_changing = true;
    for (auto [id, key] : {std::pair{kUnify, kVkUnifyWL}, std::pair{kAggressive, kVkWLAggressiveFilter}}) {
        const int32_t v = T(key)[m];
        // Entry 0 gets the two-row list, so a -1 there shows as off.
        ShowListRows(id, m_shown != 0 ? kThreeRows : kTwoRows, m_shown != 0 && v == -1 ? 2 : v == 1 ? 1 : 0);
    }
    m_changing = false;
    // Default's box is shown ticked and greyed, and Commit does not write entry 0 of this table.
    ShowCheck(kVoiLut, m_shown == 0 || T(kVkUseVOILUT)[m] == 1 ? 1 : 0);
    EnableControl(kVoiLut, m_shown != 0);
    // The orientation: 0 none, 1 the first side, 2 the second.
    const auto orientation = [&](int box, int side, EViewerKey key, bool allowed) {
        const int32_t v = allowed ? T(key)[m] : 0;
        ShowCheck(box, v != 0 ? 1 : 0);
        m_changing = true;
        ChooseListRow(side, v == 2 ? 1 : 0);
        m_changing = false;
        EnableControl(box, allowed);
        EnableControl(side, allowed && v != 0);
    };
    orientation(kLeftRight, kLeftRightSide, kVkAutoOrientLR, LeftRightAllowed(m_shown));
    orientation(kPosteriorAnterior, kPosteriorAnteriorSide, kVkAutoOrientPA, PosteriorAnteriorAllowed(m_shown));
}

// Writes the controls into the entry of m_shown, the flags deciding between the marker and the
// chosen row. It has to run while the controls and flags still belong to that entry.
void CPropImages::Commit() {
    const size_t m = static_cast<size_t>(m_shown);
    for (size_t g = 0; g < kGroups.size(); ++g) {
        const SGroup& group = kGroups[g];
        if (m_shown != 0 && m_useDefault[g]) {
            T(group.key)[m] = group.marker;
            continue;
        }
        const int row = CurrentListChoice(group.list);
        if (row >= 0 && row < static_cast<int>(group.values.size())) T(group.key)[m] = group.values[static_cast<size_t>(row)];
    }
    for (auto [id, key] : {std::pair{kUnify, kVkUnifyWL}, std::pair{kAggressive, kVkWLAggressiveFilter}}) {
        const int row = CurrentListChoice(id);
        if (row >= 0) T(key)[m] = row == 2 && m_shown != 0 ? -1 : row == 1 ? 1 : 0;
    }
    // An empty or non-finite range leaves the entry as it is; a typed 42 is stored as 55.
    if (m_shown != 0 && m_rangeDefault) T(kVkWLFilter)[m] = -1;
    else if (const auto range = CurrentNumber(kRange); range && std::isfinite(*range))
        T(kVkWLFilter)[m] = std::clamp(static_cast<int32_t>(std::lround(*range)), 55, 100);
    if (m_shown != 0) T(kVkUseVOILUT)[m] = CurrentCheck(kVoiLut) != 0 ? 1 : 0;
    const auto orientation = [&](int box, int side, EViewerKey key, bool allowed) {
        // Where the boxes are not allowed the controls show off, but the stored entry stays
        // untouched.
        if (!allowed) return;
        // Box off gives 0, box on with the first side 1, with the second side 2: "R" chosen for
        // left/right is stored as 2.
        T(key)[m] = CurrentCheck(box) == 0 ? 0 : CurrentListChoice(side) == 1 ? 2 : 1;
    };
    orientation(kLeftRight, kLeftRightSide, kVkAutoOrientLR, LeftRightAllowed(m_shown));
    orientation(kPosteriorAnterior, kPosteriorAnteriorSide, kVkAutoOrientPA, PosteriorAnteriorAllowed(m_shown));
}

void CPropImages::OnListChoice(int id) {
    if (m_changing || id != kModality) return;
    const int row = CurrentListChoice(kModality);
    if (row < 0 || row >= kModalities || row == m_shown) return;
    // Commit comes first, then m_shown, then the flags: otherwise the old modality's controls
    // would land in the new one's entry, or the new one would be shown with stale flags.
    Commit();
    m_shown = row;
    DeriveFlags();
    ShowAll();
}

void CPropImages::OnCheckClicked(int id) {
    for (size_t g = 0; g < kGroups.size(); ++g)
        if (kGroups[g].useDefault == id) {
            // Before the flag turns on, the modality's own choice is kept.
            if (!m_useDefault[g]) Commit();
            // Once the flag is on, the modality's own value stays in the table until the next
            // Commit replaces it with the marker; clearing the box before that brings it back.
            m_useDefault[g] = CurrentCheck(id) != 0;
            ShowGroup(g);
            return;
        }
    if (id == kDefaultRange) {
        if (!m_rangeDefault) Commit();
        m_rangeDefault = CurrentCheck(id) != 0;
        ShowRange();
    } else if (id == kLeftRight || id == kPosteriorAnterior) {
        EnableControl(id == kLeftRight ? kLeftRightSide : kPosteriorAnteriorSide, CurrentCheck(id) != 0);
    }
}

void CPropImages::OnEditFocusLost(int id) {
    if (id == kEnhancedZoom || id == kSnapZoom || id == kMagicZoom) {
        double& value = id == kEnhancedZoom ? m_enhancedZoom : id == kMagicZoom ? m_magicZoom : m_snapZoom;
        const double low = id == kSnapZoom ? 0.01 : 1.0, high = id == kSnapZoom ? 100.0 : 20.0;
        // Text without a number keeps the last value, which is then shown again; 25 in the
        // magnifier field becomes 20.00.
        if (const auto typed = ParseFactor(CurrentText(id))) value = std::clamp(*typed, low, high);
        ShowText(id, Factor(value));
    }
}

bool CPropImages::StoreValues() {
    Commit();
    SCustomizeCopy& block = Sheet()->Record().values;
    const auto tables = [&](auto value) {
        STransferTables t;
        for (int m = 0; m < kModalities; ++m) {
            const size_t k = static_cast<size_t>(m);
            t.compression[k] = value(kVkCompression, m);
            t.quality[k] = value(kVkImgQuality, m);
            t.override[k] = value(kVkOverrideWL, m);
            t.range[k] = value(kVkWLFilter, m);
        }
        return t;
    };
    // The record still holds the old values here; after the copy below both sides would be equal
    // and no change would be found.
    const STransferTables before = tables([&](EViewerKey key, int m) { return block.viewer.Value(key, m); });
    const STransferTables after = tables([&](EViewerKey key, int m) { return T(key)[static_cast<size_t>(m)]; });
    if (m_documentModalities && ChangesLoadedStudy(before, after, m_documentModalities()))
        block.images.studyChanged = true;
    for (const auto& [key, table] : m_tables)
        for (int m = 0; m < kModalities; ++m) {
            int32_t& entry = block.viewer.Value(key, m);
            if (key == kVkUseVOILUT && entry != table[static_cast<size_t>(m)]) block.images.voiLutChanged = true;
            entry = table[static_cast<size_t>(m)];
        }
    // A zoom field that still has the focus may hold text not yet taken over, so the handler is
    // run for all three before their values go out.
    OnEditFocusLost(kEnhancedZoom);
    OnEditFocusLost(kSnapZoom);
    OnEditFocusLost(kMagicZoom);
    block.images.magicZoom = m_magicZoom;
    block.images.enhancedZoom = m_enhancedZoom;
    block.images.snapZoom = m_snapZoom;
    if (const auto p = CurrentNumber(kProgression); p && std::isfinite(*p))
        block.images.progression = std::clamp(static_cast<int>(std::lround(*p)), 0, 25);
    return true;
}

void CPropImages::OnResetAll() {
    // Sets the whole table to the marker, then gives entry 0 a real value, as Default cannot
    // follow anything.
    const auto fill = [&](EViewerKey key, int32_t defaultValue, int32_t marker) {
        Table& t = T(key);
        t.fill(marker);
        t[0] = defaultValue;
    };
    fill(kVkCompression, kAuto, 3);
    fill(kVkImgQuality, 1, -1);
    fill(kVkOverrideWL, 0, -1);
    T(kVkOverrideWL)[kModalityCT] = T(kVkOverrideWL)[kModalityMR] = 2;
    fill(kVkUnifyWL, 0, -1);
    fill(kVkWLFilter, 95, -1);
    const int dx = static_cast<int>(FindModalityId("DX")), xa = static_cast<int>(FindModalityId("XA"));
    // The test below keeps an id of 0 or less out of the table, where 0 would overwrite Default's
    // entry.
    for (int m : {static_cast<int>(kModalityCR), static_cast<int>(kModalityDR), dx, xa})
        if (m > 0) T(kVkWLFilter)[static_cast<size_t>(m)] = 75;
    T(kVkWLFilter)[kModalityMG] = 85;
    T(kVkWLFilter)[kModalityUS] = 100;
    fill(kVkWLAggressiveFilter, 0, -1);
    T(kVkWLAggressiveFilter)[kModalityMG] = 1;
    fill(kVkStretch, 2, -1);
    fill(kVkZoomFit, 1, -1);
    T(kVkZoomFit)[kModalityMG] = 4097;
    T(kVkUseVOILUT).fill(1);
    // Left/right on for CT, MR, NM, PT and ST; posterior/anterior off.
    T(kVkAutoOrientLR).fill(0);
    T(kVkAutoOrientPA).fill(0);
    for (const char* code : {"CT", "MR", "NM", "PT", "ST"})
        if (const int m = static_cast<int>(FindModalityId(code)); m > 0) T(kVkAutoOrientLR)[static_cast<size_t>(m)] = 1;
    m_enhancedZoom = 1.0;
    m_snapZoom = 1.0;
    m_magicZoom = 3.0;
    ShowText(kMagicZoom, Factor(m_magicZoom));
    ShowText(kEnhancedZoom, Factor(m_enhancedZoom));
    ShowText(kSnapZoom, Factor(m_snapZoom));
    ShowNumber(kProgression, 10);
    // No Commit runs during a reset, so edits still in the controls are dropped when ShowAll puts
    // the reset entry in their place.
    m_shown = std::clamp(Sheet()->Options().initialSelections[1], 0, kModalities - 1);
    DeriveFlags();
    m_changing = true;
    ChooseListRow(kModality, m_shown);
    m_changing = false;
    ShowAll();
}
