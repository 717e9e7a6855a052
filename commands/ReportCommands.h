#pragma once
// The commands on the report of the current study shown in a report panel:
// its state ("SetCurrentReportState"), the focus on one of its fields
// ("CurrentReportFocusTo"), a text format on the focused field
// ("CurrentReportSetTextFormat") and the caret to the field's start or end
// ("CurrentReportFieldJumpToBeginning", "CurrentReportFieldJumpToEnd"); and
// "SetPrefetchList", which keeps its place and argument but does nothing.
// Field and format names come from macros, shortcuts and partners: only the
// known ones reach the panel, and as data, never inside page script text.
// All of them return 0; without a report panel they do nothing.

#include <cstdint>
#include <string>
#include <string_view>

class ITQCom;

enum class EReportField { kNotes, kAddendum, kObservation, kImpression };

class IReportCommandServices {
public:
    virtual ~IReportCommandServices() = default;
    // Each acts on the report panel of the current study; false when there
    // is none.
    virtual bool SetCurrentReportState(int32_t state) = 0;
    virtual bool FocusCurrentReportField(EReportField field) = 0;
    // The name of the panel page's focused field; empty when none (or no panel).
    virtual std::string CurrentReportFocusedField() = 0;
    // The page's text command `format` on the field `field`.
    virtual bool RunCurrentReportTextCommand(const std::string& field, const std::string& format) = 0;
    virtual bool JumpInCurrentReportField(bool toEnd) = 0;
};

// Gives the commands their bodies over `services` (null takes them away;
// "SetPrefetchList" keeps its empty one).
void InstallReportCommands(ITQCom& registry, IReportCommandServices* services);

// The field a "CurrentReportFocusTo" name asks for, "Notes", "Addendum",
// "Observation" or "Impression" in any case; false for any other name.
bool ReadReportField(std::string_view name, EReportField& field);
// The text format a "CurrentReportSetTextFormat" name asks for, as the page
// names it ("Bold", "Italic", "Underline", given in any case); empty for any
// other name.
std::string ReadTextFormat(std::string_view name);

// The report frame's own commands: "ReportSpellCheck" ("Spell checker",
// 2000) checks the spelling of the current study's report page,
// "ReportSelectAll" (32962) selects the text of the page's focused field,
// "ReportPrint" (33061) prints the page through the print dialog and
// "ReportSendAndPrint" (33062) sends the report first. They are
// in the registry from the start (so menus and keys find them) and get
// their bodies from the report frame's side.
void RegisterReportFrameCommands(ITQCom& registry);

inline constexpr int32_t kCommandReportSpellCheck = 2000;
inline constexpr int32_t kCommandReportSelectAll = 32962;
inline constexpr int32_t kCommandReportPrint = 33061;
inline constexpr int32_t kCommandReportSendAndPrint = 33062;
inline constexpr int32_t kReportFrameCommandIds[] = {kCommandReportSpellCheck, kCommandReportSelectAll,
                                                     kCommandReportPrint, kCommandReportSendAndPrint};

// The items of the "Report fields" menu and toolbar: the status levels, the
// focus on a field, the text formats (each a one-step command over the
// report commands with its argument) and the caret to a field's start or end.
struct SReportFieldItem {
    int32_t id;
    const char* name;      // the one-step command's name
    const char* base;      // the report command it runs
    int32_t value;         // its int argument (the status), or
    const char* text;      // its text argument (a field or a format)
};
inline constexpr SReportFieldItem kReportFieldItems[] = {
    {2001, "ReportStatusRead", "SetCurrentReportState", 50, nullptr},
    {2002, "ReportStatusDictated", "SetCurrentReportState", 60, nullptr},
    {2003, "ReportStatusPreliminary", "SetCurrentReportState", 80, nullptr},
    {2004, "ReportStatusFinal", "SetCurrentReportState", 100, nullptr},
    {2005, "ReportFocusObservation", "CurrentReportFocusTo", 0, "Observation"},
    {2006, "ReportFocusImpression", "CurrentReportFocusTo", 0, "Impression"},
    {2007, "ReportFocusNotes", "CurrentReportFocusTo", 0, "Notes"},
    {2008, "ReportFocusAddendum", "CurrentReportFocusTo", 0, "Addendum"},
    {2009, "ReportTextBold", "CurrentReportSetTextFormat", 0, "Bold"},
    {2010, "ReportTextItalic", "CurrentReportSetTextFormat", 0, "Italic"},
    {2011, "ReportTextUnderline", "CurrentReportSetTextFormat", 0, "Underline"},
};
// The "Report fields" group of the default profile.
inline constexpr int32_t kReportFieldsGroup = 11108;

inline constexpr int32_t kCommandSetCurrentReportState = 1653, kCommandSetPrefetchList = 1654,
                         kCommandCurrentReportFocusTo = 1655, kCommandCurrentReportSetTextFormat = 1656,
                         kCommandCurrentReportFieldJumpToBeginning = 1657,
                         kCommandCurrentReportFieldJumpToEnd = 1658;
