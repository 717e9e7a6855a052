// The Prefetch page's server text: read under the chosen scheme through the
// URL parser, and shown back without the scheme's own port.

#include <gtest/gtest.h>

#include "settingsui/PropPrefetch.h"

namespace {

using P = CPropPrefetch;

// A refused text must leave the host and the port as the caller had them, while an empty text is
// read and gives an empty host.
TEST(PropPrefetchRules, TheServerTextIsReadUnderItsScheme) {
    const struct {
        const char* scheme;
        const char* text;
        bool read;
        const char* host;
        uint16_t port;
    } cases[] = {
        {"http", "", true, "", 80},
        {"https", "", true, "", 80},  // no server: port 80 whatever the scheme
        {"http", "archive", true, "archive", 80},
        {"https", "archive", true, "archive", 443},
        {"https", "archive:8443", true, "archive", 8443},
        {"http", "10.0.0.7:81/ignored", true, "10.0.0.7", 81},
        {"http", "archive:99999", false, "kept", 1},
        {"http", "[::1", false, "kept", 1},
        {"http", ":80", false, "kept", 1},
    };
    for (const auto& c : cases) {
        // No readable case expects "kept" or 1, so finding them afterwards proves that a refused
        // text wrote neither output.
        std::string host = "kept";
        uint16_t port = 1;
        EXPECT_EQ(P::ParseServer(c.scheme, c.text, host, port), c.read) << c.scheme << " " << c.text;
        EXPECT_EQ(host, c.host) << c.text;
        EXPECT_EQ(port, c.port) << c.text;
    }
}

// The port is compared with the scheme's own: 443 is dropped under https but shown under http.
// Without a host the text is empty, whatever the port.
TEST(PropPrefetchRules, AServerShowsItsPortOnlyWhenItIsNotTheSchemes) {
    EXPECT_EQ(P::ServerText("https", "archive", 443), "archive");
    EXPECT_EQ(P::ServerText("https", "archive", 8443), "archive:8443");
    EXPECT_EQ(P::ServerText("http", "archive", 80), "archive");
    EXPECT_EQ(P::ServerText("http", "archive", 443), "archive:443");
    EXPECT_EQ(P::ServerText("http", "", 8080), "");
}

}  // namespace
