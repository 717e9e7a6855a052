/*
 * Keeps colors as a grid, one row per modality and one column per color, and moves them between a
 * built-in table, a ColorSet and the settings. Row 0 holds the general colors; in the other rows
 * kNoModalityColor marks an entry that falls back to row 0 on lookup. The functions share one
 * mutable copy of the built-in table: loading defaults or a profile changes it, and later resets
 * of row 0 read it. LoadColors leaves a row 0 entry without a setting as it was, so a fresh set
 * needs LoadDefaultColors first.
 */
#include "settings/ColorSettings.h"

#include <cstring>

#include <algorithm>
#include <array>
#include <atomic>
#include <string>

#include "settings/ModalityTable.h"
#include "settings/PropertyManager.h"

namespace {
// Values are 0x00BBGGRR: 0x0000FF is red.
constexpr std::array<SColorInfo, kColorCount> kBuiltIn = {{
    {"FrameBgrCol", "Background", 0xABABAB, false},
    {"PanelBgrCol", "Image background", 0x000000, false},
    {"SplitLineCol", "Grid splitter", 0x555555, false},
    {"ImageSelCol", "Selected image", 0x00FFFF, false},
    {"ImageViewCol", "Visible image", 0xA0A0A0, false},
    {"MarkLineCol", "Marker line", 0x00FFFF, false},
    {"ViewedMarkCol", "Viewed marker", 0x0000FF, false},
    {"CalibPenCol", "Calibration rulers", 0xFFFFFF, false},
    {"AnnotPenCol", "Annotations", 0xC0C0C0, false},
    {"AnnotSelCol", "Selected annotation", 0xFFFFFF, false},
    {"HashLineCol", "Hash lines", 0xFFFFFF, false},
    {"HashShadCol", "Hash line shadow", 0xCCCC00, false},
    {"RulerPenCol", "Scale markers", 0xFFFFFF, false},
    {"OrientPenCol", "Orientation info", 0xFFFFFF, false},
    {"rientPenCol", "Auto orientation info", 0x00FFFF, false},  // stored under this name in profiles
    {"InfoOvlyCol", "Info overlay text", 0xFFFFFF, false},
    {"InfoBackCol", "Info panel background", 0xC0C0C0, false},
    {"InfoTextCol", "Info panel text", 0x000000, false},
    {"ReportBackCol", "Report panel background", 0xC0C0C0, false},
    {"ReportTextCol", "Report panel text", 0x000000, false},
    {"SelectedTabCol", "Tab text selected", 0x800000, false},
    {"DeselectedTabCol", "Tab text deselected", 0xFFFFFF, false},
    {"PanelInfoStringCol", "HP series info", 0x0000FF, false},
    {"Overlay_0_Col", "Overlay #01", 0xFFFFFF, false},
    {"Overlay_1_Col", "Overlay #02", 0xFFFFFF, false},
    {"Overlay_2_Col", "Overlay #03", 0xFFFFFF, false},
    {"Overlay_3_Col", "Overlay #04", 0xFFFFFF, false},
    {"Overlay_4_Col", "Overlay #05", 0xFFFFFF, false},
    {"Overlay_5_Col", "Overlay #06", 0xFFFFFF, false},
    {"Overlay_6_Col", "Overlay #07", 0xFFFFFF, false},
    {"Overlay_7_Col", "Overlay #08", 0xFFFFFF, false},
    {"Overlay_8_Col", "Overlay #09", 0xFFFFFF, false},
    {"Overlay_9_Col", "Overlay #10", 0xFFFFFF, false},
    {"Overlay_10_Col", "Overlay #11", 0xFFFFFF, false},
    {"Overlay_11_Col", "Overlay #12", 0xFFFFFF, false},
    {"Overlay_12_Col", "Overlay #13", 0xFFFFFF, false},
    {"Overlay_13_Col", "Overlay #14", 0xFFFFFF, false},
    {"Overlay_14_Col", "Overlay #15", 0xFFFFFF, false},
    {"Overlay_15_Col", "Overlay #16", 0xFFFFFF, false},
    {"ImageToneCol", "Image backlight", 0x808080, true},
    {"StackRulerCol", "Stack position", 0xFF8080, false},
    {"SkinLineCol", "Skin line", 0xFFFFFF, false},
    {"StudyCurrentCol", "Thumbnail panel current study", 0x8D6B49, false},
    {"StudyPriorCol", "Thumbnail panel prior study", 0x7B8C49, false},
    {"StudyUnrelatedCol", "Thumbnail panel unrelated study", 0x4F498C, false},
    {"StudyCurrentTextCol", "Thumbnail panel current header text", 0xE4E4E4, false},
    {"StudyPriorTextCol", "Thumbnail panel prior header text", 0xD8D8D8, false},
    {"StudyUnrelatedTextCol", "Thumbnail panel unrelated header text", 0xDBDBDB, false},
    {"ThumbHeadBgCol", "Thumbnail header/footer background", 0xCCCCCC, false},
    {"ThumbHeadTextCol", "Thumbnail header/footer text", 0xE1E1E1, false},
    {"ToolbarText", "Toolbar text", 0xD8D8D8, false},
    {"ToolbarBackgroundLight", "Toolbar top of background", 0x403A38, false},
    {"ToolbarBackgroundDark", "Toolbar bottom of background", 0x100D0B, false},
    {"ToolbarHot", "Toolbar hover", 0x302BE0, false},
    {"ThumbnailHeaderBg", "Thumbnail header background", 0x7D8E99, false},
    {"EditBg", "Toolbar edit input background", 0xC0C0C0, false},
    {"EditInvalidBg", "Toolbar edit input invalid text background", 0x6860C0, false},
    {"EditDisabledBg", "Toolbar disabled edit input background", 0x605858, false},
    {"EditText", "Toolbar edit input text", 0x000000, false},
    {"EditDisabledText", "Toolbar disabled edit input text", 0x707070, false},
    {"StudyCurrentOverlayInfoCol", "Thumbnail panel current overlay info", 0xFFFFFF, false},
    {"StudyPriorOverlayInfoCol", "Thumbnail panel prior overlay info", 0xA7DFF8, false},
    {"StudyUnrelatedOverlayInfoCol", "Thumbnail panel unrelated overlay info", 0x7D7DFF, false},
}};

// The settings keys of the modalities: their names, with "_" for a blank
// (an element name holds none).
const std::array<std::string, kColorModalityCount>& ModalityKeys() {
    // Built once, on first use, and never changed afterwards, so pointers into these strings stay
    // valid until the program ends.
    static const std::array<std::string, kColorModalityCount> keys = [] {
        std::array<std::string, kColorModalityCount> k;
        for (int m = 0; m < kColorModalityCount; ++m) {
            k[static_cast<size_t>(m)] = ModalityName(m);
            std::replace(k[static_cast<size_t>(m)].begin(), k[static_cast<size_t>(m)].end(), ' ', '_');
        }
        return k;
    }();
    return keys;
}

// The backlight of the projection-radiography modalities.
struct SModalityDefault {
    // The row of the ColorSet, 1 or higher; row 0 takes its values from the color table instead.
    int modality;
    int color;
    COLORREF value;
};
// The modality numbers are positions in the list ModalityName reads, so they must follow any
// change of its order. 0xFFC080 is blue FF, green C0, red 80: a light blue.
constexpr SModalityDefault kModalityDefaults[] = {
    {6, kImageToneColor, 0xFFC080},   // CR
    {12, kImageToneColor, 0xFFC080},  // DR
    {29, kImageToneColor, 0xFFC080},  // MG
    {39, kImageToneColor, 0xFFC080},  // RG
};

// Atomic, so the color may be set on one thread while another loads defaults. It starts at the
// same value as the built-in entry 0.
std::atomic<COLORREF> g_workspaceColor{0xABABAB};

// The key comes from the constant table, so changes to the shared copy cannot move a setting. The
// index is not checked here; callers stay within 0 to kColorCount - 1. Color 0 gives
// "Settings/Colors/FrameBgrCol".
std::string DefaultPath(int color) { return std::string("Settings/Colors/") + kBuiltIn[static_cast<size_t>(color)].key; }

std::string ModalityPath(int modality, int color) {
    return std::string("Settings/Colors/") + ModalityKeys()[static_cast<size_t>(modality)] + "/" + kBuiltIn[static_cast<size_t>(color)].key;
}

// A negative onlyModality writes all four entries, 12 writes the DR entry alone, and a modality
// not listed writes nothing. Other cells are left alone, so callers clear the rows first.
void PutModalityDefaults(ColorSet& set, int onlyModality) {
    for (const SModalityDefault& d : kModalityDefaults)
        if (onlyModality < 0 || d.modality == onlyModality) set.At(d.modality, d.color) = static_cast<int32_t>(d.value);
}
}  // namespace

// Hands out the shared table itself, not a copy: a value written through the reference is what
// later loads and resets see.
std::array<SColorInfo, kColorCount>& ColorTable() {
    static std::array<SColorInfo, kColorCount> table = kBuiltIn;
    return table;
}

// Undoes what LoadDefaultColors and LoadColors wrote into the table; the stored workspace color
// stays as it is.
void ResetColorTableForTest() { ColorTable() = kBuiltIn; }

const char* ColorModalityName(int modality) {
    return modality >= 0 && modality < kColorModalityCount ? ModalityKeys()[static_cast<size_t>(modality)].c_str() : "";
}

// Expects the key form, with "_" in place of blanks and the same case; a name written with a blank
// gives -1.
int ColorModalityIndex(const std::string& name) {
    for (int m = 0; m < kColorModalityCount; ++m)
        if (name == ModalityKeys()[static_cast<size_t>(m)]) return m;
    return -1;
}

// Sets already loaded keep their background; the new color reaches the table and a set at the next
// LoadDefaultColors.
void SetSystemWorkspaceColor(COLORREF color) { g_workspaceColor.store(color); }

int ColorIndexOfKey(const char* key) {
    if (key == nullptr) return -1;
    const auto& table = ColorTable();
    for (int i = 0; i < kColorCount; ++i)
        if (std::strcmp(table[static_cast<size_t>(i)].key, key) == 0) return i;
    return -1;
}

void LoadDefaultColors(ColorSet& set) {
    set.loaded = true;
    auto& table = ColorTable();
    // Entry 0 is the frame background. Storing the workspace color in the table, not just in the
    // set, makes a later reset of row 0 bring it back too.
    table[0].value = g_workspaceColor.load();
    for (int c = 0; c < kColorCount; ++c) set.At(0, c) = static_cast<int32_t>(table[static_cast<size_t>(c)].value);
    for (int m = 1; m < kColorModalityCount; ++m)
        for (int c = 0; c < kColorCount; ++c) set.At(m, c) = kNoModalityColor;
    // Must follow the clearing loop above, which would otherwise wipe the backlight entries again.
    PutModalityDefaults(set, -1);
}

// Row 0 returns to the table's current values, which a profile may have changed; any other row is
// emptied and then gets its built-in backlight, if it has one. An index out of range changes
// nothing.
void ResetModalityColors(ColorSet& set, int modality) {
    if (modality < 0 || modality >= kColorModalityCount) return;
    const auto& table = ColorTable();
    if (modality == 0) {
        for (int c = 0; c < kColorCount; ++c) set.At(0, c) = static_cast<int32_t>(table[static_cast<size_t>(c)].value);
        return;
    }
    for (int c = 0; c < kColorCount; ++c) set.At(modality, c) = kNoModalityColor;
    PutModalityDefaults(set, modality);
}

// After LoadDefaultColors, modality 6 with kImageToneColor gives its own 0xFFC080, while a
// modality without an entry gives the row 0 color. An unknown modality also reads row 0, but an
// unknown color gives 0, which is black.
COLORREF GetModalityColor(const ColorSet& set, int modality, int color) {
    if (color < 0 || color >= kColorCount) return 0;
    // The range tests come first so that At is not called with a row outside the grid.
    if (modality <= 0 || modality >= kColorModalityCount || set.At(modality, color) == kNoModalityColor)
        return static_cast<COLORREF>(set.At(0, color));
    return static_cast<COLORREF>(set.At(modality, color));
}

// Compares stored cells, not the colors they resolve to: an empty entry and one that repeats the
// row 0 color count as different. A color index out of range counts as equal.
bool ColorSettingsEqual(const ColorSet& a, int color, const ColorSet& b) {
    if (color < 0 || color >= kColorCount) return true;
    if (!ColorTable()[static_cast<size_t>(color)].perModality) return a.At(0, color) == b.At(0, color);
    for (int m = 0; m < kColorModalityCount; ++m)
        if (a.At(m, color) != b.At(m, color)) return false;
    return true;
}

// The last argument, true, addresses the default of a setting rather than its current value. Empty
// modality entries are left out, so the marker itself is never registered as a color.
void RegisterColorDefaults(const ColorSet& set, IPropertyManager& settings) {
    settings.Create("Settings/Colors", kPropSection);
    for (int c = 0; c < kColorCount; ++c) settings.SetHex(DefaultPath(c), static_cast<uint32_t>(set.At(0, c)), true);
    for (int m = 1; m < kColorModalityCount; ++m)
        for (int c = 0; c < kColorCount; ++c)
            if (set.At(m, c) != kNoModalityColor) settings.SetHex(ModalityPath(m, c), static_cast<uint32_t>(set.At(m, c)), true);
}

void LoadColors(ColorSet& set, IPropertyManager& settings) {
    auto& table = ColorTable();
    for (int c = 0; c < kColorCount; ++c) {
        uint32_t value = 0;
        // Reads the current value into the set; the read with true below goes to the table only,
        // so a profile's default does not replace the color in use.
        if (settings.GetHex(DefaultPath(c), value, false)) set.At(0, c) = static_cast<int32_t>(value);
        // The profile's defaults become the values a later reset brings back.
        if (settings.GetHex(DefaultPath(c), value, true)) table[static_cast<size_t>(c)].value = value;
    }
    for (int m = 1; m < kColorModalityCount; ++m) {
        // Runs before the section check, so a modality without a section ends with its built-in
        // colors and not with leftovers from an earlier load.
        ResetModalityColors(set, m);
        if (!settings.Exists(std::string("Settings/Colors/") + ModalityKeys()[static_cast<size_t>(m)])) continue;
        for (int c = 0; c < kColorCount; ++c) {
            // Colors not kept per modality are skipped even if the profile holds a value for them,
            // so their entries stay empty and lookups use row 0.
            if (!table[static_cast<size_t>(c)].perModality) continue;
            uint32_t value = 0;
            if (settings.GetHex(ModalityPath(m, c), value, false)) set.At(m, c) = static_cast<int32_t>(value);
        }
    }
}

void SaveColors(const ColorSet& set, IPropertyManager& settings) {
    const auto& table = ColorTable();
    // Row 0 goes out with false, the current values LoadColors reads back under the same paths, so
    // the defaults used for resets are not written here.
    for (int c = 0; c < kColorCount; ++c)
        settings.SetHexIfDifferent(DefaultPath(c), static_cast<uint32_t>(set.At(0, c)), false);
    for (int m = 1; m < kColorModalityCount; ++m)
        for (int c = 0; c < kColorCount; ++c)
            if (table[static_cast<size_t>(c)].perModality && set.At(m, c) == kNoModalityColor)
                settings.SetHexIfDifferent(ModalityPath(m, c), static_cast<uint32_t>(set.At(0, c)), false);
}
