#pragma once
// The 63 configurable colours of the viewer (backgrounds, splitters, frames,
// markers, annotation pens, overlay texts, panels, toolbar parts), one of them
// (the image backlight) per modality. The colour set holds the current values;
// the property tree keeps them under "Settings/Colors" as hexadecimal values.

#include <array>
#include <cstdint>
#include <string>

#include "platform/Types.h"

class IPropertyManager;

constexpr int kColorCount = 63;
constexpr int kColorModalityCount = 55;  // 0 is "Default"
constexpr int kImageToneColor = 39;      // the one colour kept per modality
constexpr int32_t kNoModalityColor = -1;

struct SColorInfo {
    const char* key;    // last path step in the tree
    const char* label;  // name shown in the settings window
    COLORREF value;     // built-in value; replaced by the default layer at each profile load
    bool perModality;
};

// The process-wide colour table, in its fixed order.
std::array<SColorInfo, kColorCount>& ColorTable();
// Puts the compiled values back. Test-only.
void ResetColorTableForTest();

// Modality names of the per-modality settings: 0 "Default", 1 "AS" ... 54 "XC".
const char* ColorModalityName(int modality);
int ColorModalityIndex(const std::string& name);  // -1 when unknown
// The colour's position in the table by its key ("HashLineCol"); -1 when unknown.
int ColorIndexOfKey(const char* key);

// The application workspace colour of the system, read when the defaults are
// loaded; settable by the display layer.
void SetSystemWorkspaceColor(COLORREF color);

struct ColorSet {
    bool loaded = false;
    // Modality-major: colour c of modality m is entry 63 * m + c; -1 in a
    // modality other than 0 means the Default value applies.
    std::array<int32_t, kColorModalityCount * kColorCount> values{};

    int32_t& At(int modality, int color) { return values[static_cast<size_t>(kColorCount * modality + color)]; }
    int32_t At(int modality, int color) const { return values[static_cast<size_t>(kColorCount * modality + color)]; }
};

void LoadDefaultColors(ColorSet& set);
void ResetModalityColors(ColorSet& set, int modality);
COLORREF GetModalityColor(const ColorSet& set, int modality, int color);
bool ColorSettingsEqual(const ColorSet& a, int color, const ColorSet& b);
void RegisterColorDefaults(const ColorSet& set, IPropertyManager& settings);
void LoadColors(ColorSet& set, IPropertyManager& settings);
void SaveColors(const ColorSet& set, IPropertyManager& settings);
