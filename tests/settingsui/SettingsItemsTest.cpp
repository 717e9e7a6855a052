// The items of a settings page over a settings tree: the four states with
// their button values, the modality part of their paths and a modality
// switch that writes first, whole numbers, drop lists with source lists and
// defines, passwords stored protected, and the links of a page.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/CrashRecords.h"
#include "settings/DataProperty.h"
#include "settings/ListData.h"
#include "settings/LogWriter.h"
#include "settings/PropertyManager.h"
#include "settings/TextHelpers.h"
#include "settingsui/SettingsDefinition.h"
#include "settingsui/SettingsItems.h"
#include "settingsui/SettingsPage.h"

namespace {

std::string WideValue(CPropertyManager& tree, const std::string& path) {
    std::u16string wide;
    if (!tree.GetStringW(path, wide, false)) return "<none>";
    std::string out;
    WideToUtf8(wide, out);
    return out;
}

class SettingsItemsTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_folder = std::filesystem::temp_directory_path() /
                   ("qv_items_" + std::to_string(::getpid()) + "_" +
                    ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(m_folder);
        std::filesystem::create_directories(m_folder);
        for (const char* section : {"Settings", "Local"}) m_tree.Create(section, kPropSection);
        m_host.keyFile = m_folder / "secret.key";
        m_host.navigate = [this](const std::string& path, const SSettingPage* start) {
            navigations.push_back((start ? start->m_name + ":" : std::string("root:")) + path);
        };
        m_host.postReload = [this](const SSettingPage*) { ++rebuilds; };
        m_host.runScript = [this](const std::string& script) {
            scripts.push_back(script);
            // The update script fills the source, as the speech engines' command does.
            m_tree.SetStringW("Local/Engines", u";;-1;None;;;2;Dragon;Dragon/;;4;Fluency;Fluency/;", false);
        };
    }
    void TearDown() override {
        m_page.reset();
        std::filesystem::remove_all(m_folder);
    }

    // The page of the definition's first page, shown.
    CSettingsPage& Show(const std::string& definition) {
        m_root = ReadSettingsDefinition(definition, 8);
        m_page = std::make_unique<CSettingsPage>(m_tree, m_host);
        EXPECT_FALSE(m_root->m_children.empty());
        m_page->Show(*m_root->m_children.at(0));
        return *m_page;
    }
    template <class T>
    T& Item(size_t i) {
        auto* item = dynamic_cast<T*>(m_page->Items().at(i).get());
        EXPECT_NE(item, nullptr) << i;
        return *item;
    }
    int32_t Int(const std::string& path) {
        int32_t v = -999;
        m_tree.GetInt(path, v, false);
        return v;
    }

    CPropertyManager m_tree;
    CSettingsPage::SHost m_host;
    std::filesystem::path m_folder;
    std::unique_ptr<SSettingFolder> m_root;
    std::unique_ptr<CSettingsPage> m_page;
    std::vector<std::string> navigations, scripts;
    int rebuilds = 0;
};

const char* const kModalityPage = R"(<Settings><Page><Name>Image view</Name><Modality>Actual</Modality>
  <OnOff><Label>Orientation</Label><Property>Settings/ShowOrientInfo</Property></OnOff>
  <TextInput><Label>Name</Label><Property>Settings/PSName</Property></TextInput>
  <OnOff><Label>Nothing</Label><Property>Settings/Nowhere</Property></OnOff>
</Page></Settings>)";

TEST_F(SettingsItemsTest, TheFourStatesShowInTheButtonValues) {
    m_tree.SetInt("Settings/ShowOrientInfo", 1, true);
    m_tree.SetStringW("Settings/PSName", u"PS", true);
    Show(kModalityPage);
    auto& check = Item<CCheckSettingsItem>(0);
    EXPECT_EQ(check.GetPropertyPath(), "Settings/Modality/CT/ShowOrientInfo");
    // At default: the default button on, the inherit button greyed, the box greyed and checked.
    struct State {
        const char* name;
        int32_t defaultButton, inheritButton, check;
    };
    auto expect = [&](const State& s) {
        EXPECT_EQ(check.DefaultButton().Get(), s.defaultButton) << s.name;
        EXPECT_EQ(check.InheritButton().Get(), s.inheritButton) << s.name;
        EXPECT_EQ(check.CheckButton().Get(), s.check) << s.name;
    };
    // The CT path has no default of its own: the greyed inherit button shows "inherited" (-2).
    expect({"at default", 1, -2, ~1});
    check.OnCheck(0);
    EXPECT_FALSE(m_tree.HasUserValues("Settings/Modality/CT/ShowOrientInfo")) << "a click at default does nothing";
    // Released: the CT path holds nothing of its own, so it follows "Default".
    check.OnDefaultButton(0);
    expect({"inherited", 0, 1, ~1});
    EXPECT_TRUE(m_tree.IsMissing("Settings/Modality/CT/ShowOrientInfo", false));
    check.OnCheck(0);
    EXPECT_EQ(Int("Settings/Modality/CT/ShowOrientInfo"), 1) << "a click while inherited does nothing";
    // The own value, written at once.
    check.SetInherited(0);
    expect({"own value", 0, 0, 1});
    EXPECT_TRUE(m_tree.HasUserValues("Settings/Modality/CT/ShowOrientInfo"));
    EXPECT_FALSE(m_tree.IsMissing("Settings/Modality/CT/ShowOrientInfo", false));
    check.OnCheck(0);
    EXPECT_EQ(Int("Settings/Modality/CT/ShowOrientInfo"), 0);
    check.SetInherited(1);
    expect({"inherited again", 0, 1, ~1});
    EXPECT_EQ(Int("Settings/Modality/CT/ShowOrientInfo"), 1);
    // Back to the own value: the last own choice comes back.
    check.SetInherited(0);
    expect({"own again", 0, 0, 0});
    EXPECT_EQ(Int("Settings/Modality/CT/ShowOrientInfo"), 0);
    // The default button removes the own value.
    check.OnDefaultButton(1);
    EXPECT_FALSE(m_tree.HasUserValues("Settings/Modality/CT/ShowOrientInfo"));

    // No value anywhere: dead, and committing it writes nothing.
    auto& dead = Item<CCheckSettingsItem>(2);
    EXPECT_TRUE(dead.NoValue());
    EXPECT_EQ(dead.DefaultButton().Get(), -1);
    EXPECT_EQ(dead.InheritButton().Get(), -1);
    EXPECT_EQ(dead.CheckButton().Get(), -1);
    dead.OnDefaultButton(0);
    dead.OnCheck(1);
    m_page->RemoveAllItems(true);
    EXPECT_FALSE(m_tree.Exists("Settings/Nowhere"));
}

TEST_F(SettingsItemsTest, AModalitySwitchWritesUnderTheOldModalityFirst) {
    m_tree.SetInt("Settings/ShowOrientInfo", 1, true);
    m_tree.SetStringW("Settings/PSName", u"PS", true);
    Show(kModalityPage);
    auto& text = Item<CTextSettingsItem>(1);
    text.OnDefaultButton(0);
    text.SetInherited(0);
    text.OnText("typed on CT");
    EXPECT_EQ(WideValue(m_tree, "Settings/Modality/CT/PSName"), "PS") << "typing writes nothing yet";
    m_page->SetModality(30);
    EXPECT_EQ(WideValue(m_tree, "Settings/Modality/CT/PSName"), "typed on CT");
    EXPECT_EQ(text.GetPropertyPath(), "Settings/Modality/MR/PSName");
    EXPECT_EQ(text.TextValue().Get(), "PS") << "MR shows its own value";
    // "Default": the plain path, the inherit button greyed without state.
    m_page->SetModality(0);
    EXPECT_EQ(text.GetPropertyPath(), "Settings/PSName");
    EXPECT_EQ(text.InheritButton().Get(), -1);
    m_page->SetModality(46);
    EXPECT_EQ(text.GetPropertyPath(), "Settings/Modality/SC_DI/PSName");
}

TEST_F(SettingsItemsTest, WholeNumbersAreStoredRoundedAndNumbersWithinTheirBounds) {
    m_tree.SetInt("Settings/Count", 0, true);
    m_tree.SetFloat("Settings/Zoom", 1.0, true);
    Show("<Settings><Page><Name>P</Name>"
         "<NumericInt><Property>Settings/Count</Property><Min>0</Min><Max>100</Max></NumericInt>"
         "<Numeric><Property>Settings/Zoom</Property><Min>0.01</Min><Max>20</Max></Numeric></Page></Settings>");
    auto& count = Item<CNumericSettingsItem>(0);
    count.OnDefaultButton(0);
    struct Case {
        double control;
        int32_t stored;
    } cases[] = {{2.5, 3}, {2.4999, 2}, {59.5, 60}, {500, 100}};
    for (const Case& c : cases) {
        count.OnNumber(c.control);
        EXPECT_EQ(Int("Settings/Count"), c.stored) << c.control;
    }
    auto& zoom = Item<CNumericSettingsItem>(1);
    EXPECT_DOUBLE_EQ(zoom.Minimum(), 0.009999999776482582);
    zoom.OnDefaultButton(0);
    zoom.OnNumber(0.0);
    double stored = 0;
    ASSERT_TRUE(m_tree.GetFloat("Settings/Zoom", stored, false));
    EXPECT_DOUBLE_EQ(stored, zoom.Minimum());
    zoom.OnNumber(std::nan(""));
    ASSERT_TRUE(m_tree.GetFloat("Settings/Zoom", stored, false));
    EXPECT_DOUBLE_EQ(stored, zoom.Minimum()) << "not a number is not stored";
}

TEST_F(SettingsItemsTest, ADefineListCommitsTheOthersThenRetargetsTheirPaths) {
    m_tree.SetInt("Local/ActiveEngine", -1, true);
    for (const char* engine : {"", "Dragon/", "Fluency/"})
        m_tree.SetStringW(std::string("Local/") + engine + "Username", u"", true);
    m_tree.SetStringW("Local/Engines", u"", true);
    Show(R"(<Settings><Page><Name>Speech</Name>
      <DropList><Property>Local/ActiveEngine</Property><Source>Local/Engines</Source>
        <UpdateScript>UpdateSpeechRecogEngines();</UpdateScript><Define>EnginePath</Define></DropList>
      <TextInput><Property>Local/%EnginePath%Username</Property>
        <Visibility><Less><Const>-1</Const><Int>Local/ActiveEngine</Int></Less></Visibility></TextInput>
      <TextInput><Property>Local/%EnginePath%Username</Property></TextInput>
    </Page></Settings>)");
    auto& engines = Item<CDropListSettingsItem>(0);
    ASSERT_EQ(m_page->Items().size(), 2u) << "the first text is hidden while no engine is chosen";
    EXPECT_EQ(scripts, std::vector<std::string>{"UpdateSpeechRecogEngines();"});
    ASSERT_EQ(engines.Rows().size(), 3u);
    EXPECT_EQ(engines.Rows()[0].name, "None");
    EXPECT_EQ(engines.Selection(), 0) << "-1 is the \"None\" row";
    auto& user = Item<CTextSettingsItem>(1);
    user.OnDefaultButton(0);
    user.OnText("typed before");
    engines.OnDefaultButton(0);
    engines.OnSelect(1);
    EXPECT_EQ(Int("Local/ActiveEngine"), 2);
    EXPECT_EQ(WideValue(m_tree, "Local/Username"), "typed before") << "written under the old define first";
    EXPECT_EQ(user.GetPropertyPath(), "Local/Dragon/Username");
    // Mode 2 from now on: the others reload under the new define.
    user.OnDefaultButton(0);
    user.OnText("dragon user");
    m_page->CommitOthers(&engines);
    EXPECT_EQ(WideValue(m_tree, "Local/Dragon/Username"), "dragon user");
    engines.OnSelect(2);
    EXPECT_EQ(user.GetPropertyPath(), "Local/Fluency/Username");
    EXPECT_EQ(user.TextValue().Get(), "");
    // A stored id no row carries selects nothing.
    m_tree.SetInt("Local/ActiveEngine", 9, false);
    engines.Reload(false);
    EXPECT_EQ(engines.Selection(), -1);
}

TEST_F(SettingsItemsTest, APasswordIsStoredProtectedAndReadOpened) {
    m_tree.SetStringW("Local/Password", u"", true);
    const char* page =
        "<Settings><Page><Name>P</Name><TextInput><Property>Local/Password</Property><Password/></TextInput>"
        "</Page></Settings>";
    Show(page);
    auto& password = Item<CTextSettingsItem>(0);
    EXPECT_TRUE(password.IsPassword());
    password.OnDefaultButton(0);
    password.OnText("s3cret");
    password.Commit();
    const std::string stored = WideValue(m_tree, "Local/Password");
    EXPECT_TRUE(password_value::IsProtected(stored)) << stored;
    EXPECT_EQ(stored.find("s3cret"), std::string::npos);
    Show(page);
    EXPECT_EQ(Item<CTextSettingsItem>(0).TextValue().Get(), "s3cret");
    // A plain value of an earlier profile: shown, and protected at the next write.
    m_page->RemoveAllItems(false);
    m_tree.SetStringW("Local/Password", u"legacy", false);
    Show(page);
    EXPECT_EQ(Item<CTextSettingsItem>(0).TextValue().Get(), "legacy");
    m_page->RemoveAllItems(true);
    EXPECT_TRUE(password_value::IsProtected(WideValue(m_tree, "Local/Password")));
    EXPECT_EQ(password_value::Open(WideValue(m_tree, "Local/Password"), m_host.keyFile), "legacy");
    // Another user's key: empty.
    m_host.keyFile = m_folder / "other.key";
    Show(page);
    EXPECT_EQ(Item<CTextSettingsItem>(0).TextValue().Get(), "");
}

TEST_F(SettingsItemsTest, ATextKeptAs8BitIsReadAndWrittenSo) {
    // The program reads the cache folder as an 8-bit string: it must stay one.
    m_tree.SetString("Local/CachePath", "/var/cache/qv", true);
    Show("<Settings><Page><Name>P</Name><TextInput><Property>Local/CachePath</Property></TextInput></Page></Settings>");
    auto& path = Item<CTextSettingsItem>(0);
    EXPECT_FALSE(path.NoValue());
    EXPECT_EQ(path.TextValue().Get(), "/var/cache/qv");
    path.OnDefaultButton(0);
    path.OnText("/data/caché");
    path.Commit();
    std::string narrow;
    ASSERT_TRUE(m_tree.GetString("Local/CachePath", narrow, false));
    EXPECT_EQ(narrow, "/data/caché");
}

TEST_F(SettingsItemsTest, APasswordTypedReachesNoLogFile) {
    const auto logs = m_folder / "logs";
    std::filesystem::create_directories(logs);
    ASSERT_TRUE(StartLogWriter(logs, "1.0"));
    m_tree.SetStringW("Local/Password", u"", true);
    const char* page =
        "<Settings><Page><Name>P</Name><TextInput><Property>Local/Password</Property><Password/></TextInput>"
        "</Page></Settings>";
    Show(page);
    Item<CTextSettingsItem>(0).OnDefaultButton(0);
    Item<CTextSettingsItem>(0).OnText("pw-Xy7!q");
    m_page->RemoveAllItems(true);
    // Read back with the right key and with a foreign one (which logs that it does not open).
    Show(page);
    m_page->RemoveAllItems(false);
    m_host.keyFile = m_folder / "foreign.key";
    Show(page);
    m_page->RemoveAllItems(false);
    LogPerfEvent("end of the password test");
    ShutdownLogWriter();
    size_t files = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(logs)) {
        if (!entry.is_regular_file()) continue;
        ++files;
        std::ifstream in(entry.path(), std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        EXPECT_EQ(text.str().find("pw-Xy7!q"), std::string::npos) << entry.path();
    }
    EXPECT_GT(files, 0u) << "the log was written";
}

// The program's list writers keep their source lists as 8-bit text (the
// speech engines', the microphones'): the list reads them as it reads wide ones.
TEST_F(SettingsItemsTest, ASourceListKeptAs8BitTextGivesItsRows) {
    m_tree.SetInt("Local/Engine", -1, true);
    for (bool narrow : {true, false}) {
        const std::string list = ";-1;None;;;4;Local speech;pocket/;;";
        if (narrow) m_tree.SetString("Local/Engines", list, true);
        else m_tree.SetStringW("Local/Engines", std::u16string(list.begin(), list.end()), true);
        Show("<Settings><Page><Name>P</Name><DropList><Property>Local/Engine</Property>"
             "<Source>Local/Engines</Source></DropList></Page></Settings>");
        const auto& rows = Item<CDropListSettingsItem>(0).Rows();
        ASSERT_EQ(rows.size(), 2u) << (narrow ? "8-bit" : "wide");
        EXPECT_EQ(rows[1].id, 4);
        EXPECT_EQ(rows[1].name, "Local speech");
        EXPECT_EQ(rows[1].define, "pocket/");
        m_page->RemoveAllItems(false);
    }
}

// The memory a snapshot or crash record dumps: the text as written, and the
// stack words read back into the bytes they held (little-endian, in address
// order within each line).
std::string RecordBytes(const std::string& record) {
    std::string bytes;
    std::istringstream lines(record);
    for (std::string line; std::getline(lines, line);) {
        const size_t colon = line.find(": ");
        if (colon != 16 || line.find_first_not_of("0123456789abcdefABCDEF") != 16) continue;
        std::istringstream words(line.substr(colon + 2));
        for (std::string word; words >> word;) {
            if (word.size() != 16) continue;
            const uint64_t value = std::stoull(word, nullptr, 16);
            for (int b = 0; b < 8; ++b) bytes.push_back(static_cast<char>((value >> (8 * b)) & 0xFF));
        }
        bytes.push_back('\n');
    }
    return bytes;
}

TEST_F(SettingsItemsTest, APasswordTypedReachesNoCrashRecord) {
    const auto records = m_folder / "records";
    std::filesystem::create_directories(records);
    SetCrashRecordFolder(records.string() + "/");
    m_tree.SetStringW("Local/Password", u"", true);
    const char* page =
        "<Settings><Page><Name>P</Name><TextInput><Property>Local/Password</Property><Password/></TextInput>"
        "</Page></Settings>";
    // The test's own copy of the password never lies on its stack, which the
    // records dump: a short text would sit inside the string object, so the
    // object is on the heap, filled a character at a time from a masked copy.
    static const unsigned char kMasked[] = {0x25, 0x22, 0x78, 0x0D, 0x2C, 0x62, 0x74, 0x24};  // "pw-Xy7!q" ^ 0x55
    const auto typedHolder = std::make_unique<std::string>(sizeof kMasked, ' ');
    for (size_t i = 0; i < sizeof kMasked; ++i) (*typedHolder)[i] = static_cast<char>(kMasked[i] ^ 0x55);
    const std::string& typed = *typedHolder;
    // The reading of stack words finds text that lies in them ("pw-Xy7!q" as one little-endian word).
    ASSERT_NE(RecordBytes("00007ffc00001000: 0000000000000000 71213779582d7770 0000000000000000 0000000000000000\n")
                  .find(typed),
              std::string::npos);
    Show(page);
    Item<CTextSettingsItem>(0).OnDefaultButton(0);
    Item<CTextSettingsItem>(0).TextValue().Set(typed);
    Item<CTextSettingsItem>(0).OnText(typed);
    m_page->RemoveAllItems(true);
    // Read back and shown again: the item holds the opened text while the
    // records are written (looked at afterwards, so that the test's copy of
    // the value is not on the stack then).
    Show(page);
    std::string path;
    ASSERT_TRUE(CreateMemorySnapshot(&path));
    ASSERT_TRUE(WriteCrashRecordNow("password test", &path));
    EXPECT_TRUE(Item<CTextSettingsItem>(0).TextValue().Get() == typed) << "the item held the password";
    m_page->RemoveAllItems(false);
    size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(records)) {
        ++files;
        std::ifstream in(entry.path(), std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        EXPECT_EQ(text.str().find(typed), std::string::npos) << entry.path();
        EXPECT_EQ(RecordBytes(text.str()).find(typed), std::string::npos) << "in a stack dump of " << entry.path();
        EXPECT_NE(text.str().find("Stack dump"), std::string::npos) << "the record holds the stacks";
    }
    EXPECT_EQ(files, 2u);
}

TEST_F(SettingsItemsTest, LinksGoRelativeWithDotSlashElseFromTheRootAndScriptsRun) {
    Show("<Settings><Page><Name>Rules</Name>"
         "<Link><Text>a</Text><Path>./Child</Path></Link>"
         "<Link><Text>b</Text><Path>Hanging Protocol/Layouts</Path></Link>"
         "<Link><Text>c</Text><Path>./</Path></Link>"
         "<Script><Button>Reset</Button><Script>ResetHPRules();</Script></Script></Page></Settings>");
    for (size_t i = 0; i < 3; ++i) Item<CPlainSettingsItem>(i).FollowLink();
    EXPECT_EQ(navigations, (std::vector<std::string>{"Rules:Child", "root:Hanging Protocol/Layouts", "root:./"}));
    Item<CScriptSettingsItem>(3).Run();
    EXPECT_EQ(scripts, std::vector<std::string>{"ResetHPRules();"});
}

TEST(SettingsConstRowTest, AConstantRowTakesItsTextFromTheStringTableAndNoneWhenItHasNone) {
    for (const auto& [id, text] : std::vector<std::pair<int, std::string>>{
             {42598, "Empty"}, {1542, "Settings"}, {1547, "Record"}, {987654, ""}}) {
        std::unique_ptr<SConstListData> row(NewConstListRow(id));
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->GetName(), text) << id;
    }
}

}  // namespace
