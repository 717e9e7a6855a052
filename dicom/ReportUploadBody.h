#pragma once
// The multipart body a report is uploaded with: the same information as its
// record text, as separate form parts (the report page's whole content, the
// rich and plain form of every text with its checksum, the dictations as WAV
// files), with kUploadBoundary (dicom/MultipartBody.h). A part whose value
// holds the boundary is left out rather than let it end the body early.

#include <string>

class CQVReport;

// `pageContent`: the report page's whole form content (empty outside a
// page, or in dictation mode where it is not sent). Identity-only: only the
// identity and status of the first written interpretation, no texts and no
// dictations. Writes the checksums, the plain notes and bit 0x40 of the report.
std::string BuildReportUploadBody(CQVReport& report, bool identityOnly, const std::string* pageContent);
