// The speech wrapper's callbacks as the viewer handles them: queued on the
// wrapper's thread, one per 41053 on the interface thread, oldest first.

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "app/frames/ReportPanels.h"
#include "app/shell/SpeechCommandLauncher.h"
#include "dicom/DcvStudy.h"
#include "settings/AppMessages.h"

namespace {

// The report page of the study in use.
struct SPage final : IReportPanel {
    std::string focused;
    int pasted = 0;
    HWND Window() const override { return nullptr; }
    CDcvStudy* Study() const override { return nullptr; }
    void SetCurrent(bool) override {}
    std::string ConvertReportText(const std::string& text) override { return text; }
    std::string FocusedFieldName() override { return focused; }
    void PostProcessPaste() override { ++pasted; }
    // The page's own speech: what it answers, and the calls it took.
    std::string initialized = "false", pageUser;
    bool scripts = true;
    std::vector<std::string> calls;
    // Logs the name before answering, so calls keeps the exact order of the launcher's questions.
    // Only isInitialized and getGSUserId set out; for another name it stays as the caller passed
    // it.
    bool CallPageScript(const std::string& name, std::string& out) override {
        if (!scripts) return false;
        calls.push_back(name);
        if (name == "isInitialized") out = initialized;
        if (name == "getGSUserId") out = pageUser;
        return true;
    }
    // Name and argument go into one entry, parted by a space, so a load and its user are checked
    // as one string in the same list as the plain calls.
    bool CallPageScriptWithText(const std::string& name, const std::string& text) override {
        if (!scripts) return false;
        calls.push_back(name + " " + text);
        return true;
    }
};

// Plays the viewer's side: it counts the posted messages instead of sending them and gives back
// whatever the test has set.
struct SHost final : ISpeechLauncherHost {
    // Atomic because the callbacks post from their own threads while the test thread reads it.
    // exitPosts can stay a plain int, as the threaded test sends no exit phrase.
    std::atomic<int> speechPosts{0};
    int exitPosts = 0;
    CDcvStudy* study = nullptr;
    bool reading = false;
    SPage* page = nullptr;
    // The last study a page was looked up for, recorded even when no page is returned.
    CDcvStudy* asked = nullptr;
    bool PostToMessageWindow(UINT message) override {
        if (message == appmsg::kSpeechCommand) ++speechPosts;
        if (message == appmsg::kExitViewer) ++exitPosts;
        return true;
    }
    CDcvStudy* ReportStudy() override { return study; }
    bool IsReadingReport() override { return reading; }
    IReportPanel* FindReportPanel(CDcvStudy* s) override {
        asked = s;
        return page;
    }
    bool closing = false, pageSpeech = false;
    std::string user;
    bool IsClosing() override { return closing; }
    bool PageSpeechUsable() override { return pageSpeech; }
    std::string PageSpeechUser() override { return user; }
};

TEST(SpeechCommandLauncher, OnlyTheExactLowerCasePhrasesCloseTheViewer) {
    struct SCase {
        const char16_t* text;
        int exits;
    };
    // The match is exact: a capital, a trailing word or a leading space is enough to keep the
    // viewer open. Even the empty text is queued and posted like the others.
    const SCase cases[] = {
        {u"exit viewer", 1},       {u"exit from viewer", 1}, {u"Exit viewer", 0},
        {u"exit viewer now", 0},   {u" exit viewer", 0},     {u"", 0},
    };
    for (const SCase& c : cases) {
        SHost host;
        CSpeechCommandLauncher launcher(host);
        const int code = 7;
        EXPECT_TRUE(launcher.OnSpeechCallback(&code, c.text));
        EXPECT_EQ(host.speechPosts.load(), 1);
        launcher.RunNextEntry();
        EXPECT_EQ(host.exitPosts, c.exits) << std::string(c.text, c.text + std::char_traits<char16_t>::length(c.text));
        EXPECT_EQ(launcher.QueuedEntries(), 0u);
    }
}

// The page's focused field gets its text worked over; without a study, while
// a report is read, without a panel or without a focused field, nothing
// reaches the page, and the entry is gone all the same.
TEST(SpeechCommandLauncher, ThePageOfTheReportInUseWorksOverThePastedText) {
    std::shared_ptr<CDcvStudy> study = CDcvStudy::Create(nullptr);
    struct SCase {
        const char* name;
        bool withStudy, reading, withPanel;
        const char* focused;
        int pasted;
    };
    const SCase cases[] = {
        {"focused field", true, false, true, "findings", 1},
        {"no focused field", true, false, true, "", 0},
        {"no study", false, false, true, "findings", 0},
        {"a report being read", true, true, true, "findings", 0},
        {"no panel", true, false, false, "findings", 0},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        SHost host;
        SPage page;
        page.focused = c.focused;
        host.study = c.withStudy ? study.get() : nullptr;
        host.reading = c.reading;
        host.page = c.withPanel ? &page : nullptr;
        CSpeechCommandLauncher launcher(host);
        const int code = 1;
        // The exit phrase is sent in every case, because its post shows that the entry was handled
        // even where the page's part stopped early.
        launcher.OnSpeechCallback(&code, u"exit viewer");
        launcher.RunNextEntry();
        EXPECT_EQ(page.pasted, c.pasted);
        EXPECT_EQ(host.exitPosts, 1) << "the exit check runs before the rest";
        EXPECT_EQ(launcher.QueuedEntries(), 0u) << "an entry that stopped early is not handled again";
        // Without a study, or while a report is read, the lookup is not checked. The case without
        // a panel is, since asked is set before the null page is returned.
        if (c.withStudy && !c.reading) {
            EXPECT_EQ(host.asked, study.get());
        }
        launcher.RunNextEntry();
        EXPECT_EQ(page.pasted, c.pasted) << "an empty queue does nothing";
    }
}

// Two wrapper threads call back while the interface thread handles: every
// callback posts once and every post handles exactly one entry.
TEST(SpeechCommandLauncher, CallbacksFromTwoThreadsAreHandledOnceEach) {
    SHost host;
    SPage page;
    page.focused = "impression";
    std::shared_ptr<CDcvStudy> study = CDcvStudy::Create(nullptr);
    host.study = study.get();
    host.page = &page;
    CSpeechCommandLauncher launcher(host);
    constexpr int kEach = 2000;
    auto send = [&](int base) {
        for (int i = 0; i < kEach; ++i) {
            // Codes run from 0 to 1999 in one thread and from 100000 to 101999 in the other, so no
            // two callbacks carry the same one.
            const int code = base + i;
            launcher.OnSpeechCallback(&code, u"text");
        }
    };
    std::thread a(send, 0), b(send, 100000);
    int handled = 0;
    // This thread plays the interface thread and handles one entry per counted post. The loop ends
    // after 2 * 2000 = 4000 entries, so it relies on the queue accepting every callback: a refused
    // one posts nothing, and the count would not be reached.
    while (handled < 2 * kEach) {
        if (handled < host.speechPosts.load()) {
            launcher.RunNextEntry();
            ++handled;
        } else {
            std::this_thread::yield();
        }
    }
    // Both threads use the launcher by reference, so they are joined before the locals go out of
    // scope; destroying a std::thread that is still joinable would end the program.
    a.join();
    b.join();
    EXPECT_EQ(host.speechPosts.load(), 2 * kEach);
    EXPECT_EQ(page.pasted, 2 * kEach);
    EXPECT_EQ(launcher.QueuedEntries(), 0u);
}

// A wrapper that floods the viewer while nothing handles its entries: the
// callbacks past the limit are refused and post nothing, so every post
// still finds its entry.
TEST(SpeechCommandLauncher, AFullQueueRefusesAndEveryPostFindsItsEntry) {
    SHost host;
    CSpeechCommandLauncher launcher(host);
    const int code = 2;
    // Ten characters over the limit for one entry. Sent first, it must be accepted all the same: a
    // full queue is a reason to refuse, a long text is not.
    const std::u16string longText(CSpeechCommandLauncher::kMaxEntryText + 10, u'x');
    for (size_t i = 0; i < CSpeechCommandLauncher::kMaxQueuedEntries; ++i)
        ASSERT_TRUE(launcher.OnSpeechCallback(&code, i == 0 ? longText : u"t"));
    EXPECT_FALSE(launcher.OnSpeechCallback(&code, u"one too many"));
    EXPECT_EQ(host.speechPosts.load(), static_cast<int>(CSpeechCommandLauncher::kMaxQueuedEntries));
    EXPECT_EQ(launcher.QueuedEntries(), CSpeechCommandLauncher::kMaxQueuedEntries);
    for (int i = 0; i < host.speechPosts.load(); ++i) launcher.RunNextEntry();
    EXPECT_EQ(launcher.QueuedEntries(), 0u);
    EXPECT_TRUE(launcher.OnSpeechCallback(nullptr, u"")) << "room again; a missing code counts as 0";
}

TEST(SpeechCommandLauncher, TheRequestBlocksCarryTheirFieldsAndMarker) {
    const auto kind = CSpeechCommandLauncher::MakeKindRequest(3, -9);
    int32_t fields[4];
    // Copies the block's 16 bytes out instead of casting the pointer, so the test reads plain
    // int32_t values whatever type the block has.
    std::memcpy(fields, kind.get(), sizeof fields);
    EXPECT_EQ(fields[0], 0);
    EXPECT_EQ(fields[1], 3);
    EXPECT_EQ(fields[2], -9);
    // The fourth field is the marker; the cast to uint32_t keeps the comparison from mixing signed
    // and unsigned.
    EXPECT_EQ(static_cast<uint32_t>(fields[3]), 0x40DEFECCu);
    const auto values = CSpeechCommandLauncher::MakeValuesRequest(1, 2, 3, 4);
    int32_t five[5];
    // Here 20 bytes are read and there is no marker: a leading 0, then the four values in argument
    // order.
    std::memcpy(five, values.get(), sizeof five);
    EXPECT_EQ(std::vector<int32_t>(five, five + 5), (std::vector<int32_t>{0, 1, 2, 3, 4}));
}

}  // namespace

namespace {

// After the local settings were applied: the report page's own speech is
// loaded for the user, switched to another one, or unloaded.
TEST(SpeechCommandLauncher, TheReportPagesOwnSpeechFollowsTheEngineAndItsUser) {
    // calls is the whole conversation in order. isInitialized comes first whenever the page is
    // used, and getGSUserId follows only if the answer is exactly "true" and the page's own speech
    // is wanted. With "True" the page counts as not loaded, so it is loaded again though the user
    // is the same.
    const struct {
        const char* name;
        bool pageSpeech;
        const char* user;
        const char* initialized;  // the page's answer to isInitialized
        const char* pageUser;     // and to getGSUserId
        bool closing, withStudy;
        std::vector<std::string> calls;
    } cases[] = {
        {"not loaded yet: loaded for the user", true, "drsmith", "false", "", false, true,
         {"isInitialized", "loadGlobalSpeech drsmith"}},
        {"loaded for another user: switched", true, "drsmith", "true", "drjones", false, true,
         {"isInitialized", "getGSUserId", "loadGlobalSpeech drsmith"}},
        {"loaded for the same user: left", true, "drsmith", "true", "drsmith", false, true,
         {"isInitialized", "getGSUserId"}},
        {"\"true\" only exactly", true, "drsmith", "True", "drsmith", false, true,
         {"isInitialized", "loadGlobalSpeech drsmith"}},
        {"no user name: nothing loaded", true, "", "false", "", false, true, {"isInitialized"}},
        {"another engine: unloaded", false, "drsmith", "true", "drsmith", false, true,
         {"isInitialized", "GS_deinitialize"}},
        {"another engine, not loaded: left", false, "drsmith", "false", "", false, true, {"isInitialized"}},
        {"closing: the page is left alone", true, "drsmith", "false", "", true, true, {}},
        {"no study: no page", true, "drsmith", "false", "", false, false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SPage page;
        page.initialized = c.initialized;
        page.pageUser = c.pageUser;
        SHost host;
        std::shared_ptr<CDcvStudy> study = CDcvStudy::Create(nullptr);
        host.study = c.withStudy ? study.get() : nullptr;
        // The page is on offer in each case, so an empty calls list shows that the launcher held
        // back, not that there was nothing to call.
        host.page = &page;
        host.closing = c.closing;
        host.pageSpeech = c.pageSpeech;
        host.user = c.user;
        CSpeechCommandLauncher launcher(host);
        launcher.ApplyGlobalSpeech();
        EXPECT_EQ(page.calls, c.calls);
        if (c.withStudy && !c.closing) {
            EXPECT_EQ(host.asked, study.get()) << "the report in use's page";
        }
    }
}

}  // namespace
