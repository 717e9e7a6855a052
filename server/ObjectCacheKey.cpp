#include "server/ObjectCacheKey.h"

#include <Poco/Exception.h>
#include <Poco/Net/DNS.h>
#include <Poco/Net/HostEntry.h>

#include <cctype>
#include <vector>

namespace {

constexpr const char* kDroppedParameters[] = {"ParentSession", "bCompr", "sCompr",        "bAuto", "cOpener",
                                              "Append",        "ViewSessionID", "cKey", "bThumb"};

std::string FirstIPv4(const std::string& host) {
    try {
        const Poco::Net::HostEntry entry = Poco::Net::DNS::hostByName(host);
        for (const auto& address : entry.addresses())
            if (address.family() == Poco::Net::IPAddress::IPv4) return address.toString();
    } catch (const Poco::Exception&) {
    }
    return host;
}

}  // namespace

std::string MakeObjectCacheKey(const std::string& address) {
    size_t at = 0;
    if (address.compare(0, 7, "http://") == 0) at = 7;
    else if (address.compare(0, 8, "https://") == 0) at = 8;
    else return address;
    size_t hostEnd = address.find_first_of(":/", at);
    if (hostEnd == std::string::npos) hostEnd = address.size();
    std::string host = address.substr(at, hostEnd - at);
    if (!host.empty() && std::isalpha(static_cast<unsigned char>(host[0]))) host = FirstIPv4(host);
    const size_t query = address.find('?', hostEnd);
    const std::string path = address.substr(hostEnd, query == std::string::npos ? std::string::npos : query - hostEnd);
    std::string key = "http://" + host + path;
    if (query == std::string::npos) return key;
    const std::string text = address.substr(query + 1);
    const bool dropImageCounts = text.find("&t=") != std::string::npos;
    std::vector<std::string> kept;
    size_t pos = 0;
    for (;;) {
        const size_t end = text.find('&', pos);
        const std::string parameter = text.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
        bool drop = false;
        for (const char* name : kDroppedParameters) drop = drop || parameter.compare(0, std::char_traits<char>::length(name), name) == 0;
        if (dropImageCounts && parameter.compare(0, 5, "nImgs") == 0) drop = true;
        if (!drop) kept.push_back(parameter);
        if (end == std::string::npos) break;
        pos = end + 1;
    }
    key += "?";
    for (size_t i = 0; i < kept.size(); ++i) key += (i ? "&" : "") + kept[i];
    return key;
}

bool SplitAtEndpoint(const std::string& address, std::string& serverBase, std::string& requestRest) {
    struct SEndpoint {
        const char* text;
        size_t skip;
    };
    static const SEndpoint kEndpoints[] = {{"/cases/kesto.jsp", 17}, {"/cases/kes.cgi", 15}, {"/cache/", 7}};
    size_t best = std::string::npos, skip = 0;
    for (const auto& endpoint : kEndpoints) {
        const size_t found = address.find(endpoint.text);
        if (found != std::string::npos && found < best) {
            best = found;
            skip = endpoint.skip;
        }
    }
    if (best == std::string::npos && address.compare(0, 7, "file://") == 0) {
        best = address.rfind('\\');
        skip = 1;
    }
    if (best == std::string::npos) return false;
    serverBase = address.substr(0, best);
    requestRest = best + skip <= address.size() ? address.substr(best + skip) : std::string();
    return true;
}

std::string RemoveQueryParameter(const std::string& address, const std::string& parameter) {
    const size_t query = address.find('?');
    if (query == std::string::npos) return address;
    std::string out = address.substr(0, query);
    const std::string text = address.substr(query + 1);
    size_t pos = 0;
    bool first = true;
    for (;;) {
        const size_t end = text.find('&', pos);
        const std::string item = text.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
        if (item != parameter && !item.empty()) {
            out += first ? "?" : "&";
            out += item;
            first = false;
        }
        if (end == std::string::npos) break;
        pos = end + 1;
    }
    return out;
}

std::string GetStudyParameter(const std::string& address) {
    const size_t query = address.find('?');
    if (query == std::string::npos) return {};
    size_t pos = query + 1;
    while (pos <= address.size()) {
        size_t end = address.find('&', pos);
        if (end == std::string::npos) end = address.size();
        if (address.compare(pos, 2, "f=") == 0) return address.substr(pos + 2, end - pos - 2);
        pos = end + 1;
    }
    return {};
}
