#pragma once
// How the viewer shows person names (PN), dates (DA), times (TM) and
// date-times (DT), as the archive server prescribes in its profile, and the
// sortable stamp used to order studies and images.
//
// The application builds one CDisplayFormats from the server's settings when
// the profile is loaded; the formatting functions below only read it.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct SNameFormatEntry {
    int component = 0;  // 0 family, 1 given, 2 middle, 3 prefix, 4 suffix
    std::string text;   // written after the component
};

// A backslash escape of the server's name-format setting becomes one character.
std::string UnescapeFormatText(std::string_view text);

// Turns the server's date format ("d.m.Y", "M-d" ...) into a message template:
// Y, y, m, M and d become the inserts %1 to %5; every other character is kept.
std::string BuildDateTemplate(std::string_view dateFormat);

// "Jan" to "Dec" for 1 to 12, "N/A" for anything else.
std::string MonthName(int month);

class CDisplayFormats {
public:
    std::vector<SNameFormatEntry> nameFormat;
    std::string dateTemplate = "%1%3%5";
    std::string timeFormat = "hh:mm:ss";

    // Each returns nothing for an empty input.
    std::optional<std::string> FormatPersonName(std::string_view value) const;
    std::optional<std::string> FormatDicomDate(std::string_view value) const;
    std::optional<std::string> FormatDicomTime(std::string_view value) const;
    std::optional<std::string> FormatDicomDateTime(std::string_view value) const;

private:
    std::string FormatOneDate(std::string_view value) const;
    std::string FormatOneTime(std::string_view value) const;
};

// YYYY.MM.DD.HH:MM:SS.FFFFFF from a DICOM date and time, for ordering.
std::string MakeSortableStamp(std::string_view date, std::string_view time);
