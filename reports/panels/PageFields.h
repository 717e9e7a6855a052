#pragma once
// The exchange of values between the report page's named input fields and
// the report record. Report-level fields are "report_note", "impression",
// "impression_html" and "impression_ow"; an interpretation's fields are
// "int<N>_" followed by a suffix, where N is the page's own numbering: the
// interpretation it stands for is the one whose SOP instance UID the page's
// "int<N>_sopiuid" field holds, never N itself.
//
// The page is outside input: names longer than kMaxPageFieldName are passed
// over, a value longer than the record's value cap is not taken, a field
// never creates an interpretation the report lacks, and at most
// kMaxPageFields fields are looked at.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

class CQVReport;
namespace web {
class CJavaPanel;
}

inline constexpr size_t kMaxPageFieldName = 256;
inline constexpr int kMaxPageFields = 4096;

// Read masks of ReadPageIntoReport: the field groups it reads back.
enum EPageReadGroup : uint32_t {
    kReadStatus = 0x1,
    kReadStudyNote = 0x2,
    kReadMainText = 0x4,    // interpretation 0's text and its overwrite flag
    kReadImpression = 0x8,
    kReadMainNote = 0x10,   // interpretation 0's note and its overwrite flag
    kReadAllTexts = 0x20,   // every interpretation's text
    kReadAllNotes = 0x40,   // every interpretation's note
    kReadAnyGroup = 0x1FF,  // any of these reads the author, dates and normality
};

// The page functions the exchange calls. A page that is not ready answers
// 0 fields and empty texts, so nothing is exchanged.
class IReportPageCalls {
public:
    virtual ~IReportPageCalls() = default;
    virtual int GetInputFieldCount() = 0;
    virtual std::string GetInputFieldName(int index) = 0;
    virtual std::string GetInputFieldContent(const std::string& field) = 0;
    virtual std::string GetHtmlValue(const std::string& field) = 0;
    virtual void SetInputFieldContent(const std::string& field, const std::string& value) = 0;
    virtual std::string GetAllContent() = 0;
    virtual void SetInputValues(const std::string& values) = 0;
};

// The calls through a page bridge.
class CBridgePageCalls final : public IReportPageCalls {
public:
    explicit CBridgePageCalls(web::CJavaPanel& bridge) : m_bridge(bridge) {}
    int GetInputFieldCount() override;
    std::string GetInputFieldName(int index) override;
    std::string GetInputFieldContent(const std::string& field) override;
    std::string GetHtmlValue(const std::string& field) override;
    void SetInputFieldContent(const std::string& field, const std::string& value) override;
    std::string GetAllContent() override;
    void SetInputValues(const std::string& values) override;

private:
    web::CJavaPanel& m_bridge;
};

// The number N of an "int<N>_..." name (leading digits; none give 0), or -1
// for a name without that prefix.
int FieldNumber(std::string_view field);
// The interpretation the page's field number stands for, or -1.
int InterpretationOfField(IReportPageCalls& page, const CQVReport& report, int fieldNumber);

// Report to page: every field the page has (a null report writes empty
// values and the default overwrite flags).
void FillPageFromReport(IReportPageCalls& page, const CQVReport* report);
// Page to report, every field; the page content becomes the baseline. Only
// the page-changed bit (0x1) of the changed-since-sent bits is cleared:
// key images, dictation and a status recorded before the page loaded still
// wait for their upload.
void TakePageValues(IReportPageCalls& page, CQVReport& report);
// Page to report for the groups of `mask`; runs only while a document is
// loaded (`documentLoaded`). Answers the number of fields looked at.
int ReadPageIntoReport(IReportPageCalls& page, CQVReport& report, uint32_t mask, bool documentLoaded);
// The page's whole content into the report; a content that differs from the
// baseline marks the page changed (bit 0x1).
void CapturePageContent(IReportPageCalls& page, CQVReport& report);
// A field-value text applied to the page (blanks trimmed; an empty one does
// nothing), then taken back into the report.
void ApplyInputValues(IReportPageCalls& page, CQVReport& report, std::string_view values);

// "false" or "off" (without case) are false; anything else, empty too, true.
bool PageFlagValue(std::string_view value);

// Select all applies to a page field: it lies on the tab shown (`fieldTab`
// equals `shownTab`) and holds text that is not already all selected. The
// page counts the selection in UTF-16 units of the text (UTF-8 here).
bool SelectAllApplies(int fieldTab, int shownTab, std::string_view text, int selectionStart, int selectionEnd);
