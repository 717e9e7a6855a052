#include "settings/DisplayFormats.h"

#include <algorithm>

#include "platform/MessageFormat.h"

namespace {
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string_view Trim(std::string_view text) {
    while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
    return text;
}

std::vector<std::string_view> Split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    size_t start = 0;
    for (;;) {
        size_t at = text.find(separator, start);
        if (at == std::string_view::npos) {
            parts.push_back(text.substr(start));
            return parts;
        }
        parts.push_back(text.substr(start, at - start));
        start = at + 1;
    }
}

bool AllDigits(std::string_view text) {
    for (char c : text)
        if (!IsDigit(c)) return false;
    return true;
}

// YYYYMMDD or YYYY.MM.DD: the year, month and day texts.
bool SplitDate(std::string_view value, std::string_view& year, std::string_view& month, std::string_view& day) {
    if (value.size() == 8 && AllDigits(value)) {
        year = value.substr(0, 4);
        month = value.substr(4, 2);
        day = value.substr(6, 2);
        return true;
    }
    if (value.size() == 10 && value[4] == '.' && value[7] == '.' && AllDigits(value.substr(0, 4)) &&
        AllDigits(value.substr(5, 2)) && AllDigits(value.substr(8, 2))) {
        year = value.substr(0, 4);
        month = value.substr(5, 2);
        day = value.substr(8, 2);
        return true;
    }
    return false;
}
}  // namespace

std::string UnescapeFormatText(std::string_view text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c != '\\' || i + 1 >= text.size()) {
            out += c;
            continue;
        }
        char next = text[++i];
        switch (next) {
            case '(': out += '['; break;
            case ')': out += ']'; break;
            case '+': out += '#'; break;
            case '-': out += '='; break;
            case 'a': out += '\a'; break;
            case 'b': out += '\b'; break;
            case 'f': out += '\f'; break;
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case 't': out += '\t'; break;
            case 'v': out += '\v'; break;
            default: out += next; break;
        }
    }
    return out;
}

std::string BuildDateTemplate(std::string_view dateFormat) {
    std::string out;
    for (char c : dateFormat) {
        switch (c) {
            case 'Y': out += "%1"; break;
            case 'y': out += "%2"; break;
            case 'm': out += "%3"; break;
            case 'M': out += "%4"; break;
            case 'd': out += "%5"; break;
            default: out += c; break;
        }
    }
    return out;
}

std::vector<SNameFormatEntry> BuildNameFormatList(std::string_view format) {
    std::vector<SNameFormatEntry> list;
    size_t pos = format.find('$');
    while (pos != std::string_view::npos && pos + 1 < format.size()) {
        const char digit = format[pos + 1];
        if (digit < '0' || digit > '4') {
            pos = format.find('$', pos + 1);
            continue;
        }
        SNameFormatEntry entry;
        entry.component = digit - '0';
        const size_t lineEnd = format.find('\n', pos);
        if (lineEnd != std::string_view::npos) {
            const size_t textEnd = std::min(format.find('\n', lineEnd + 1), format.size());
            entry.text = std::string(format.substr(lineEnd + 1, textEnd - lineEnd - 1));
            pos = textEnd;
        } else {
            pos = format.size();
        }
        list.push_back(std::move(entry));
        pos = format.find('$', pos);
    }
    return list;
}

CDisplayFormats CDisplayFormats::FromServerSettings(std::string_view listNameFormat, std::string_view dateFormat,
                                                    std::string_view timeFormat) {
    CDisplayFormats formats;
    formats.nameFormat = BuildNameFormatList(listNameFormat);
    if (!dateFormat.empty()) formats.dateTemplate = BuildDateTemplate(dateFormat);
    formats.timeFormat = std::string(timeFormat);
    return formats;
}

bool CDisplayFormats::operator==(const CDisplayFormats& other) const {
    if (nameFormat.size() != other.nameFormat.size() || dateTemplate != other.dateTemplate ||
        timeFormat != other.timeFormat)
        return false;
    for (size_t i = 0; i < nameFormat.size(); ++i)
        if (nameFormat[i].component != other.nameFormat[i].component || nameFormat[i].text != other.nameFormat[i].text)
            return false;
    return true;
}

CDisplayFormatsStore::CDisplayFormatsStore() : m_all(1), m_current(&m_all.front()) {}

void CDisplayFormatsStore::Set(CDisplayFormats formats) {
    std::lock_guard lock(m_lock);
    if (Current() == formats) return;
    m_all.push_back(std::move(formats));
    m_current.store(&m_all.back(), std::memory_order_release);
}

std::string MonthName(int month) {
    static const char* const kNames[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                           "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    if (month < 1 || month > 12) return "N/A";
    return kNames[month - 1];
}

std::optional<std::string> CDisplayFormats::FormatPersonName(std::string_view value) const {
    if (value.empty()) return std::nullopt;
    if (nameFormat.empty()) return std::string();
    std::string out;
    bool first = true;
    for (std::string_view one : Split(value, '\\')) {
        if (!first) out += '\\';
        first = false;
        std::vector<std::string_view> components = Split(one, '^');
        std::string formatted;
        for (const SNameFormatEntry& entry : nameFormat) {
            if (entry.component < 0 || static_cast<size_t>(entry.component) >= components.size() ||
                entry.component > 4)
                continue;
            std::string_view part = Trim(components[static_cast<size_t>(entry.component)]);
            if (part.empty()) continue;
            formatted.append(part);
            formatted += entry.text;
            formatted += ' ';
        }
        if (!formatted.empty()) formatted.pop_back();  // the last space gives way to the separator
        out += formatted;
    }
    return out;
}

std::string CDisplayFormats::FormatOneDate(std::string_view value) const {
    std::string_view year, month, day;
    if (!SplitDate(value, year, month, day)) return std::string(value);
    int monthNumber = (month[0] - '0') * 10 + (month[1] - '0');
    return FormatMessageTemplate(dateTemplate, {std::string(year), std::string(year.substr(2)), std::string(month),
                                                MonthName(monthNumber), std::string(day)});
}

std::optional<std::string> CDisplayFormats::FormatDicomDate(std::string_view value) const {
    if (value.empty()) return std::nullopt;
    std::string out;
    bool first = true;
    for (std::string_view one : Split(value, '\\')) {
        if (!first) out += '\\';
        first = false;
        out += FormatOneDate(one);
    }
    return out;
}

std::string CDisplayFormats::FormatOneTime(std::string_view value) const {
    const bool longForm = timeFormat == "hh:mm:ss";
    std::string out = longForm ? "00:00:00" : "00:00";
    static const size_t kPositions[6] = {0, 1, 3, 4, 6, 7};
    const size_t slots = longForm ? 6 : 4;
    size_t i = 0;
    size_t digits = 0;
    while (digits < slots && i < value.size()) {
        char c = value[i];
        if (IsDigit(c)) {
            out[kPositions[digits++]] = c;
            ++i;
        } else if (c == ':' && (i == 2 || i == 5)) {
            ++i;
        } else {
            break;
        }
    }
    if (digits != 2 && digits != 4 && digits != 6) return std::string(value);
    if (!longForm && digits == 4) {
        // The short form drops the seconds, with or without their colon.
        size_t at = i < value.size() && value[i] == ':' ? i + 1 : i;
        if (at + 1 < value.size() + 0 && IsDigit(value[at]) && IsDigit(value[at + 1])) i = at + 2;
    }
    if (i < value.size() && value[i] == '.') {
        ++i;
        for (int n = 0; n < 6 && i < value.size() && IsDigit(value[i]); ++n) ++i;
    }
    while (i < value.size() && IsBlank(value[i])) ++i;
    if (i != value.size()) return std::string(value);
    return out;
}

std::optional<std::string> CDisplayFormats::FormatDicomTime(std::string_view value) const {
    if (value.empty()) return std::nullopt;
    return FormatOneTime(value);
}

std::optional<std::string> CDisplayFormats::FormatDicomDateTime(std::string_view value) const {
    if (value.empty()) return std::nullopt;
    size_t digits = 0;
    while (digits < value.size() && IsDigit(value[digits])) ++digits;
    bool handled = digits == value.size() || (value[digits] == '.' && digits == 14) || value[digits] == '+' ||
                   value[digits] == '-';
    if (!handled) return std::string(value);
    if (digits == 4) return std::string(value.substr(0, 4));
    if (digits == 6) return FormatOneDate(std::string(value.substr(0, 6)) + "00");
    if (digits == 8) return FormatOneDate(value);
    if (digits > 8) return FormatOneDate(value.substr(0, 8)) + " " + FormatOneTime(value.substr(8));
    return std::string(value);
}

std::string MakeSortableStamp(std::string_view date, std::string_view time) {
    std::string stamp = "0000.00.00.00:00:00.000000";
    std::string_view year, month, day;
    if (SplitDate(date, year, month, day)) {
        stamp.replace(0, 4, year);
        stamp.replace(5, 2, month);
        stamp.replace(8, 2, day);
    } else if (!date.empty() && time.empty()) {
        return stamp.substr(0, 11);  // "0000.00.00."
    }
    if (time.empty()) return stamp;

    // Digit slots of HH:MM:SS.FFFFFF inside the stamp.
    static const size_t kSlots[12] = {11, 12, 14, 15, 17, 18, 20, 21, 22, 23, 24, 25};
    std::string filled = stamp;
    size_t i = 0;
    size_t digits = 0;
    bool fraction = false;
    while (i < time.size() && digits < 12) {
        char c = time[i];
        if (IsDigit(c) && (digits < 6 || fraction)) {
            filled[kSlots[digits++]] = c;
            ++i;
        } else if (c == ':' && (i == 2 || i == 5) && digits < 6) {
            ++i;
        } else if (c == '.' && digits == 6 && !fraction) {
            fraction = true;
            ++i;
        } else {
            break;
        }
    }
    while (i < time.size() && IsBlank(time[i])) ++i;
    bool valid = i == time.size() && (digits == 2 || digits == 4 || digits >= 6);
    return valid ? filled : stamp;
}
