// A report page's fields come from a page script. Whatever names and values
// a page answers, the four transfers keep the report within its caps: no
// interpretation made by a field's name, no value over the record's cap.
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "dicom/QVReport.h"
#include "reports/panels/PageFields.h"

namespace {

// Lines "name=value"; the page's rich form of a field is its value twice.
class CFuzzPage final : public IReportPageCalls {
public:
    std::vector<std::string> names;
    std::map<std::string, std::string> values;
    std::string content;
    // Added to the reported count, so a caller that walks all indexes also asks for some past the
    // end of names and gets an empty name for them.
    int extra = 0;

    int GetInputFieldCount() override { return static_cast<int>(names.size()) + extra; }
    std::string GetInputFieldName(int index) override {
        return index >= 0 && size_t(index) < names.size() ? names[size_t(index)] : std::string();
    }
    std::string GetInputFieldContent(const std::string& field) override {
        const auto found = values.find(field);
        return found == values.end() ? std::string() : found->second;
    }
    std::string GetHtmlValue(const std::string& field) override {
        // The doubled value makes the rich form differ from the plain one whenever the field is
        // not empty, and twice as long.
        const std::string value = GetInputFieldContent(field);
        return value + value;
    }
    void SetInputFieldContent(const std::string& field, const std::string& value) override {
        // Once 4096 values are held, every write is dropped, even one to a field already there.
        // The lines parsed from the input go into the map directly and do not pass this limit.
        if (values.size() < 4096) values[field] = value;
    }
    std::string GetAllContent() override { return content; }
    void SetInputValues(const std::string&) override {}
};

// The count in parts is taken before the transfers, so a different count means that one of them
// added or removed an interpretation.
bool WithinCaps(const CQVReport& report, size_t parts) {
    if (report.InterpretationList().size() != parts) return false;
    for (const auto& item : report.InterpretationList())
        for (const std::string* text : {&item->text, &item->textHtml, &item->noteHtml, &item->normality,
                                        &item->author, &item->sopInstanceUid, &item->recordTime})
            if (text->size() > kMaxReportValueSize) return false;
    return report.studyNote.size() <= kMaxReportValueSize && report.impressionHtml.size() <= kMaxReportValueSize &&
           report.pageContent.size() <= kMaxReportValueSize;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2 || size > 64 * 1024) return 0;
    // The two bytes overlap in bits 4-7: 0x12 and 0x34 give 0x120 | 0x34 = 0x134. The mask stays
    // within 12 bits.
    const uint32_t mask = uint32_t(data[0]) << 4 | data[1];
    const std::string text(reinterpret_cast<const char*>(data + 2), size - 2);
    CFuzzPage page;
    page.extra = data[1] % 3;  // a page that counts more fields than it names
    size_t start = 0;
    // With <= an empty text, or one ending in a line break, still gives a last empty line: "a=1\n"
    // names "a" and "".
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(start, end - start);
        const size_t equals = line.find('=');
        const std::string name = line.substr(0, equals);
        // A repeated name is listed each time but keeps only its last value; a line without "=" is
        // listed with no value.
        page.names.push_back(name);
        if (equals != std::string::npos) page.values[name] = line.substr(equals + 1);
        start = end + 1;
    }
    page.content = text;

    CQVReport report(nullptr);
    if (!report.FindInterpretation(0, false)) report.AddDefaultInterpretation();
    report.FindInterpretation(1, true)->sopInstanceUid = "1.2.9";
    // Counted after both interpretations are set up, so that only the transfers can change it.
    const size_t parts = report.InterpretationList().size();

    TakePageValues(page, report);
    if (!WithinCaps(report, parts)) __builtin_trap();
    ReadPageIntoReport(page, report, mask, true);
    if (!WithinCaps(report, parts)) __builtin_trap();
    CapturePageContent(page, report);
    FillPageFromReport(page, &report);
    // Reads the page back as the fill left it, with a fixed mask, so this round does not depend on
    // the input's first two bytes.
    ReadPageIntoReport(page, report, 0x9FF, true);
    if (!WithinCaps(report, parts)) __builtin_trap();
    // The same text, now passed whole, meets a report that still holds the results of the earlier
    // transfers.
    ApplyInputValues(page, report, text);
    if (!WithinCaps(report, parts)) __builtin_trap();
    return 0;
}
