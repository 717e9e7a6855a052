/*
 * Moves values between the input fields of a report page and a CQVReport, in both directions, with
 * the page reached through the IReportPageCalls interface. FillPageFromReport writes the record
 * into the page; TakePageValues and ReadPageIntoReport read it back, the first as a new baseline,
 * the second as an edit limited by a mask. All three walk the page's names through ForEachField
 * and turn a numbered name into an interpretation with FieldNumber and InterpretationOfField, so a
 * page's UID fields must be filled before its other numbered fields can find their interpretation.
 * Edits are detected by comparing the page's whole content with the report's baseline content.
 */
#include "reports/panels/PageFields.h"

#include <algorithm>
#include <array>

#include "dicom/QVReport.h"
#include "platform/CodePage.h"
#include "platform/web/PageBridge.h"
#include "settings/TextCase.h"

// The calls go straight to the bridge, which is held by reference and so must outlive this object.
int CBridgePageCalls::GetInputFieldCount() { return m_bridge.GetInputFieldCount(); }
std::string CBridgePageCalls::GetInputFieldName(int index) { return m_bridge.GetInputFieldName(index); }
std::string CBridgePageCalls::GetInputFieldContent(const std::string& field) { return m_bridge.GetInputFieldContent(field); }
std::string CBridgePageCalls::GetHtmlValue(const std::string& field) { return m_bridge.GetHtmlValue(field); }
void CBridgePageCalls::SetInputFieldContent(const std::string& field, const std::string& value) {
    m_bridge.SetFieldValue(field, value);
}
std::string CBridgePageCalls::GetAllContent() { return m_bridge.GetReportPageContent(); }
void CBridgePageCalls::SetInputValues(const std::string& values) { m_bridge.SetInputValues(values); }

namespace {

// Accepts every char value, bytes of UTF-8 text included, and does not depend on the locale;
// std::isspace would be undefined for most negative values.
bool IsBlank(char ch) { return ch == ' ' || ch == '\t' || ch == '\r' || ch == '\n' || ch == '\v' || ch == '\f'; }

// A signed decimal number from the text's leading digits (blanks skipped);
// no digits give 0. Clamped so that a long run of digits cannot overflow.
int LeadingNumber(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && IsBlank(text[i])) ++i;
    bool negative = false;
    // At most one sign is consumed, so "--5" stops at the second sign and gives 0.
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
    int64_t value = 0;
    // The cap is applied after each digit, so the product stays near 10^10 at most, well within
    // int64_t, and the result fits an int: "99999999999" gives 1000000000. The first character
    // that is no digit ends the number, so "12ab" gives 12.
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
        value = std::min<int64_t>(value * 10 + (text[i] - '0'), 1'000'000'000);
    return static_cast<int>(negative ? -value : value);
}

std::string Prefix(int number) { return "int" + std::to_string(number) + "_"; }

// Splits at the first underscore, so "int2_text_html" gives "text_html", which matches none of the
// suffix branches below; the rich form travels with its "text" field instead. The view points into
// the caller's string and must not outlive it.
std::string_view Suffix(std::string_view field) {
    const size_t underscore = field.find('_');
    return underscore == std::string_view::npos ? std::string_view() : field.substr(underscore + 1);
}

// The spellings PageFlagValue reads back as the same flag.
const char* FlagText(int flag) { return flag ? "true" : "false"; }

// The page's field names, each at most once and within the name cap.
template <class F>
int ForEachField(IReportPageCalls& page, F&& visit) {
    // The count is asked once, before the walk. A zero or negative count skips the loop and gives
    // 0.
    const int count = std::min(page.GetInputFieldCount(), kMaxPageFields);
    int examined = 0;
    for (int i = 0; i < count; ++i) {
        const std::string name = page.GetInputFieldName(i);
        // Names passed over by the next check are counted too, so the result is the number of
        // names asked for, not the number visited.
        ++examined;
        if (name.empty() || name.size() > kMaxPageFieldName) continue;
        visit(name);
    }
    return examined;
}

// The field's content when it fits the record's value cap.
bool ReadValue(IReportPageCalls& page, const std::string& field, std::string& value) {
    // The value is overwritten even when it is too long, so a caller may use it only after a true
    // result.
    value = page.GetInputFieldContent(field);
    return value.size() <= kMaxReportValueSize;
}

// The rich form of a text field. A plain field (a text area) has none: its
// text is what the upload carries, which sends the rich forms only.
bool ReadHtml(IReportPageCalls& page, const std::string& field, std::string& value) {
    value = page.GetHtmlValue(field);
    if (value.empty()) value = page.GetInputFieldContent(field);
    return value.size() <= kMaxReportValueSize;
}

// The level of a page status value: the highest of the six whose value does
// not exceed it.
int LevelOfStatusValue(int value) {
    int level = 0;
    // The loop does not stop at the first match: the last entry not above the value wins. A value
    // below all six leaves level 0.
    for (int i = 0; i < 6; ++i)
        if (kReportStatusValues[i] <= value) level = i;
    return level;
}

// A state name stands for one of the last four status values, hence the offset of 2; the first two
// levels exist for interpretation 0 alone. ReadStatus makes the opposite shift.
int StatusValueOfState(const std::string& state) { return kReportStatusValues[StateIndexFromName(state) + 2]; }

// Turns a status field into a level and records it only when it differs from the level the report
// holds, so reading an untouched page marks no status as changed.
void ReadStatus(IReportPageCalls& page, CQVReport& report, const std::string& field, int id) {
    std::string text;
    if (!ReadValue(page, field, text)) return;
    const int value = LeadingNumber(text);
    // Text without digits reads as 0 and takes the level of status value 0; a negative number is
    // level 0 outright.
    int level = value < 0 ? 0 : LevelOfStatusValue(value);
    // Interpretation 0 uses levels 0 to 5, the others 0 to 3. For another interpretation, page
    // level 4 becomes 2, and page levels 0 and 1 both become 0.
    if (id != 0) level = std::max(level - 2, 0);
    const int current = report.GetInterpretationLevel(id);
    if (current < 0 || level == current) return;
    CReportInterpretation* item = report.FindInterpretation(id, false);
    if (!item) return;
    // The top level is 5 for interpretation 0 and 3 for the others. Since equal levels have
    // already returned, this is reached only on the step up to it. The level held before is
    // remembered on the 0 to 3 scale: interpretation 0 going from 3 to 5 remembers 1, another
    // going from 1 to 3 also remembers 1.
    if (level == (id == 0 ? 5 : 3)) {
        item->justApproved = true;
        item->remembered = id == 0 ? std::max(current - 2, 0) : current;
    }
    // This follows the block above because the remembered level comes from the state before the
    // change.
    report.SetInterpretationState(level, id);
    report.MarkStatusChanged(id);
}

}  // namespace

bool PageFlagValue(std::string_view value) { return !EqualNoCase(value, "off") && !EqualNoCase(value, "false"); }

int FieldNumber(std::string_view field) {
    // The prefix is matched without case here, while Prefix builds it in lower case;
    // ReadPageIntoReport compares the two before it trusts a suffix.
    if (field.size() < 3 || !EqualNoCase(field.substr(0, 3), "int")) return -1;
    const size_t underscore = field.find('_');
    // At least one character must stand between "int" and the underscore. "int12_text" gives 12,
    // "int_text" gives -1 and "intx_text" gives 0.
    if (underscore == std::string_view::npos || underscore <= 3) return -1;
    return LeadingNumber(field.substr(3, underscore - 3));
}

int InterpretationOfField(IReportPageCalls& page, const CQVReport& report, int fieldNumber) {
    if (fieldNumber < 0) return -1;
    // The page is asked for the UID on each lookup, so a UID field changed during a walk affects
    // the numbered fields visited after it. The first interpretation with an equal UID wins.
    const std::string uid = page.GetInputFieldContent(Prefix(fieldNumber) + "sopiuid");
    for (const auto& item : report.InterpretationList())
        if (item->sopInstanceUid == uid) return item->number;
    return -1;
}

void FillPageFromReport(IReportPageCalls& page, const CQVReport* report) {
    // The flags of a new report when none is attached.
    const int normalityOw = report ? report->overwriteNormality : 0, noteOw = report ? report->overwriteNote : 1,
              textOw = report ? report->overwriteText : 1, impressionOw = report ? report->overwriteImpression : 1,
              statusOw = report ? report->overwriteStatus : 0;
    // Writes to the names the page lists; the two "_html" fields are written along with their
    // plain field, whether or not the page lists them.
    ForEachField(page, [&](const std::string& name) {
        const int number = FieldNumber(name);
        if (number < 0) {
            if (name == "report_note") {
                page.SetInputFieldContent(name, report ? report->studyNote : std::string());
            } else if (name == "impression") {
                page.SetInputFieldContent(name, report ? report->impression : std::string());
                page.SetInputFieldContent(name + "_html", report ? report->impressionHtml : std::string());
            } else if (name == "impression_ow") {
                page.SetInputFieldContent(name, FlagText(impressionOw));
            }
            return;
        }
        // Stays null without a report or when the page's UID matches no interpretation; the value
        // fields of that number are then emptied, while the overwrite flags are still written.
        const CReportInterpretation* item = nullptr;
        if (report) {
            const int id = InterpretationOfField(page, *report, number);
            for (const auto& entry : report->InterpretationList())
                if (id >= 0 && entry->number == id) item = entry.get();
        }
        const std::string_view suffix = Suffix(name);
        if (suffix == "sopiuid") {
            // With a match this writes back the UID that found it, so later fields of the same
            // number still resolve. Without one it clears a UID the report does not know.
            page.SetInputFieldContent(name, item ? item->sopInstanceUid : std::string());
        } else if (suffix == "normality") {
            page.SetInputFieldContent(name, item ? item->normality : std::string());
        } else if (suffix == "normality_ow") {
            page.SetInputFieldContent(name, FlagText(normalityOw));
        } else if (suffix == "statid") {
            page.SetInputFieldContent(name, item ? std::to_string(StatusValueOfState(item->state)) : std::string());
        } else if (suffix == "statid_ow") {
            page.SetInputFieldContent(name, FlagText(statusOw));
        } else if (suffix == "note") {
            page.SetInputFieldContent(name, item ? item->noteHtml : std::string());
        } else if (suffix == "note_ow") {
            page.SetInputFieldContent(name, FlagText(noteOw));
        } else if (suffix == "text") {
            page.SetInputFieldContent(name, item ? item->text : std::string());
            page.SetInputFieldContent(name + "_html", item ? item->textHtml : std::string());
        } else if (suffix == "text_ow") {
            page.SetInputFieldContent(name, FlagText(textOw));
        }
    });
}

// Assigns the record's members directly, where ReadPageIntoReport uses the report's Set functions
// for several of the same fields. It reads without a mask and ends by resetting the baseline.
void TakePageValues(IReportPageCalls& page, CQVReport& report) {
    ForEachField(page, [&](const std::string& name) {
        std::string value;
        const int number = FieldNumber(name);
        if (number < 0) {
            if (name == "report_note") {
                if (ReadValue(page, name, value)) report.studyNote = value;
            } else if (name == "impression") {
                std::string html;
                // Both forms are read before either is stored, so an oversized one leaves the old
                // pair together instead of mixing new plain text with old rich text.
                if (ReadValue(page, name, value) && ReadHtml(page, name, html)) {
                    report.impression = value;
                    report.impressionHtml = html;
                }
            } else if (name == "impression_ow") {
                if (ReadValue(page, name, value)) report.overwriteImpression = PageFlagValue(value);
            }
            return;
        }
        const int id = InterpretationOfField(page, report, number);
        CReportInterpretation* item = id >= 0 ? report.FindInterpretation(id, false) : nullptr;
        // A numbered field without an interpretation in the report is dropped, never added.
        if (!item) return;
        const std::string_view suffix = Suffix(name);
        if (suffix == "sopiuid") {
            if (ReadValue(page, name, value)) item->sopInstanceUid = value;
        } else if (suffix == "statid") {
            if (ReadValue(page, name, value)) item->state = StateFromStatus(LeadingNumber(value));
        } else if (suffix == "normality") {
            if (ReadValue(page, name, value)) item->normality = value;
        } else if (suffix == "note") {
            if (ReadValue(page, name, value)) item->noteHtml = value;
        } else if (suffix == "text") {
            std::string html;
            if (ReadValue(page, name, value) && ReadHtml(page, name, html)) {
                item->text = value;
                item->textHtml = html;
            }
        }
    });
    std::string content = page.GetAllContent();
    // Content over the cap is stored as empty in both members. They must be equal here, because
    // CapturePageContent takes a difference between them for an edit.
    if (content.size() > kMaxReportValueSize) content.clear();
    report.pageContent = content;
    report.baselineContent = content;
    // What the page held is now the report's; what was recorded beside the
    // page (status, dictation, key images) still has to go up.
    report.ClearSentChangedBits(0x1);
}

void CapturePageContent(IReportPageCalls& page, CQVReport& report) {
    std::string content = page.GetAllContent();
    // Content over the cap leaves the stored content and the changed bits as they were.
    if (content.size() > kMaxReportValueSize) return;
    report.pageContent = std::move(content);
    // A page unlike its baseline is a change not sent and not saved either:
    // the closing question lists only reports with unsaved changes.
    if (report.pageContent != report.baselineContent) report.SetChangedBits(0x1, 0x1);
}

int ReadPageIntoReport(IReportPageCalls& page, CQVReport& report, uint32_t mask, bool documentLoaded) {
    if (!documentLoaded) return 0;
    // The whole content is captured whatever the mask is, so an edit to a field outside the
    // requested groups still marks the page changed.
    CapturePageContent(page, report);
    // True when at least one of the nine low bits is set; author, transcriber, dates and normality
    // have no bit of their own.
    const bool anyGroup = (mask & kReadAnyGroup) != 0;
    return ForEachField(page, [&](const std::string& name) {
        const int number = FieldNumber(name);
        // Report-level names have no number and share id 0 with the main interpretation. A
        // numbered field whose UID is unknown gets -1 and is skipped.
        const int id = number < 0 ? 0 : InterpretationOfField(page, report, number);
        if (id < 0) return;
        CReportInterpretation* item = report.FindInterpretation(id, false);
        std::string value, html;
        // These names are handled before the null check on item, so the report-level values are
        // read even when the report has no interpretation 0.
        if (id == 0) {
            if (name == "int0_statid_ow") {
                if ((mask & kReadStatus) && ReadValue(page, name, value)) report.overwriteStatus = PageFlagValue(value);
            } else if (name == "report_note") {
                if ((mask & kReadStudyNote) && ReadValue(page, name, value)) report.SetStudyNote(value);
            } else if (name == "int0_normality_ow") {
                if (anyGroup && ReadValue(page, name, value)) report.overwriteNormality = PageFlagValue(value);
            } else if (name == "int0_text_ow") {
                if ((mask & kReadMainText) && ReadValue(page, name, value)) report.overwriteText = PageFlagValue(value);
            } else if (name == "impression") {
                // The impression is stored only if both forms fit the cap, as in TakePageValues.
                if ((mask & kReadImpression) && ReadHtml(page, name, html) && ReadValue(page, name, value)) {
                    report.SetImpressionHtml(html);
                    report.impression = value;
                }
            } else if (name == "impression_ow") {
                if ((mask & kReadImpression) && ReadValue(page, name, value))
                    report.overwriteImpression = PageFlagValue(value);
            } else if (name == "int0_note_ow") {
                if ((mask & kReadMainNote) && ReadValue(page, name, value)) report.overwriteNote = PageFlagValue(value);
            }
        }
        if (number < 0 || !item) return;
        const std::string prefix = Prefix(number);
        // "int00_text" parses as number 0, but its prefix is not "int0_"; cutting it by that
        // length would give a wrong suffix.
        if (name.compare(0, prefix.size(), prefix) != 0) return;  // "int00_..." and the like name no field of ours
        const std::string_view suffix = std::string_view(name).substr(prefix.size());
        using F = EInterpretationField;
        if (suffix == "statid") {
            if (mask & kReadStatus) ReadStatus(page, report, name, id);
        } else if (suffix == "author" || suffix == "tscriber" || suffix == "recdate" || suffix == "rectime" ||
                   suffix == "normality") {
            if (!anyGroup || !ReadValue(page, name, value)) return;
            const F field = suffix == "author"     ? F::kAuthor
                            : suffix == "tscriber" ? F::kTranscriber
                            : suffix == "recdate"  ? F::kRecordDate
                            : suffix == "rectime"  ? F::kRecordTime
                                                   : F::kNormality;
            report.SetInterpretationField(field, id, value);
        } else if (suffix == "text") {
            // The main text is read with either bit, the texts of other interpretations only with
            // kReadAllTexts. The notes below follow the same pattern.
            const bool wanted = (mask & kReadAllTexts) || (id == 0 && (mask & kReadMainText));
            if (wanted && ReadHtml(page, name, html) && ReadValue(page, name, value)) {
                item->textHtml = html;
                item->text = value;
            }
        } else if (suffix == "note") {
            const bool wanted = (mask & kReadAllNotes) || (id == 0 && (mask & kReadMainNote));
            if (wanted && ReadValue(page, name, value)) item->noteHtml = value;
        }
    });
}

void ApplyInputValues(IReportPageCalls& page, CQVReport& report, std::string_view values) {
    while (!values.empty() && IsBlank(values.front())) values.remove_prefix(1);
    while (!values.empty() && IsBlank(values.back())) values.remove_suffix(1);
    if (values.empty()) return;
    // The values go to the page first and are read back from it, so the report receives what the
    // page made of them. Because TakePageValues also resets the baseline, values applied this way
    // do not count as an edit of the page.
    page.SetInputValues(std::string(values));
    TakePageValues(page, report);
}

bool SelectAllApplies(int fieldTab, int shownTab, std::string_view text, int selectionStart, int selectionEnd) {
    if (fieldTab != shownTab || text.empty()) return false;
    std::u16string units;
    // Lengths in bytes and in UTF-16 units differ: "é" is two bytes but one unit, so a selection
    // from 0 to 1 covers it all. If the conversion fails the length is -1, which no end of 0 or
    // more equals, and select all still applies.
    const long long length = Utf8ToUtf16(text, units) ? static_cast<long long>(units.size()) : -1;
    return !(selectionStart == 0 && selectionEnd == length);
}
