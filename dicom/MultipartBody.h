#pragma once
// Pieces of the multipart form bodies that the viewer uploads: text fields
// and a file part, each opened by a delimiter line, and the closing
// delimiter. Bodies are byte strings (file parts may hold zero bytes).
#include <string>
#include <string_view>

// The boundary of every multipart body the viewer sends; the request engine
// declares the same in the request's header.
extern const char* const kUploadBoundary;

// A boundary of kUploadBoundary's length drawn at random for one body: the
// report upload takes a fresh one and checks it against every part.
std::string RandomMultipartBoundary();
// Whether the boundary occurs in the bytes.
bool HoldsMultipartBoundary(std::string_view bytes, std::string_view boundary);

// "\r\n--" followed by the boundary.
std::string MultipartDelimiter(std::string_view boundary);

// A part that carries `content` as text/plain. False (body unchanged) when
// the content holds the boundary, which would end the part early.
bool AppendMultipartTextField(std::string& body, std::string_view delimiter, std::string_view fieldName,
                              std::string_view content);

// A file part. The file name is quoted with every quote, backslash, percent
// sign and control character percent-encoded, so that no text of the file
// name can end the header line or the quoted string. False (body unchanged)
// when the bytes hold the boundary.
bool AppendMultipartFilePart(std::string& body, std::string_view delimiter, std::string_view fieldName,
                             std::string_view fileName, std::string_view contentType, std::string_view bytes);

// The closing delimiter: the delimiter and "--\r\n".
void AppendMultipartEnd(std::string& body, std::string_view delimiter);

// The body a DICOM object is uploaded with: the text fields cStudy,
// cModality and cSOP, the file part cFile when there are bytes, and the
// closing delimiter, all with kUploadBoundary. Empty when a value or the
// file holds the boundary (`why` says which).
std::string BuildDicomUploadBody(std::string_view studyKey, std::string_view modality, std::string_view uid,
                                 std::string_view fileName, std::string_view bytes, std::string* why);

// The file name as it goes between the quotes of a filename parameter.
std::string QuoteMultipartFileName(std::string_view fileName);
