#pragma once
// The modality codes of the viewer: index 0 "Default", then the 54 modality
// texts in a fixed order. Per-modality settings are tables indexed by them.
#include <string>
#include <string_view>

enum eModalityID : int {
    kModalityDefault = 0,
    kModalityCR = 6,
    kModalityCT = 8,
    kModalityDR = 12,
    kModalityMG = 29,
    kModalitySC = 45,
    kModalitySC_DI = 46,
    kModalityUS = 52,
    kModalityCount = 55,
};

// The index of a modality text (the value before a backslash, trimmed and
// upper-cased); 0 when unknown.
int GetModalityId(std::string_view text);
// The text of an index; "Default" outside 0-54.
std::string GetModalityName(int index);
