/*
 * Lets the upload tests compare a body with what went into it, byte for byte. ParseBody cuts the
 * body into headers and content, and ReadDicomBytes turns the content of a file part back into a
 * DICOM object.
 */
#pragma once
// Reading back what the uploads send: a multipart body split into its parts,
// and a DICOM file from bytes.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcistrmb.h>

#include "dicom/MultipartBody.h"

namespace multipart_test {

struct Part {
    std::map<std::string, std::string> headers;
    std::string content;
};

// Splits a body at its delimiters; false when the framing is broken.
inline bool ParseBody(const std::string& body, std::vector<Part>& parts, const std::string& boundary = kUploadBoundary) {
    const std::string delimiter = MultipartDelimiter(boundary);
    if (body.rfind(delimiter, 0) != 0) return false;
    size_t at = 0;
    for (;;) {
        at += delimiter.size();
        // The closing mark must be the very end of the body; with bytes after it the search below
        // finds no further delimiter and the result is false.
        if (body.compare(at, std::string::npos, "--\r\n") == 0) return true;
        const size_t next = body.find(delimiter, at);
        if (next == std::string::npos) return false;
        const std::string piece = body.substr(at, next - at);
        const size_t end = piece.find("\r\n\r\n");
        if (piece.rfind("\r\n", 0) != 0 || end == std::string::npos) return false;
        Part part;
        // Starts at 2 to skip the line break after the delimiter. For "\r\nA: b\r\n\r\nxy" end is
        // 6, the header is A with value b, and the content starts at 10. The break at end also
        // closes the last header, so stop is always found.
        for (size_t line = 2; line < end;) {
            const size_t stop = piece.find("\r\n", line);
            const std::string header = piece.substr(line, stop - line);
            const size_t colon = header.find(": ");
            if (colon == std::string::npos) return false;
            part.headers[header.substr(0, colon)] = header.substr(colon + 2);
            line = stop + 2;
        }
        part.content = piece.substr(end + 4);
        parts.push_back(part);
        at = next;
    }
}

inline std::unique_ptr<DcmFileFormat> ReadDicomBytes(const std::string& bytes) {
    DcmInputBufferStream stream;
    stream.setBuffer(bytes.data(), static_cast<offile_off_t>(bytes.size()));
    // Marks the buffer as complete; without it the parser may wait for more input instead of
    // finishing.
    stream.setEos();
    auto read = std::make_unique<DcmFileFormat>();
    read->transferInit();
    const OFCondition status = read->read(stream);
    read->transferEnd();
    // A failed read is reported but does not stop the function, so callers still get a non-null
    // object.
    EXPECT_TRUE(status.good()) << status.text();
    read->loadAllDataIntoMemory();
    return read;
}

}  // namespace multipart_test
