// A report reply from the archive: its figure id lines stripped, then read
// into a report. Whatever the text holds, the report stays within its caps,
// the strip leaves no id entry with a line break after it, and what the
// report then writes in line form it reads back to the same record.

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "dicom/QVReport.h"
#include "dicom/ReportUploadBody.h"

namespace {
void Check(bool ok) {
    if (!ok) __builtin_trap();
}

// The working dictation files a report makes go to a temporary folder of
// this run alone.
struct SPrivateTemp {
    SPrivateTemp() {
        char pattern[] = "/tmp/qv_report_fuzz_XXXXXX";
        if (::mkdtemp(pattern)) {
            folder = pattern;
            ::setenv("TMPDIR", pattern, 1);
        }
    }
    ~SPrivateTemp() {
        std::error_code error;
        if (!folder.empty()) std::filesystem::remove_all(folder, error);
    }
    std::string folder;
} g_temp;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    StripInternalIds(text);
    Check(text.size() <= size);
    const size_t id = text.find("internal_id");
    Check(id == std::string::npos || text.find("%0A", id) == std::string::npos);

    CQVReport report(nullptr);
    report.SetStudyUids("1.2.3", "");
    report.SetLockState(nullptr, "", 0);
    Check(report.ParseRecord(text, false, false));
    Check(!report.InterpretationList().empty());
    Check(report.InterpretationList().size() <= size_t(kMaxReportEntries) + 2);
    Check(report.ExternalReports().size() <= size_t(kMaxReportEntries));
    int previous = -1;
    for (const auto& item : report.InterpretationList()) {
        Check(item->number > previous);
        previous = item->number;
    }
    int status = 0, identity = 0;
    const std::string form = report.FormatRecord(ERecordForm::kForm, 0, status, identity);
    Check(form.find_first_of("\r\n ") == std::string::npos);
    // Two rounds reach the record's fixed point (a flat record comes back
    // with interpretations).
    std::string line = report.FormatRecord(ERecordForm::kLine, 0, status, identity);
    for (int round = 0; round < 2; ++round) {
        CQVReport again(nullptr);
        again.SetStudyUids("1.2.3", "");
        again.SetLockState(nullptr, "", 0);
        Check(again.ParseRecord(line, false, false));
        const std::string next = again.FormatRecord(ERecordForm::kLine, 0, status, identity);
        if (round == 1) Check(next == line);
        line = next;
    }
    (void)report.MergeInterpretationReply(text);
    (void)BuildReportUploadBody(report, false, &text);
    return 0;
}
