/*
 * Cuts the user's server text into scheme, host and port, and joins the three back into text.
 * ParsePrefetchServer works from left to right on a local server, which reaches `out` only after
 * host and port have passed their checks. FormatPrefetchServer always writes the port, so a
 * rewritten setting no longer depends on the scheme's default port.
 */
#include "app/settings/PrefetchServer.h"

bool ParsePrefetchServer(std::string_view text, SPrefetchServer& out, std::string& error) {
    SPrefetchServer server;
    std::string_view rest = text;
    // A scheme only when the first ":" is followed by "//".
    std::string_view scheme;
    if (const size_t colon = rest.find(':'); colon != std::string_view::npos && rest.substr(colon + 1, 2) == "//") {
        scheme = rest.substr(0, colon);
        rest.remove_prefix(colon + 3);
    }
    server.scheme = scheme == "https" ? "https" : "http";
    const size_t end = rest.find_first_of(":/");
    const std::string_view host = rest.substr(0, end);
    if (host.empty()) {
        error = "the prefetch server names no host";
        return false;
    }
    for (const char c : host) {
        if (static_cast<unsigned char>(c) <= ' ' || c == 0x7F || c == '@' || c == '?' || c == '#' || c == '\\') {
            error = "the prefetch server's host holds a character a host name cannot have";
            return false;
        }
    }
    server.host = std::string(host);
    // The port may follow ":" or "/": "pacs/8080/x" gives 8080, while "pacs/x" is refused because
    // "x" is no number.
    std::string_view port = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    port = port.substr(0, port.find('/'));
    if (port.empty()) {
        server.port = server.scheme == "https" ? 443 : 80;
    } else {
        long value = 0;
        for (const char c : port) {
            // The size test comes before the next digit is added, so a long run of digits cannot
            // overflow: "9999999" stops at its sixth digit, with 99999 already too large.
            if (c < '0' || c > '9' || value > 65535) {
                value = -1;
                break;
            }
            value = value * 10 + (c - '0');
        }
        if (value < 1 || value > 65535) {
            error = "the prefetch server's port must be a number from 1 to 65535";
            return false;
        }
        server.port = static_cast<int>(value);
    }
    out = std::move(server);
    return true;
}

std::string FormatPrefetchServer(const SPrefetchServer& server) {
    return server.scheme + "://" + server.host + ":" + std::to_string(server.port);
}
