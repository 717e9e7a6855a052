#pragma once
// How the viewer shows person names (PN), dates (DA), times (TM) and
// date-times (DT), as the archive server prescribes in its profile, and the
// sortable stamp used to order studies and images.
//
// The application builds one CDisplayFormats from the server's settings when
// the profile is loaded; the formatting functions below only read it.

#include <atomic>
#include <deque>
#include <mutex>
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

// The name-format list of the server's list name format (escapes resolved):
// each "$" with a digit 0-4 starts an entry for that name component; the rest
// of its line is skipped and the whole next line is the entry's text.
std::vector<SNameFormatEntry> BuildNameFormatList(std::string_view format);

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

    // From the server profile's "Server/guiformat" values (the list name
    // format with its escapes resolved, UnescapeFormatText).
    static CDisplayFormats FromServerSettings(std::string_view listNameFormat, std::string_view dateFormat,
                                              std::string_view timeFormat);
    bool operator==(const CDisplayFormats& other) const;

private:
    std::string FormatOneDate(std::string_view value) const;
    std::string FormatOneTime(std::string_view value) const;
};

// YYYY.MM.DD.HH:MM:SS.FFFFFF from a DICOM date and time, for ordering.
std::string MakeSortableStamp(std::string_view date, std::string_view time);

// The formats in force. The user-interface thread replaces them when a
// profile is loaded while loader threads format with them; every set made
// stays alive (a profile is loaded a few times a session), so a reference a
// reader holds never dangles.
class CDisplayFormatsStore {
public:
    CDisplayFormatsStore();
    const CDisplayFormats& Current() const { return *m_current.load(std::memory_order_acquire); }
    // Nothing when the formats equal the current ones.
    void Set(CDisplayFormats formats);

private:
    std::mutex m_lock;
    std::deque<CDisplayFormats> m_all;
    std::atomic<const CDisplayFormats*> m_current;
};
