#include "dicom/MultipartBody.h"

#include <sys/random.h>

#include <algorithm>
#include <cstdint>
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
    if (n < 4096 || m < 2 || m > 255) return bytes.find(boundary) != std::string_view::npos;
    // Every place a boundary may start, p, holds a sample s = k (m - 1)
    // with p <= s <= p + m - 2, so the byte pair at s and s + 1 is the
    // boundary's pair at s - p. The pairs at the samples are looked up in a
    // table of the boundary's m - 1 pairs (a few in 65,536 are), and only
    // where one is there is the boundary compared. The samples do not wait on
    // each other (the skips of a Horspool search do: each waits on the byte
    // it reads and then on its skip), so a dictation's bytes are looked at
    // about as fast as they are copied.
    const auto* b = reinterpret_cast<const unsigned char*>(boundary.data());
    const auto* d = reinterpret_cast<const unsigned char*>(bytes.data());
    const auto pairOf = [](const unsigned char* at) { return unsigned(at[0]) | unsigned(at[1]) << 8; };
    uint64_t pairs[65536 / 64] = {};
    for (size_t j = 0; j + 1 < m; ++j) pairs[pairOf(b + j) >> 6] |= uint64_t{1} << (pairOf(b + j) & 63);
    const size_t stride = m - 1;
    for (size_t s = 0; s + 1 < n; s += stride) {
        const unsigned pair = pairOf(d + s);
        if (((pairs[pair >> 6] >> (pair & 63)) & 1) == 0) [[likely]]
            continue;
        for (size_t j = 0; j + 1 < m; ++j)
            if (pairOf(b + j) == pair && s >= j && s - j + m <= n && std::memcmp(d + s - j, b, m) == 0) return true;
    }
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
