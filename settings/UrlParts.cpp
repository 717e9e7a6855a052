// URL parsing through Poco, kept apart from the other text helpers so that
// programs which only format and log text do not load Poco.

#include <Poco/Exception.h>
#include <Poco/URI.h>

#include <string>

#include "settings/TextHelpers.h"

bool ParseUrlSchemeHost(std::string_view url, UrlParts& parts) {
    if (url.empty()) {
        parts.scheme.clear();
        parts.host.clear();
        parts.port = 80;
        return false;
    }
    std::string scheme;
    if (url.rfind("http://", 0) == 0) scheme = "http";
    else if (url.rfind("https://", 0) == 0) scheme = "https";
    else if (url.rfind("file://", 0) == 0) scheme = "file";
    else return false;
    try {
        Poco::URI uri{std::string(url)};
        parts.scheme = scheme;
        parts.host = uri.getHost();
        parts.port = uri.getPort();
        return true;
    } catch (const Poco::Exception&) {
        return false;  // not a URL after all: the parts stay as they were
    }
}
