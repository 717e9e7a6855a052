// The report commands hand the report panel of the current study only the
// known field and format names; without a panel nothing happens, and
// "SetPrefetchList" never does anything.

#include <gtest/gtest.h>

#include <string>

#include "commands/ReportCommands.h"
#include "tests/commands/CommandTestSupport.h"

using namespace Corvane;

namespace {

// Each override appends its text to `calls`, parted by "; ", so a test compares the kind, the
// arguments and the order of the calls in a single string.
struct CFakeReports final : IReportCommandServices {
    bool SetCurrentReportState(int32_t state) override { return Call("state " + std::to_string(state)); }
    bool FocusCurrentReportField(EReportField field) override {
        // Indexed by the numeric value of EReportField, so the order of these names must stay that
        // of the enum; otherwise a right focus call is recorded under another field's name.
        static const char* const names[] = {"notes", "addendum", "observation", "impression"};
        return Call(std::string("focus ") + names[static_cast<int>(field)]);
    }
    std::string CurrentReportFocusedField() override {
        // Recorded before the panel is looked at, so "focused?" also shows up without a panel; the
        // empty name returned then is what keeps the format call from following.
        Call("focused?");
        return panel ? focused : std::string();
    }
    bool RunCurrentReportTextCommand(const std::string& field, const std::string& format) override {
        return Call("format " + field + " " + format);
    }
    bool JumpInCurrentReportField(bool toEnd) override { return Call(toEnd ? "to end" : "to start"); }
    bool Call(const std::string& what) {
        if (!calls.empty()) calls += "; ";
        calls += what;
        // The bool overrides pass this on, so `panel` alone decides whether a call counts as
        // having reached a report panel.
        return panel;
    }
    bool panel = true;
    std::string focused = "impression";
    std::string calls;
};

struct CReportFixture : CRegistryFixture {
    CReportFixture() { InstallReportCommands(*registry, &reports); }
    // Runs before the member `reports` is destroyed, while the inherited registry still exists, so
    // the commands are detached from the fake before it goes away.
    ~CReportFixture() { InstallReportCommands(*registry, nullptr); }
    std::string Run(const char* name, ICommandData* data = nullptr) {
        // Cleared first, so the returned text holds the calls of this run only.
        reports.calls.clear();
        ICommand* command = registry->FindByName(name);
        EXPECT_NE(command, nullptr) << name;
        // A missing command gives -99, which fails the check against 0 instead of dereferencing
        // null.
        EXPECT_EQ(command ? command->Run(data) : -99, 0) << name;
        return reports.calls;
    }
    static ICommandData* Text(const char* text) { return new CCD_Data<std::string>(text); }
    CFakeReports reports;
};

TEST(ReportCommands, FocusToNamesOnlyTheFourFieldsInAnyCase) {
    // An empty `calls` means the name was refused before the panel was reached. Names must match
    // as a whole apart from case: "impression " with its trailing blank and the shortened "Note"
    // are both refused.
    const struct {
        const char* argument;
        const char* calls;
    } rows[] = {
        {"Impression", "focus impression"}, {"impression", "focus impression"}, {"IMPRESSION", "focus impression"},
        {"notes", "focus notes"},           {"Addendum", "focus addendum"},     {"oBsErVaTiOn", "focus observation"},
        {"", ""},                           {"Impressions", ""},                {"impression ", ""},
        {"int0_text", ""},                  {"Note", ""},
    };
    CReportFixture f;
    for (const auto& row : rows) EXPECT_EQ(f.Run("CurrentReportFocusTo", f.Text(row.argument)), row.calls) << row.argument;
    EXPECT_EQ(f.Run("CurrentReportFocusTo"), "") << "no argument record";
    // 3 is the index of "impression" in the fake's names, so a command that took the number for a
    // field would be seen here as a focus call.
    EXPECT_EQ(f.Run("CurrentReportFocusTo", new CCD_Data<int32_t>(3)), "") << "an argument of another kind";
}

TEST(ReportCommands, SetTextFormatRunsAKnownFormatOnTheFocusedField) {
    // The format is checked before the panel is asked for its field: "Strike" leaves no "focused?"
    // behind. A known format goes on in its own spelling ("italic" becomes "Italic"), while the
    // focused field's name is handed on unchanged. An empty field name ends the run after the
    // question.
    const struct {
        const char* format;
        const char* focused;
        const char* calls;
    } rows[] = {
        {"Bold", "impression", "focused?; format impression Bold"},
        {"italic", "int1_text", "focused?; format int1_text Italic"},
        {"UNDERLINE", "impression", "focused?; format impression Underline"},
        {"Bold", "", "focused?"},
        // Names outside the three never reach the page.
        {"Bold');alert(1);('", "impression", ""},
        {"Strike", "impression", ""},
        {"", "impression", ""},
    };
    CReportFixture f;
    for (const auto& row : rows) {
        f.reports.focused = row.focused;
        EXPECT_EQ(f.Run("CurrentReportSetTextFormat", f.Text(row.format)), row.calls) << row.format;
    }
}

TEST(ReportCommands, StateAndJumpsPassThroughAndNothingHappensWithoutAPanel) {
    CReportFixture f;
    EXPECT_EQ(f.Run("SetCurrentReportState", new CCD_Data<int32_t>(22)), "state 22");
    EXPECT_EQ(f.Run("SetCurrentReportState", new CCD_Data<int32_t>(-7)), "state -7") << "the panel checks the code";
    EXPECT_EQ(f.Run("SetCurrentReportState"), "");
    EXPECT_EQ(f.Run("CurrentReportFieldJumpToBeginning"), "to start");
    EXPECT_EQ(f.Run("CurrentReportFieldJumpToEnd"), "to end");
    // From here the fake reports no focused field and answers false.
    f.reports.panel = false;
    EXPECT_EQ(f.Run("CurrentReportSetTextFormat", f.Text("Bold")), "focused?") << "no panel: no field, no format";
    EXPECT_EQ(f.Run("SetPrefetchList", f.Text("Default")), "");
    EXPECT_TRUE(f.BuiltIn("SetPrefetchList")->HasBody());
}

TEST(ReportCommands, UninstalledTheyDoNothingAndSetPrefetchListKeepsItsBody) {
    CRegistryFixture f;
    CFakeReports reports;
    InstallReportCommands(*f.registry, &reports);
    // The second call with null takes the bodies away again; the loop then shows that the commands
    // stay registered and still return 0 when run.
    InstallReportCommands(*f.registry, nullptr);
    for (const char* name : {"SetCurrentReportState", "CurrentReportFocusTo", "CurrentReportSetTextFormat",
                             "CurrentReportFieldJumpToBeginning", "CurrentReportFieldJumpToEnd"}) {
        EXPECT_FALSE(f.BuiltIn(name)->HasBody()) << name;
        EXPECT_EQ(f.registry->FindByName(name)->Run(nullptr), 0) << name;
    }
    EXPECT_TRUE(f.BuiltIn("SetPrefetchList")->HasBody());
    EXPECT_EQ(f.registry->FindByName("SetPrefetchList")->Run(new CCD_Data<std::string>("x")), 0);
    EXPECT_TRUE(reports.calls.empty());
}

TEST(ReportCommands, FieldAndFormatNames) {
    // Zero is "notes" by the fake's table, so the later check for kAddendum shows that the reader
    // really wrote the field.
    EReportField field{};
    EXPECT_TRUE(ReadReportField("ADDENDUM", field));
    EXPECT_EQ(field, EReportField::kAddendum);
    // The trailing newline is not trimmed, so the whole text fails to match.
    EXPECT_FALSE(ReadReportField("Addendum\n", field));
    EXPECT_EQ(ReadTextFormat("bOLD"), "Bold");
    EXPECT_EQ(ReadTextFormat("Bol"), "");
}

}  // namespace
