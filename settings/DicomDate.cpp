#include "settings/DicomDate.h"

#include <cstdio>
#include <tuple>

DicomDate ParseDicomDate(std::string_view text) {
    DicomDate date;
    if (text.size() != 8) return date;
    for (char c : text)
        if (c < '0' || c > '9') return date;
    auto number = [&](size_t from, size_t count) {
        int value = 0;
        for (size_t i = from; i < from + count; ++i) value = value * 10 + (text[i] - '0');
        return value;
    };
    date.year = number(0, 4);
    date.month = number(4, 2);
    date.day = number(6, 2);
    date.valid = date.month <= 12 && date.day <= 31;
    return date;
}

int DaysInMonth(const DicomDate& date) {
    static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (date.month < 1 || date.month > 12) return 31;
    if (date.month == 2) {
        bool leap = date.year % 4 == 0 && (date.year % 100 != 0 || date.year % 400 == 0);
        return leap ? 29 : 28;
    }
    return kDays[date.month - 1];
}

std::string DicomAgeText(const DicomDate& later, const DicomDate& earlier) {
    if (!later.valid || !earlier.valid) return {};
    if (std::tie(later.year, later.month, later.day) < std::tie(earlier.year, earlier.month, earlier.day)) return {};
    int years = later.year - earlier.year;
    int months = later.month - earlier.month;
    int days = later.day - earlier.day;
    if (months < 0 || (months == 0 && days < 0)) {
        months += 12;
        years -= 1;
    }
    if (days < 0) {
        months -= 1;
        days += DaysInMonth(earlier);  // borrowed from the earlier date's month
    }
    char text[16];
    if (years > 0) {
        if (years > 999) return {};
        std::snprintf(text, sizeof text, "%03dY", years);
    } else if (months > 0) {
        std::snprintf(text, sizeof text, "%03dM", months);
    } else {
        std::snprintf(text, sizeof text, "%03dD", days);
    }
    return text;
}
