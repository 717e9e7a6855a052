#include "platform/web/WebViews.h"

namespace web {

namespace {

std::string Lower(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return text;
}

}  // namespace

std::string OriginOf(const std::string& url) {
    const size_t scheme = url.find("://");
    if (scheme == std::string::npos || scheme == 0) return {};
    const std::string name = Lower(url.substr(0, scheme));
    size_t end = url.find_first_of("/?#", scheme + 3);
    if (end == std::string::npos) end = url.size();
    std::string authority = url.substr(scheme + 3, end - scheme - 3);
    // user:password@ never counts towards the origin's host.
    if (const size_t at = authority.rfind('@'); at != std::string::npos) authority.erase(0, at + 1);
    if (authority.empty()) return {};
    std::string host = authority, port;
    const size_t close = authority.rfind(']');
    const size_t colon = authority.rfind(':');
    // A colon inside the brackets belongs to an IPv6 host: [::1] has no port, [::1]:8080 has one.
    if (colon != std::string::npos && (close == std::string::npos || colon > close)) {
        host = authority.substr(0, colon);
        port = authority.substr(colon + 1);
    }
    if (port.empty()) port = name == "https" ? "443" : name == "http" ? "80" : "";
    for (char c : port)
        if (c < '0' || c > '9') return {};
    return name + "://" + Lower(host) + (port.empty() ? "" : ":" + port);
}

}  // namespace web
