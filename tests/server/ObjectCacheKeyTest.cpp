#include <gtest/gtest.h>

#include "server/ObjectCacheKey.h"

namespace {

TEST(ObjectCacheKey, SessionAndViewerParametersLeaveTheKey) {
    struct SCase {
        const char* address;
        const char* key;
    };
    const SCase cases[] = {
        {"https://localhost:8080/cases/x?a=1&bThumb=true&ViewSessionID=5&b=2", "http://127.0.0.1:8080/cases/x?a=1&b=2"},
        {"http://10.1.2.3/cases/kesto.jsp?f=1.2&bAuto=true&bThumb=true", "http://10.1.2.3/cases/kesto.jsp?f=1.2"},
        {"http://10.1.2.3/c?f=1&nImgs=4&t=9", "http://10.1.2.3/c?f=1&t=9"},
        {"http://10.1.2.3/c?f=1&nImgs=4", "http://10.1.2.3/c?f=1&nImgs=4"},  // without "&t=" the count stays
        {"http://10.1.2.3/cache/a/b", "http://10.1.2.3/cache/a/b"},
        {"file:///tmp/x.dcm", "file:///tmp/x.dcm"},
    };
    for (const auto& c : cases) EXPECT_EQ(MakeObjectCacheKey(c.address), c.key) << c.address;
}

TEST(ObjectCacheKey, EndpointSplitsTheAddress) {
    std::string base = "unchanged", rest = "unchanged";
    EXPECT_TRUE(SplitAtEndpoint("http://h:1/cases/kesto.jsp?f=1.2", base, rest));
    EXPECT_EQ(base, "http://h:1");
    EXPECT_EQ(rest, "f=1.2");
    EXPECT_TRUE(SplitAtEndpoint("http://h:1/x/cache/DICOM/CT/CT0001", base, rest));
    EXPECT_EQ(base, "http://h:1/x");
    EXPECT_EQ(rest, "DICOM/CT/CT0001");
    EXPECT_TRUE(SplitAtEndpoint("http://h/cases/kes.cgi?a", base, rest));
    EXPECT_EQ(rest, "a");
    base = rest = "unchanged";
    EXPECT_FALSE(SplitAtEndpoint("http://h/other", base, rest));
    EXPECT_EQ(base, "unchanged");
    EXPECT_TRUE(SplitAtEndpoint("http://h/cases/kesto.jsp", base, rest));  // nothing behind it
    EXPECT_EQ(rest, "");
}

TEST(ObjectCacheKey, PartModeLeavesARedirectedAddress) {
    EXPECT_EQ(RemoveQueryParameter("http://h/k?nPartMode=1&f=1&b=2", "nPartMode=1"), "http://h/k?f=1&b=2");
    EXPECT_EQ(RemoveQueryParameter("http://h/k?f=1&nPartMode=1", "nPartMode=1"), "http://h/k?f=1");
    EXPECT_EQ(RemoveQueryParameter("http://h/k?nPartMode=1", "nPartMode=1"), "http://h/k");
    EXPECT_EQ(RemoveQueryParameter("http://h/k", "nPartMode=1"), "http://h/k");
}

TEST(ObjectCacheKey, StudyParameterIsTheFirstFValueOfTheQuery) {
    struct SCase {
        const char* address;
        const char* study;
    };
    const SCase cases[] = {
        {"http://h/cases/kesto.jsp?f=1.2.3&nPartMode=1", "1.2.3"},
        {"http://h/cases/kesto.jsp?ViewSessionID=5&f=1.2.3", "1.2.3"},
        {"http://h/cases/kesto.jsp?ref=9&f=4.5", "4.5"},  // "ref=" is not "f="
        {"http://h/cases/kesto.jsp?f=", ""},
        {"http://h/cache/f=1.2.3", ""},                    // no query
        {"http://h/cases/kesto.jsp?a=1&f=7&f=8", "7"},
    };
    for (const auto& c : cases) EXPECT_EQ(GetStudyParameter(c.address), c.study) << c.address;
}

}  // namespace
