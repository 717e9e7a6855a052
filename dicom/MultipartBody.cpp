#include "dicom/MultipartBody.h"

#include <sys/random.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <random>

// Twelve digits, 31 letters, a question mark and twelve digits.
const char* const kUploadBoundary = "201712041523AbCdEfGhIjKlMnOpQrStUvWxYzAbCdE?052112041017";

namespace {

// The boundary is the delimiter without its leading "\r\n--".
bool HoldsBoundary(std::string_view content, std::string_view delimiter) {
    const std::string_view boundary = delimiter.size() > 4 ? delimiter.substr(4) : delimiter;
    if (boundary.empty() || content.size() < boundary.size()) return false;
    return std::search(content.begin(), content.end(),
                       std::boyer_moore_horspool_searcher(boundary.begin(), boundary.end())) != content.end();
}

}  // namespace

std::string RandomMultipartBoundary() {
    static constexpr char kDigits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    const size_t length = std::strlen(kUploadBoundary);
    std::string boundary = "qvstation-";
    unsigned char random[64];
    size_t got = 0;
    while (got < sizeof random) {
        const ssize_t n = getrandom(random + got, sizeof random - got, 0);
        if (n <= 0) break;
        got += size_t(n);
    }
    // getrandom does not fail for so few bytes once the pool is ready; a
    // failure still leaves the boundary checked against every part.
    std::random_device device;
    for (size_t i = got; i < sizeof random; ++i) random[i] = static_cast<unsigned char>(device());
    for (size_t i = 0; boundary.size() < length; ++i) boundary += kDigits[random[i % sizeof random] % 62];
    return boundary;
}

bool HoldsMultipartBoundary(std::string_view bytes, std::string_view boundary) {
    if (boundary.empty() || bytes.size() < boundary.size()) return false;
    return std::search(bytes.begin(), bytes.end(),
                       std::boyer_moore_horspool_searcher(boundary.begin(), boundary.end())) != bytes.end();
}

std::string MultipartDelimiter(std::string_view boundary) {
    std::string delimiter = "\r\n--";
    delimiter += boundary;
    return delimiter;
}

bool AppendMultipartTextField(std::string& body, std::string_view delimiter, std::string_view fieldName,
                              std::string_view content) {
    if (HoldsBoundary(content, delimiter)) return false;
    body += delimiter;
    body += "\r\nContent-Disposition: form-data; name=\"";
    body += fieldName;
    body += "\"\r\nContent-Type: text/plain\r\n\r\n";
    body += content;
    return true;
}

std::string QuoteMultipartFileName(std::string_view fileName) {
    std::string quoted;
    for (const char c : fileName) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F || c == '"' || c == '\\' || c == '%') {
            char escape[4];
            std::snprintf(escape, sizeof escape, "%%%02X", byte);
            quoted += escape;
        } else {
            quoted += c;
        }
    }
    return quoted;
}

bool AppendMultipartFilePart(std::string& body, std::string_view delimiter, std::string_view fieldName,
                             std::string_view fileName, std::string_view contentType, std::string_view bytes) {
    if (HoldsBoundary(bytes, delimiter)) return false;
    body += delimiter;
    body += "\r\nContent-Disposition: form-data; name=\"";
    body += fieldName;
    body += "\"; filename=\"";
    body += QuoteMultipartFileName(fileName);
    body += "\"\r\nContent-Type: ";
    body += contentType;
    body += "\r\n\r\n";
    body += bytes;
    return true;
}

void AppendMultipartEnd(std::string& body, std::string_view delimiter) {
    body += delimiter;
    body += "--\r\n";
}

std::string BuildDicomUploadBody(std::string_view studyKey, std::string_view modality, std::string_view uid,
                                 std::string_view fileName, std::string_view bytes, std::string* why) {
    const std::string delimiter = MultipartDelimiter(kUploadBoundary);
    std::string body;
    if (!AppendMultipartTextField(body, delimiter, "cStudy", studyKey) ||
        !AppendMultipartTextField(body, delimiter, "cModality", modality) ||
        !AppendMultipartTextField(body, delimiter, "cSOP", uid)) {
        if (why) *why = "a value holds the boundary";
        return {};
    }
    if (!bytes.empty() && !AppendMultipartFilePart(body, delimiter, "cFile", fileName, "application/dcm", bytes)) {
        if (why) *why = "the file holds the boundary";
        return {};
    }
    AppendMultipartEnd(body, delimiter);
    return body;
}
