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
    return HoldsMultipartBoundary(content, boundary);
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
    if (got < sizeof random) {
        std::random_device device;
        for (size_t i = got; i < sizeof random; ++i) random[i] = static_cast<unsigned char>(device());
    }
    for (size_t i = 0; boundary.size() < length; ++i) boundary += kDigits[random[i % sizeof random] % 62];
    return boundary;
}

bool HoldsMultipartBoundary(std::string_view bytes, std::string_view boundary) {
    const size_t m = boundary.size(), n = bytes.size();
    if (m == 0 || n < m) return false;
    // Short texts: the library's search, without a table to set up.
    if (n < 4096 || m > 255) return bytes.find(boundary) != std::string_view::npos;
    // Horspool's search in four lanes, each over a quarter of the places a
    // boundary may start: a lane's next place waits on the byte it reads,
    // and four lanes that do not wait on each other keep the processor busy
    // (a dictation's bytes were otherwise looked at slower than copied).
    const auto* b = reinterpret_cast<const unsigned char*>(boundary.data());
    const auto* d = reinterpret_cast<const unsigned char*>(bytes.data());
    unsigned char skip[256];
    std::memset(skip, int(m), sizeof skip);
    for (size_t i = 0; i + 1 < m; ++i) skip[b[i]] = static_cast<unsigned char>(m - 1 - i);
    const unsigned char last = b[m - 1];
    const size_t starts = n - m + 1;
    size_t p0 = 0, p1 = starts / 4, p2 = starts / 2, p3 = starts / 4 * 3;
    const size_t e0 = p1, e1 = p2, e2 = p3, e3 = starts;
    const auto at = [&](size_t p) { return d[p + m - 1] == last && std::memcmp(d + p, b, m - 1) == 0; };
    while (p0 < e0 && p1 < e1 && p2 < e2 && p3 < e3) {
        const unsigned char c0 = d[p0 + m - 1], c1 = d[p1 + m - 1], c2 = d[p2 + m - 1], c3 = d[p3 + m - 1];
        if ((c0 == last && at(p0)) || (c1 == last && at(p1)) || (c2 == last && at(p2)) || (c3 == last && at(p3)))
            return true;
        p0 += skip[c0], p1 += skip[c1], p2 += skip[c2], p3 += skip[c3];
    }
    // What is left of each lane, one at a time.
    const size_t ends[4] = {e0, e1, e2, e3};
    const size_t places[4] = {p0, p1, p2, p3};
    for (int k = 0; k < 4; ++k)
        for (size_t p = places[k]; p < ends[k]; p += skip[d[p + m - 1]])
            if (at(p)) return true;
    return false;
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
