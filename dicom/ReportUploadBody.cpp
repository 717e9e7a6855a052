/*
 * Turns a report into the bytes of one multipart form body in three stages: collect the parts,
 * find a boundary, copy everything into one buffer. Many parts are only views into the report's
 * own strings, so the report must stay unchanged until the copying is done; values made on the way
 * are kept alive by the collector. Checksums, notes and the sent bit go into the report after the
 * last early return, so a failed build leaves it as it was. Two passes over the interpretations
 * number them by the same test, which ties a dictation to its texts.
 */
#include "dicom/ReportUploadBody.h"

#include <deque>
#include <memory>
#include <new>
#include <optional>
#include <string_view>
#include <vector>

#include "dicom/MultipartBody.h"
#include "dicom/QVReport.h"

namespace {

// An interpretation is skipped only when it has no UID, no content, no note and a type other than
// REPORT; a REPORT goes out even when empty. Both loops below rely on this test giving the same
// answer for an item, or their numbers would drift apart.
bool Written(CReportInterpretation& item) {
    return !(item.sopInstanceUid.empty() && item.IsContentEmpty() && item.IsNoteEmpty() && item.type != "REPORT");
}

// One form part: its headers after the delimiter line, and its data.
struct SPart {
    // Starts with the line break that ends the delimiter line and ends with the blank line before
    // the data.
    std::string head;
    // Not owned: whoever adds a part keeps its bytes alive and unchanged until the body is put
    // together.
    std::string_view data;
};

class CParts {
public:
    // Keeps its own copy of the value, so callers may pass temporaries, unlike the bytes given to
    // File.
    void Text(const std::string& name, std::string value) {
        Add("\r\nContent-Disposition: form-data; name=\"" + name + "\"\r\nContent-Type: text/plain\r\n\r\n",
            Keep(std::move(value)));
    }
    void File(const std::string& name, const std::string& fileName, const char* type, std::string_view bytes) {
        std::string head = "\r\nContent-Disposition: form-data; name=\"" + name + "\"";
        if (!fileName.empty()) head += "; filename=\"" + QuoteMultipartFileName(fileName) + "\"";
        head += std::string("\r\nContent-Type: ") + type + "\r\n\r\n";
        Add(std::move(head), bytes);
    }
    std::string_view Keep(std::string value) { return m_kept.emplace_back(std::move(value)); }
    std::string_view Keep(std::shared_ptr<const std::string> value) {
        return *m_shared.emplace_back(std::move(value));
    }
    const std::vector<SPart>& Parts() const { return m_parts; }

private:
    void Add(std::string head, std::string_view data) { m_parts.push_back({std::move(head), data}); }
    std::vector<SPart> m_parts;
    std::deque<std::string> m_kept;  // a deque: what was kept never moves
    // Growth moves the pointers, not the strings they share, so views into them stay valid.
    std::vector<std::shared_ptr<const std::string>> m_shared;
};

}  // namespace

SReportUploadBody BuildReportUploadBody(CQVReport& report, bool identityOnly, const std::string* pageContent,
                                        size_t limit) {
    SReportUploadBody out;
    CParts parts;
    // What the body writes into the report is written only once it is made.
    std::string impressionChecksum;
    struct SWrite {
        CReportInterpretation* item;
        std::string checksum;
    };
    std::vector<SWrite> writes;
    bool sentBit = false;

    if (pageContent) parts.Text("reportformcontent", *pageContent);
    parts.Text("unlock", "false");
    parts.Text("study", report.StudyUid());
    if (!report.ProposedStudyUid().empty()) parts.Text("proposedstudy", report.ProposedStudyUid());
    parts.Text("status", report.StatusText());
    if (!identityOnly) {
        parts.File("impression_html", "impression.htm", "text/plain", report.impressionHtml);
        impressionChecksum = TextDigest(report.impression);
        parts.Text("impression_checksum", impressionChecksum);
        parts.File("impression", "impression.txt", "text/plain", report.impression);
    }
    if (!report.ResultSopUid().empty()) parts.Text("res_sopiuid", report.ResultSopUid());
    const bool figures = report.SendsFigureTexts();
    int n = 0;
    for (const auto& held : report.InterpretationList()) {
        CReportInterpretation& item = *held;
        if (!Written(item)) continue;
        const std::string p = "int" + std::to_string(n) + "_";
        if (!item.sopInstanceUid.empty()) parts.Text(p + "sopiuid", item.sopInstanceUid);
        // APPROVED without justApproved leaves the state out; other states are sent each time.
        if (item.state != "APPROVED" || item.justApproved) parts.Text(p + "statid", item.state);
        parts.Text(p + "typeid", item.type);
        sentBit = true;
        if (!item.author.empty()) {
            parts.Text(p + "author", item.author);
            parts.Text(p + "recdate", item.recordDate);
            parts.Text(p + "rectime", item.recordTime);
            parts.Text(p + "override_recorded", "true");
        }
        if (!item.transcriber.empty()) parts.Text(p + "tscriber", item.transcriber);
        // Leaves after the first written interpretation, before any checksum is recorded, so
        // writes stays empty.
        if (identityOnly) break;
        if (!item.birads.empty()) parts.Text(p + "birads", item.birads);
        parts.Text(p + "normality", item.normality);
        // With n = 1 the files are interpretation_1.htm and interpretation_1.txt; a REPORT uses
        // observation.htm and observation.txt, without a number.
        const std::string base = item.type == "REPORT" ? "observation." : "interpretation_" + std::to_string(n) + ".";
        parts.File(p + "text_html", base + "htm", "text/plain", item.textHtml);
        writes.push_back({&item, TextDigest(item.text)});
        parts.Text(p + "text_checksum", writes.back().checksum);
        parts.File(p + "text", base + "txt", "text/plain", item.text);
        // The plain note becomes the working note.
        parts.File(p + "note", p + "note.txt", "text/plain", item.noteHtml);
        // A report-only station has no key images of its own to describe:
        // the record writer leaves the figure texts out there too.
        if (figures) parts.Text(p + "figure", report.GetKeyImageText(item.number));
        ++n;
    }
    if (!identityOnly) {
        n = 0;
        for (const auto& held : report.InterpretationList()) {
            CReportInterpretation& item = *held;
            if (!Written(item)) continue;
            // Counted before the dictation tests, so an item without sound still uses up its
            // number: if items 0 and 2 are written and only item 2 has a dictation, its parts
            // begin with int1_, as in the first loop.
            const int number = n++;
            if ((item.sentBits & 0x10) == 0) continue;
            // An upload's snapshot gives the bytes it read: copied once, into the body.
            std::shared_ptr<const std::string> wave = report.DictationBytes(item.number);
            if (!wave) continue;
            const std::string p = "int" + std::to_string(number) + "_";
            if (!item.dictationUid.empty()) parts.File(p + "dictuid", {}, "text/plain", parts.Keep(item.dictationUid));
            parts.File(p + "sound", "report_" + std::to_string(number) + ".wav", "audio/wav",
                       parts.Keep(std::move(wave)));
        }
    }

    // A boundary that no part holds; in the rare case one does, another.
    for (int attempt = 0; attempt < 16 && out.boundary.empty(); ++attempt) {
        std::string boundary = RandomMultipartBoundary();
        bool free = true;
        for (const SPart& part : parts.Parts())
            free = free && !HoldsMultipartBoundary(part.head, boundary) && !HoldsMultipartBoundary(part.data, boundary);
        if (free) out.boundary = std::move(boundary);
    }
    if (out.boundary.empty()) {
        out.error = "no boundary could be found that the report's parts do not hold";
        return out;
    }
    const std::string delimiter = MultipartDelimiter(out.boundary);
    // The closing delimiter plus two dashes, CR and LF. With a 40-byte delimiter and parts of 60 +
    // 100 and 50 + 10 bytes, the total is 44 + 200 + 100 = 344.
    size_t total = delimiter.size() + 4;
    for (const SPart& part : parts.Parts()) total += delimiter.size() + part.head.size() + part.data.size();
    if (total > limit) {
        out.error = "the report is too large to upload (" + std::to_string(total) + " bytes)";
        out.boundary.clear();
        return out;
    }
    try {
        // One buffer of the whole size: the parts are copied in once.
        out.bytes.reserve(total);
    } catch (const std::bad_alloc&) {
        out.error = "no memory for the report's upload (" + std::to_string(total) + " bytes)";
        out.boundary.clear();
        return out;
    }
    for (const SPart& part : parts.Parts()) {
        out.bytes += delimiter;
        out.bytes += part.head;
        out.bytes += part.data;
    }
    out.bytes += delimiter;
    out.bytes += "--\r\n";

    if (!identityOnly) report.impressionChecksum = impressionChecksum;
    // The list has not changed since the first loop, so the item pointers still hold.
    for (SWrite& w : writes) {
        w.item->textChecksum = w.checksum;
        w.item->note = w.item->noteHtml;
    }
    // Set for an identity-only body too, but not when no interpretation was written.
    if (sentBit) report.SetSentChangedBits(0x40);
    return out;
}
