// A presentation state as the archive may deliver it, sent back up: read
// into a file holder, written to bytes and wrapped in the upload body. Any
// bytes must give a body whose framing holds (or no body), never a crash.

#include <cstdint>
#include <cstdlib>
#include <string>

#include <dcmtk/config/osconfig.h>
#include <dcmtk/oflog/oflog.h>

#include "dicom/DicomFileHolder.h"
#include "dicom/MultipartBody.h"
#include "dicom/PSData.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool quiet = [] {
        OFLog::configure(OFLogger::FATAL_LOG_LEVEL);
        return true;
    }();
    (void)quiet;
    auto* holder = new CDicomFileHolder();
    holder->InitFromBuffer(data, size);
    holder->Read();
    holder->SetKind(CDicomFileHolder::kStored);
    CPSData state(nullptr, holder);
    const bool hasFile = !state.ReadFileBytes().empty();
    const std::string body = state.BuildUploadBody();
    if (!body.empty()) {
        // Three fields, the file part when there is a file, the closing
        // delimiter: no value may add or end a part.
        const std::string delimiter = MultipartDelimiter(kUploadBoundary);
        size_t delimiters = 0;
        for (size_t at = body.find(delimiter); at != std::string::npos; at = body.find(delimiter, at + 1)) ++delimiters;
        if (delimiters != (hasFile ? 5u : 4u)) std::abort();
        if (body.compare(body.size() - delimiter.size() - 4, std::string::npos, delimiter + "--\r\n") != 0) std::abort();
    }
    state.MarkSent();
    return 0;
}
