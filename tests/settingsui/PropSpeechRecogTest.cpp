// The External reporting page's rules: what "Process upon" offers each kind
// of engine, the second column's texts, one speech engine kept processing
// studies, and the listen mode shown for a stored one.

#include <gtest/gtest.h>

#include "app/shell/CustomizeApply.h"
#include "settingsui/PropSpeechRecog.h"

namespace {

using R = CPropSpeechRecog;

TEST(PropSpeechRecogRules, SpeechEnginesAreNeverRunOnRecord) {
    for (int kind : {2, 3, 4}) EXPECT_EQ(R::ProcessUponCodes(kind), (std::vector<std::string>{"N", "O"})) << kind;
    for (int kind : {1, 5, 6, 9, -1}) EXPECT_EQ(R::ProcessUponCodes(kind), (std::vector<std::string>{"N", "O", "R"})) << kind;
    EXPECT_EQ(R::ProcessUponText("O"), "Open");
    EXPECT_EQ(R::ProcessUponText("R"), "Record");
    EXPECT_EQ(R::ProcessUponText("N"), "");
    EXPECT_EQ(R::ProcessUponText("X"), "");
}

TEST(PropSpeechRecogRules, OneSpeechEngineStaysProcessingAndOtherEnginesAreLeftAlone) {
    const std::vector<SCustomizeSpeechEngine> engines = {
        {"Dragon NaturallySpeaking", "", "", 2}, {"SpeechMagic", "", "", 3}, {"Fluency Direct", "", "", 4},
        {"XML Interface Speech Recognition", "", "", 1}};
    struct Case {
        std::vector<int> processing;  // rows on "Open"
        int current, kept;
        std::vector<int> after;
    } cases[] = {
        {{0, 2, 3}, 2, 2, {2, 3}},  // Fluency chosen while Dragon was on: Dragon goes back to "Never"
        {{0, 2, 3}, 3, 0, {0, 3}},  // the current row is no speech engine: the first stays
        {{1}, 0, 1, {1}},           // one alone is kept as it is
        {{3}, 3, -1, {3}},          // no speech engine
    };
    for (const Case& c : cases) {
        CSpeechEngineValues values;
        for (int row : c.processing) values.Set(engines[size_t(row)].name, "TR", "O");
        EXPECT_EQ(R::KeepOneActiveSpeechEngine(values, engines, c.current), c.kept) << c.current;
        std::vector<int> after;
        for (size_t i = 0; i < engines.size(); ++i)
            if (values.Get(engines[i].name, "TR") == "O") after.push_back(int(i));
        EXPECT_EQ(after, c.after) << c.current;
    }
}

TEST(PropSpeechRecogRules, AStoredListenModeOtherThanAlwaysShowsWhileDictating) {
    struct Case {
        int stored, row;
    } cases[] = {{1, 0}, {2, 1}, {0, 0}, {3, 0}, {-5, 0}};
    for (const Case& c : cases) EXPECT_EQ(R::ListenRowOf(c.stored), c.row) << c.stored;
}

}  // namespace
