/*
 * Builds a series group's comparison text: SetPart trims each piece and stores it in its slot, and
 * Join strings the filled slots together in slot order, whatever order they were set in.
 */
#include "dicom/DescriptionParts.h"

namespace {
bool IsWhite(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
}  // namespace

std::string CalculatedKeyword(int index) {
    static constexpr const char* kKeywords[] = {"c@AXIAL",      "c@CORONAL",       "c@SAGITTAL",        "c@LOCALIZER",
                                                "c@ATTACHMENT", "c@FORPROCESSING", "c@FORPRESENTATION"};
    if (index < 0 || index >= static_cast<int>(std::size(kKeywords))) return {};
    return kKeywords[index];
}

void DescriptionParts::SetPart(int slot, std::string_view text) {
    while (!text.empty() && IsWhite(text.front())) text.remove_prefix(1);
    while (!text.empty() && IsWhite(text.back())) text.remove_suffix(1);
    if (text.empty() || slot < 0 || slot >= kSlots) return;
    // Blank-only text has already returned, so this never stores a bare "t@" and a slot keeps its
    // earlier value.
    parts[static_cast<size_t>(slot)] = slot == 4 ? "t@" + std::string(text) : std::string(text);
}

std::string DescriptionParts::Join() const {
    std::string out = parts[0];
    for (int i = 1; i < kSlots; ++i)
        if (!parts[static_cast<size_t>(i)].empty()) out += ' ' + parts[static_cast<size_t>(i)];
    // Typed text also brings its keyword, placed last: "knee" alone joins as " t@knee
    // c@ATTACHMENT".
    if (!parts[4].empty()) out += ' ' + CalculatedKeyword(4);
    return out;
}
