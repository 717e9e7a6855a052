#pragma once
// Comparison of UTF-8 texts without regard to case, for names shown to users
// and attribute names. Folds Latin (ASCII, Latin-1, Latin Extended-A), Greek
// and Cyrillic letters; other characters compare as they are. Text that is
// not UTF-8 compares byte by byte.

#include <string>
#include <string_view>

std::u16string FoldCase(std::string_view text);
int CompareNoCase(std::string_view a, std::string_view b);
inline bool EqualNoCase(std::string_view a, std::string_view b) { return CompareNoCase(a, b) == 0; }

// The text lower-cased code point by code point with the same letters as
// FoldCase; bytes that are not UTF-8 are lower-cased as ASCII and kept.
std::string LowerCaseUtf8(std::string_view text);

// The inverse: the same letters upper-cased.
std::string UpperCaseUtf8(std::string_view text);
