// The rights text of the signed-in user as its two words.

#include <gtest/gtest.h>

#include <string>

#include "server/RequestEngine.h"
#include "server/ServerConnection.h"
#include "server/UserRights.h"
#include "tests/server/ServerAppDouble.h"

// A letter sets its bit wherever it stands, so "xUyAzS" gives 0x1 for A, 0x2 for S and 0x10000 for
// U, together 0x10003. Digits 1 to 6 set bit "digit minus 1" of the second word: "16" gives 0x1 +
// 0x20 = 0x21. Below version 7100000 that word is 31 whatever digits the text holds. A lone "?"
// gives the same words at both versions, but beside a letter it adds nothing, so "?R" is just
// 0x100.
TEST(UserRights, LettersAndDigitsSetTheirBitsAndUnknownRightsAreTheReadersOwn) {
    struct SCase {
        const char* name;
        std::string text;
        int32_t version;
        // The expected letter word first, then the digit word.
        SUserRights rights;
    } cases[] = {
        {"unknown", "?", 7200000, {0x10F80, 31}},
        {"unknown, old server", "?", 7000000, {0x10F80, 31}},
        {"empty", "", 7100000, {0, 0}},
        {"empty, old server", "", 7099999, {0, 31}},
        {"A, S and U anywhere", "xUyAzS", 7100000, {0x10003, 0}},
        {"F alone: 0x20 has no letter", "F", 7100000, {0x40, 0}},
        {"every letter", "ASBQDFORTGPH@JKU", 7100000, {0x1FFDF, 0}},
        {"digits 1 and 6", "16", 7100000, {0, 0x21}},
        {"digits on an old server", "16", 7000000, {0, 31}},
        {"digits out of range and lower case", "0789rtu", 7100000, {0, 0}},
        {"a question mark among others", "?R", 7100000, {0x100, 0}},
        {"only the first 256 characters count", std::string(256, 'x') + "U1", 7100000, {0, 0}},
    };
    for (const SCase& c : cases) EXPECT_EQ(DecodeUserRights(c.text, c.version), c.rights) << c.name;
}

// The signed-in user's words are the connection's rights text decoded with
// the server version the connection knows.
TEST(UserRights, TheConnectionsTextGivesTheWordsWithItsServerVersion) {
    CServerAppDouble app;
    CRequestEngine engine(app);
    // The engine and the connection are built on the objects declared above them, so this order
    // also destroys the double last.
    CServerConnection connection(engine, app);
    EXPECT_EQ(ConnectionRights(connection), (SUserRights{0, 31})) << "nothing given, no version known";
    // R (0x100) and T (0x200) count at once; the digits have no effect until a version is known.
    connection.SetRights("RT16");
    EXPECT_EQ(ConnectionRights(connection), (SUserRights{0x300, 31})) << "no server version known yet";
    connection.SetServerVersionText("7.1.0.0");
    // The next expectation rests on the digits being read, so a version parsed too low stops the
    // test here.
    ASSERT_GE(connection.ServerVersion(), kRightsDigitsVersion);
    EXPECT_EQ(ConnectionRights(connection), (SUserRights{0x300, 0x21}));
    connection.SetRights("?");
    EXPECT_EQ(ConnectionRights(connection), (SUserRights{0x10F80, 31}));
    connection.SetRights("");
    EXPECT_EQ(ConnectionRights(connection), (SUserRights{0, 0}));
}

// A launch text's rights count only for the signed-in user, the names
// compared letter for letter.
TEST(UserRights, LaunchRightsApplyOnlyForTheSignedInUser) {
    struct SCase {
        const char* name;
        std::string signedIn, launchUser;
        bool applies;
    } cases[] = {
        {"same user", "reader", "reader", true},
        {"differs in letter case", "reader", "Reader", false},
        {"another user", "reader", "admin", false},
        {"launch text without a user", "reader", "", false},
        {"nobody signed in, a named user", "", "reader", false},
    };
    for (const SCase& c : cases) {
        CServerAppDouble app;
        CRequestEngine engine(app);
        CServerConnection connection(engine, app);
        connection.SetUserName(c.signedIn);
        // "A" is in place first, so a refused launch text shows as an unchanged 0x1, while an
        // accepted "SU" replaces it whole: 0x2 + 0x10000, without the 0x1.
        connection.SetRights("A");
        EXPECT_EQ(ApplyLaunchRights(connection, c.launchUser, "SU"), c.applies) << c.name;
        EXPECT_EQ(connection.Rights(), c.applies ? "SU" : "A") << c.name;
        EXPECT_EQ(ConnectionRights(connection).word, c.applies ? 0x10002u : 0x1u) << c.name;
    }
    // A text set to follow a server version is read by it until a text
    // without one comes.
    {
        CServerAppDouble app;
        CRequestEngine engine(app);
        CServerConnection connection(engine, app);
        // Nobody is signed in and the launch names nobody, so the two empty names match. Digits 2,
        // 4 and 5 give 0x2 + 0x8 + 0x10 = 26, although the connection itself has no version yet.
        ASSERT_TRUE(ApplyLaunchRights(connection, "", "U245", kRightsDigitsVersion));
        EXPECT_EQ(ConnectionRights(connection), (SUserRights{0x10000, 26}));
        ASSERT_TRUE(ApplyLaunchRights(connection, "", "U245"));
        EXPECT_EQ(ConnectionRights(connection), (SUserRights{0x10000, kAllExtraRights}));
        // The text is not set again: the words are worked out at each call, so a version that
        // arrives later changes how the stored text reads.
        connection.SetServerVersion(kRightsDigitsVersion);
        EXPECT_EQ(ConnectionRights(connection), (SUserRights{0x10000, 26}));
    }
    // A long text is cut where the decoding stops reading.
    CServerAppDouble app;
    CRequestEngine engine(app);
    CServerConnection connection(engine, app);
    ASSERT_TRUE(ApplyLaunchRights(connection, "", std::string(300, 'x')));
    EXPECT_EQ(connection.Rights().size(), kMaxRightsText);
}
