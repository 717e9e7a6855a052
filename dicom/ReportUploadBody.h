#pragma once
// The multipart body a report is uploaded with: the same information as its
// record text, as separate form parts (the report page's whole content, the
// rich and plain form of every text with its checksum, the figure texts of
// the key images (none on a report-only station), the dictations as WAV
// files). Each body has a boundary of its own, drawn at random and checked
// against every part, so that no part is ever left out for holding it.

#include <cstddef>
#include <string>

class CQVReport;

// The most a body may hold; a larger one is not sent (the dictations are
// capped far below this together).
constexpr size_t kMaxReportUploadBodySize = size_t{1} << 30;

struct SReportUploadBody {
    std::string bytes;
    // What the request declares in its Content-Type.
    std::string boundary;
    // Why no body was made (then `bytes` is empty and the report unchanged).
    std::string error;
    bool Ok() const { return error.empty(); }
};

// `pageContent`: the report page's whole form content (null in dictation
// mode, where it is not sent). Identity-only: only the identity and status
// of the first written interpretation, no texts and no dictations. Writes
// the checksums, the plain notes and bit 0x40 of the report, only when the
// body was made. `limit`: the largest body made.
SReportUploadBody BuildReportUploadBody(CQVReport& report, bool identityOnly, const std::string* pageContent,
                                        size_t limit = kMaxReportUploadBodySize);
