#pragma once
// The description text of a series group as hanging protocols compare it:
// the series description followed by words the viewer works out itself
// (the calculated keywords, all beginning with "c@", and a typed text with
// "t@"). DescriptionParts holds the seven pieces and joins them.
#include <array>
#include <string>
#include <string_view>

// "c@AXIAL", "c@CORONAL", "c@SAGITTAL", "c@LOCALIZER", "c@ATTACHMENT",
// "c@FORPROCESSING", "c@FORPRESENTATION" for 0-6; the empty text otherwise.
std::string CalculatedKeyword(int index);

class DescriptionParts {
public:
    // 0 description, 1 derived keywords, 2 localizer, 3 orientation,
    // 4 typed text, 5 for processing, 6 for presentation.
    static constexpr int kSlots = 7;
    // Trimmed; an empty text or a slot past 6 changes nothing; slot 4 gets "t@".
    void SetPart(int slot, std::string_view text);
    std::string Join() const;

    std::array<std::string, kSlots> parts;
};
