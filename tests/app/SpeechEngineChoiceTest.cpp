/*
 * Checks how a speech engine's name maps to a kind, which of its files are fetched, and how two
 * engine selections are brought to one listed entry. SampleList supplies four engines, and
 * CRecordingDownloader notes each request as text, so the tests compare plain string lists. The
 * selection test runs four cases in a row with fresh selections, but the first three share one
 * downloader.
 */
#include "app/settings/SpeechEngineChoice.h"

#include <gtest/gtest.h>

namespace {

struct CRecordingDownloader : ISpeechFileDownloader {
    void Download(const SSpeechEngineRecord& engine, const std::string& entry) override {
        files.push_back(engine.name + ":" + entry);
    }
    void StartDragonIfChosen(const SEngineSelection& speech) override { started.push_back(speech.name); }
    std::vector<std::string> files, started;
};

SSpeechEngineList SampleList() {
    SSpeechEngineList list;
    // Dragon mixes two real files with an empty and a disabled entry, while SpeechMagic pairs
    // "builtin" with a file name, so skipping a single entry and skipping a whole engine are both
    // exercised.
    list.engines = {{"None", 0, {"builtin"}, ""},
                    {"Dragon NaturallySpeaking", 3, {"dns.xml", "", "disabled", "dns2.xml"}, "Dragon text"},
                    {"SpeechMagic", 5, {"builtin", "sm.xml"}, "SM text"},
                    {"Fluency Direct", 7, {"fd.xml"}, ""}};
    list.received = true;
    return list;
}

TEST(SpeechEngineChoice, EngineKinds) {
    struct {
        const char* name;
        const char* kind;
    } cases[] = {{"DRAGON Medical", "dns"}, {"Fluency Direct", "fd"}, {"Philips SpeechMagic 7", "sm7"},
                 {"", "undefined"},         {"None", "none"},       {"dragon none", "none"},
                 {"PowerScribe 360", "powerscribe"}, {"engine.XML", "xml"}, {"VR2 engine", "vr2"},
                 {"dns", "dns"},            {"Other", "undefined"}};
    // Matching ignores case and finds the word inside a longer name. "dragon none" gives "none",
    // so that word has to win over "dragon".
    for (const auto& c : cases) EXPECT_EQ(GetSpeechEngineKind(c.name), c.kind) << c.name;
}

TEST(SpeechEngineChoice, DownloadsAndDefaultTexts) {
    const SSpeechEngineList list = SampleList();
    CRecordingDownloader downloader;
    DownloadSpeechEngineFiles(list, downloader);
    // Built-in engines download nothing; empty and disabled entries are no files.
    EXPECT_EQ(downloader.files, (std::vector<std::string>{"Dragon NaturallySpeaking:dns.xml",
                                                          "Dragon NaturallySpeaking:dns2.xml",
                                                          "Fluency Direct:fd.xml"}));
    EXPECT_EQ(GetSpeechEngineDefaultText(list, "SpeechMagic"), "SM text");
    // The lookup by name is case-sensitive, unlike the kinds above, and a miss gives an empty
    // text.
    EXPECT_EQ(GetSpeechEngineDefaultText(list, "speechmagic"), "");
}

TEST(SpeechEngineChoice, SelectionsAgreeOnAListedName) {
    const SSpeechEngineList list = SampleList();
    CRecordingDownloader downloader;
    SEngineSelection speech, external;
    // A missing external engine is taken from the list by its id.
    external.name = "Missing";
    external.id = 3;
    external.list = &list;
    // The speech selection starts empty. Id 3 leads to Dragon, and both selections come back with
    // that entry's name.
    FixSpeechEngineSelection(list, speech, external, downloader);
    EXPECT_EQ(speech.name, "Dragon NaturallySpeaking");
    EXPECT_EQ(speech.id, 3);
    EXPECT_EQ(external.name, "Dragon NaturallySpeaking");
    EXPECT_EQ(downloader.started, std::vector<std::string>{"Dragon NaturallySpeaking"});

    // The older spelling is one engine.
    SEngineSelection s2, e2;
    e2.name = "Dragon Naturally Speaking";
    FixSpeechEngineSelection(list, s2, e2, downloader);
    EXPECT_EQ(s2.id, 3);
    EXPECT_EQ(e2.name, "Dragon NaturallySpeaking");

    // An unknown engine stays unknown to the speech selection; the external
    // one keeps its name.
    SEngineSelection s3, e3;
    e3.name = "Gone Engine";
    e3.id = 99;
    FixSpeechEngineSelection(list, s3, e3, downloader);
    // Neither the name nor id 99 is in the list, so there is no entry to copy.
    EXPECT_FALSE(s3.IsValid());
    EXPECT_EQ(e3.name, "Gone Engine");

    // Nothing happens before the list arrived.
    SSpeechEngineList early = SampleList();
    early.received = false;
    // A recorder of its own, because the shared one already holds the Dragon start from the first
    // case.
    CRecordingDownloader quiet;
    SEngineSelection s4, e4;
    FixSpeechEngineSelection(early, s4, e4, quiet);
    EXPECT_TRUE(quiet.files.empty());
    EXPECT_TRUE(quiet.started.empty());
}

}  // namespace
