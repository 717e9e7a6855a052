#include "dicom/ReportUploadBody.h"

#include <cstring>

#include "dicom/MultipartBody.h"
#include "dicom/QVReport.h"
#include "platform/Folders.h"

namespace {

bool Written(CReportInterpretation& item) {
    return !(item.sopInstanceUid.empty() && item.IsContentEmpty() && item.IsNoteEmpty() && item.type != "REPORT");
}

}  // namespace

std::string BuildReportUploadBody(CQVReport& report, bool identityOnly, const std::string* pageContent) {
    const std::string delimiter = MultipartDelimiter(kUploadBoundary);
    std::string body;
    const auto text = [&](const std::string& name, const std::string& value) {
        AppendMultipartTextField(body, delimiter, name, value);
    };
    const auto file = [&](const std::string& name, const std::string& fileName, const std::string& value) {
        AppendMultipartFilePart(body, delimiter, name, fileName, "text/plain", value);
    };
    if (pageContent) text("reportformcontent", *pageContent);
    text("unlock", "false");
    text("study", report.StudyUid());
    if (!report.ProposedStudyUid().empty()) text("proposedstudy", report.ProposedStudyUid());
    text("status", report.StatusText());
    if (!identityOnly) {
        file("impression_html", "impression.htm", report.impressionHtml);
        report.impressionChecksum = TextDigest(report.impression);
        text("impression_checksum", report.impressionChecksum);
        file("impression", "impression.txt", report.impression);
    }
    if (!report.ResultSopUid().empty()) text("res_sopiuid", report.ResultSopUid());
    int n = 0;
    for (const auto& held : report.InterpretationList()) {
        CReportInterpretation& item = *held;
        if (!Written(item)) continue;
        const std::string p = "int" + std::to_string(n) + "_";
        if (!item.sopInstanceUid.empty()) text(p + "sopiuid", item.sopInstanceUid);
        if (item.state != "APPROVED" || item.justApproved) text(p + "statid", item.state);
        text(p + "typeid", item.type);
        report.SetSentChangedBits(0x40);
        if (!item.author.empty()) {
            text(p + "author", item.author);
            text(p + "recdate", item.recordDate);
            text(p + "rectime", item.recordTime);
            text(p + "override_recorded", "true");
        }
        if (!item.transcriber.empty()) text(p + "tscriber", item.transcriber);
        if (identityOnly) break;
        if (!item.birads.empty()) text(p + "birads", item.birads);
        text(p + "normality", item.normality);
        const std::string base = item.type == "REPORT" ? "observation." : "interpretation_" + std::to_string(n) + ".";
        file(p + "text_html", base + "htm", item.textHtml);
        item.textChecksum = TextDigest(item.text);
        text(p + "text_checksum", item.textChecksum);
        file(p + "text", base + "txt", item.text);
        item.note = item.noteHtml;
        file(p + "note", p + "note.txt", item.noteHtml);
        text(p + "figure", item.figureText);
        ++n;
    }
    if (!identityOnly) {
        n = 0;
        for (const auto& held : report.InterpretationList()) {
            CReportInterpretation& item = *held;
            if (!Written(item)) continue;
            const int number = n++;
            if ((item.sentBits & 0x10) == 0) continue;
            const std::optional<std::string> wave = report.ReadDictation(item.number);
            if (!wave) continue;
            const std::string p = "int" + std::to_string(number) + "_";
            if (!item.dictationUid.empty()) AppendMultipartTextField(body, delimiter, p + "dictuid", item.dictationUid);
            AppendMultipartFilePart(body, delimiter, p + "sound", "report_" + std::to_string(number) + ".wav",
                                    "audio/wav", *wave);
        }
    }
    AppendMultipartEnd(body, delimiter);
    return body;
}
