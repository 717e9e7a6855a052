#pragma once
// DICOM dates (DA, YYYYMMDD) and the age text (AS, three digits and a unit
// letter) between two of them, as the coercion function "dicomAge" uses it.

#include <string>
#include <string_view>

struct DicomDate {
    int year = 0;
    int month = 0;
    int day = 0;
    bool valid = false;
};

// Exactly eight digits; month 0-12 and day 0-31 (not checked against the
// length of the month). Anything else is invalid.
DicomDate ParseDicomDate(std::string_view text);
// Days of the date's month (Gregorian leap years); 31 for a month outside
// 1-12, so that a date with an unknown month borrows a whole month.
int DaysInMonth(const DicomDate& date);
// "%03dY", "%03dM" or "%03dD" from the earlier to the later date; empty when
// either is invalid, the later one is before the earlier, or the age does not
// fit three digits.
std::string DicomAgeText(const DicomDate& later, const DicomDate& earlier);
