// The user's profile against the fixture archive: the download reports
// exactly one outcome whatever the archive answers, and the upload posts the
// text and user form-encoded, tells a refusal once and signs in again when
// the session was lost on the way.

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <string>

#include "server/ProfileExchange.h"
#include "server/UploadTask.h"
#include "tests/server/FixtureSessionTest.h"

namespace {

using namespace std::chrono_literals;

class CProfileSinkDouble final : public IProfileDownloadSink {
public:
    void ProfileDownloaded(CRefPtr<CQVProfile> profile) override {
        {
            std::lock_guard lock(mutex);
            text = profile ? profile->Text() : std::string();
            downloaded = true;
        }
        outcomes.Add();
    }
    void ProfileDownloadFailed() override { outcomes.Add(); }

    std::mutex mutex;
    std::string text;
    bool downloaded = false;
    CSignalCount outcomes;
};

class ProfileExchangeTest : public FixtureSessionTest {
protected:
    void SetUp() override { StartFixture(); }
    ~ProfileExchangeTest() override { host.StopSchedulers(); }

    // Starts a download and waits for its one outcome.
    CRefPtr<CQVProfile> Download(CProfileSinkDouble& sink) {
        const SServerAddress server = connection.Connected();
        CRefPtr<CQVProfile> profile(new CQVProfile);
        {
            CRefPtr<CProfilePump> pump(new CProfilePump(
                list, connection, *cache, ProfileDownloadAddress(server.scheme, server.host, server.port), profile,
                sink));
            pump->Start();
        }
        EXPECT_TRUE(sink.outcomes.WaitFor(1));
        return profile;
    }
    // Posts the profile on this thread, as the viewer does while it exits.
    void Upload(const CRefPtr<CQVProfile>& profile, const std::string& user) {
        const SServerAddress server = connection.Connected();
        CRefPtr<CSendProfilePump> pump(new CSendProfilePump(list, connection, profile, server.scheme, server.host,
                                                            server.port, connection.SessionId(), user));
        ASSERT_TRUE(pump->JoinList());
        CUploadTask task(CRefPtr<CUploadPump>(pump.Get()), connection);
        task.Run();
    }
};

TEST_F(ProfileExchangeTest, EveryDownloadEndsWithOneOutcome) {
    struct SCase {
        const char* stored;  // null: the archive holds none
        bool noRights;
        bool downloaded;
        const char* text;
    };
    const SCase cases[] = {
        {"<Settings><ShowTickMarks>1</ShowTickMarks></Settings>", false, true,
         "<Settings><ShowTickMarks>1</ShowTickMarks></Settings>"},
        // The archive's refusal is a reply: the viewer decides what "!" means.
        {nullptr, false, true, "!no profile stored"},
        {"", false, true, ""},
        {"<Settings/>", true, false, ""},
    };
    for (const SCase& test : cases) {
        SCOPED_TRACE(test.stored ? test.stored : "(none)");
        if (test.stored) {
            fixture->SetUserProfile(test.stored);
        } else {
            fixture->ForgetUserProfile();
        }
        fixture->SetNoRights(test.noRights);
        CProfileSinkDouble sink;
        CRefPtr<CQVProfile> profile = Download(sink);
        // The pump is gone: no second outcome comes.
        EXPECT_EQ(sink.outcomes.Count(), 1);
        EXPECT_EQ(sink.downloaded, test.downloaded);
        EXPECT_EQ(profile->Valid(), test.downloaded);
        EXPECT_EQ(profile->Text(), test.text);
        EXPECT_FALSE(profile->Uploaded());
    }
}

TEST_F(ProfileExchangeTest, UploadPostsTheTextAndUserFormEncoded) {
    // Form syntax, markup, line breaks and UTF-8 all arrive as they were.
    const std::string text =
        "<Settings>\n<Name>a&b=c+d %41 \xCE\xB1\xCE\xB2 \xE5\xB1\xB1\xE7\x94\xB0</Name>\r\n</Settings>";
    CRefPtr<CQVProfile> profile(new CQVProfile);
    profile->SetText(text);
    Upload(profile, "dr who");
    EXPECT_EQ(fixture->ProfileUploads(), 1u);
    EXPECT_EQ(fixture->UserProfile(), text);
    EXPECT_EQ(fixture->ProfileUploadUser(), "dr_who");
    EXPECT_TRUE(profile->Uploaded());
    EXPECT_TRUE(app.messages.empty());
    // A new text is not on the archive until it goes up.
    profile->SetText("<Settings/>");
    EXPECT_FALSE(profile->Uploaded());
}

TEST_F(ProfileExchangeTest, ARefusedUploadIsToldOnceAndStaysPending) {
    fixture->SetNoRights(true);
    CRefPtr<CQVProfile> profile(new CQVProfile);
    profile->SetText("<Settings/>");
    Upload(profile, "reader");
    ASSERT_EQ(app.messages.size(), 1u);
    EXPECT_EQ(app.messages[0], std::make_pair(std::string("Send profile"),
                                              std::string("You have no rights sending profile")));
    EXPECT_FALSE(profile->Uploaded());
    EXPECT_EQ(fixture->ProfileUploads(), 0u);
}

TEST_F(ProfileExchangeTest, ALostSessionSignsInAgainAndPostsOnceMore) {
    fixture->ExpireSessions();
    app.loginAnswers.push_back(Answer());
    const size_t dialogs = app.dialogs.size();
    CRefPtr<CQVProfile> profile(new CQVProfile);
    profile->SetText("<Settings><A>1</A></Settings>");
    Upload(profile, "reader");
    ASSERT_TRUE(fixture->WaitForProfileUploads(1, 60s));
    EXPECT_EQ(fixture->UserProfile(), "<Settings><A>1</A></Settings>");
    ASSERT_EQ(app.dialogs.size(), dialogs + 1);
    EXPECT_FALSE(app.dialogs.back().message.empty());
}

}  // namespace
