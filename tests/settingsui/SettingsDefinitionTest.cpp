// The settings window's definition as read, searched and resolved into
// paths: the records a text gives, the folder pages' header and links, the
// search over names and item texts, the modality part and the defines of a
// path, the source lists of the drop lists, the rounding of whole numbers
// and the protected form of passwords.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "settings/PropertyManager.h"
#include "settings/TextCase.h"
#include "settings/TextHelpers.h"
#include "settingsui/SettingValues.h"
#include "settingsui/SettingsDefinition.h"

namespace {

// Evaluates conditions against a settings tree without a modality part.
struct CPlainPaths final : ISettingsPageTransformer {
    // Paths stay as the definition writes them, so a condition on Settings/X reads exactly
    // Settings/X from the tree below.
    std::string MapPath(const std::string& path) override { return path; }
    CPropertyManager& PropertyManager() override { return tree; }
    CPropertyManager tree;
};

std::vector<std::string> ChildNames(const SSettingFolder& folder) {
    std::vector<std::string> names;
    for (const auto& child : folder.m_children) names.push_back(child->m_name);
    return names;
}

// The visible pages under a folder, as "Folder/Page" paths.
void VisiblePages(const SSettingPage& page, const std::string& prefix, std::vector<std::string>& out) {
    // A hidden folder ends its whole branch, so pages below it are not listed even if they are not
    // marked hidden themselves.
    if (page.m_hidden) return;
    const std::string path = prefix.empty() ? page.m_name : prefix + "/" + page.m_name;
    if (!page.IsFolder()) {
        // Only pages are listed, so an empty folder such as "Spine" does not appear even when it
        // is visible.
        out.push_back(path);
        return;
    }
    for (const auto& child : static_cast<const SSettingFolder&>(page).m_children) VisiblePages(*child, path, out);
}

// Filters the tree in place and returns what stays visible. The hidden marks remain on the
// records, so one search can affect the next: with force each page is tested afresh, without it
// those already hidden stay so.
std::vector<std::string> Search(SSettingFolder& root, const std::string& text, bool force = true) {
    // The filter gets the text already folded. This is where "ORIENT" becomes the same search as
    // "orient".
    const std::u16string lowered = FoldCase(text);
    for (const auto& child : root.m_children) child->FilterByText(lowered, force);
    std::vector<std::string> pages;
    for (const auto& child : root.m_children) VisiblePages(*child, "", pages);
    return pages;
}

// Several oddities are there for the tests: an unknown item type, "actual" beside "Actual", a
// space item with a text, a list entry without an id, an HPList with content, a page name
// containing a slash, and two folders named "Images". Texts and labels also serve the search
// cases, so a word added here can change which pages a search finds.
const char* const kDefinition = R"(<Settings>
  <Folder><Name>Frames</Name>
    <Page><Name>Frame layout</Name>
      <Header><Text>Frame layout</Text></Header>
      <NumericInt><Label>Cine area</Label><Text>Height of the cine area</Text><Default>16</Default>
        <Min>0</Min><Max>40</Max><Property>Frame/CineAreaSize</Property></NumericInt>
      <OnOffDummy><Label>Hidden thing</Label><Property>Frame/Nothing</Property></OnOffDummy>
    </Page>
    <Folder><Name>View</Name>
      <Page><Name>Image view</Name><Modality>actual</Modality>
        <OnOff><Label>Orientation letters</Label><Property>Settings/ShowOrientInfo</Property></OnOff>
      </Page>
      <Page><Name>Controls</Name><Modality>Actual</Modality>
        <OnOff><Label>Cyclic scroll</Label><Property>Settings/CyclicScroll</Property>
          <Enabled><Equal><Int>Settings/KeepCursor</Int><Const>1</Const></Equal></Enabled></OnOff>
      </Page>
    </Folder>
  </Folder>
  <Folder><Name>Images</Name>
    <Page><Name>Zoom</Name><Modality>CT</Modality>
      <Numeric><Label>Snap zoom</Label><Min>0.01</Min><Max>100</Max><Property>Settings/DefaultSnapZoomFactor</Property></Numeric>
      <Space><Height>0.5</Height><Text>orient</Text></Space>
    </Page>
    <Page><Name>Auto Orientation</Name><Modality>SC DI</Modality>
      <DropList><Label>Left right</Label><Width>30</Width><Property>Settings/AutoOrientLR</Property>
        <Item><Name>None</Name><Id>0</Id></Item><Item><Name>Left</Name><Id>1</Id><Define>L/</Define></Item>
        <Item><Name>Right</Name></Item>
        <ReloadPageAtChanging/></DropList>
    </Page>
  </Folder>
  <Page><Name>Print</Name>
    <Script><Button>Manage</Button><Script>ShowPrintLayoutManagerWnd();</Script></Script>
    <TextInput><Label>Password</Label><Property>Local/Secret</Property><Password/><ForbiddenCharacters>;</ForbiddenCharacters></TextInput>
    <Link><Text>Go to zoom</Text><Path>Images/Zoom</Path></Link>
    <HPList><Name>not read</Name></HPList>
  </Page>
  <Folder><Name>Spine</Name></Folder>
  <Page><Name>Zoom/Pan</Name></Page>
  <Folder><Name>Images</Name></Folder>
</Settings>)";

TEST(SettingsDefinitionTest, TheTextGivesFoldersPagesAndItemsWithTheirDefaults) {
    // The 8 stands for the application's modality, CT, at the time of reading.
    auto root = ReadSettingsDefinition(kDefinition, 8);
    EXPECT_EQ(root->m_name, "Settings");
    EXPECT_EQ(ChildNames(*root), (std::vector<std::string>{"Frames", "Images", "Print", "Spine", "Zoom/Pan", "Images"}));
    // The root shown as a page: a header of its name, 1.5 high, and a link per child.
    ASSERT_EQ(root->m_items.size(), 7u);
    auto* header = dynamic_cast<SHeaderSettingData*>(root->m_items[0].get());
    ASSERT_NE(header, nullptr);
    EXPECT_EQ(header->m_text, "Settings");
    EXPECT_FLOAT_EQ(header->m_height, 1.5f);
    auto* printLink = dynamic_cast<SLinkSettingData*>(root->m_items[3].get());
    ASSERT_NE(printLink, nullptr);
    EXPECT_EQ(printLink->m_text, "Print");
    // The link's path is relative to the folder it stands in, hence the "./".
    EXPECT_EQ(printLink->m_path, "./Print");

    auto* frames = dynamic_cast<SSettingFolder*>(root->FindChild("Frames"));
    ASSERT_NE(frames, nullptr);
    SSettingPage* layout = frames->FindChild("Frame layout");
    ASSERT_NE(layout, nullptr);
    // No Modality element means -1, no selector.
    EXPECT_EQ(layout->m_modality, -1);
    ASSERT_EQ(layout->m_items.size(), 2u) << "the dummy item gives nothing";
    auto* cine = dynamic_cast<SNumericSettingData*>(layout->m_items[1].get());
    ASSERT_NE(cine, nullptr);
    EXPECT_EQ(cine->Kind(), ESettingKind::kNumericInt);
    EXPECT_EQ(cine->m_default, 16);
    EXPECT_EQ(cine->m_max, 40);
    // The definition gives no Width here, so 4 is the default of a numeric item. Further down a
    // script has 1 and a text input 8.
    EXPECT_FLOAT_EQ(cine->m_width, 4);
    EXPECT_EQ(cine->m_property, "Frame/CineAreaSize");

    struct ModalityCase {
        const char* folder;
        const char* page;
        int modality;
    } modalities[] = {
        {"View", "Image view", -1},  // "actual" is not "Actual"
        {"View", "Controls", 8},     // the application's modality at reading time
    };
    auto* view = dynamic_cast<SSettingFolder*>(frames->FindChild("View"));
    ASSERT_NE(view, nullptr);
    for (const ModalityCase& c : modalities) EXPECT_EQ(view->FindChild(c.page)->m_modality, c.modality) << c.page;
    auto* images = dynamic_cast<SSettingFolder*>(root->FindChild("Images"));
    ASSERT_NE(images, nullptr);
    // A modality can also be given by name: "CT" is 8 whatever the application's own is, and "SC
    // DI" is 46.
    EXPECT_EQ(images->FindChild("Zoom")->m_modality, 8);
    EXPECT_EQ(images->FindChild("Auto Orientation")->m_modality, 46);
    auto* snap = dynamic_cast<SNumericSettingData*>(images->FindChild("Zoom")->m_items[0].get());
    ASSERT_NE(snap, nullptr);
    // The text 0.01 is read into a float and then widened, which gives about 0.0099999998.
    // Comparing it with the double 0.01 would fail, as the next check shows.
    EXPECT_DOUBLE_EQ(snap->m_min, static_cast<double>(0.01f)) << "held at single precision";
    EXPECT_NE(snap->m_min, 0.01);

    auto* list = dynamic_cast<SDropListSettingData*>(images->FindChild("Auto Orientation")->m_items[0].get());
    ASSERT_NE(list, nullptr);
    // The ReloadPageAtChanging element has no content; being there is enough to set mode 3.
    EXPECT_EQ(list->m_changeMode, 3);
    ASSERT_EQ(list->m_entries.size(), 3u);
    EXPECT_EQ(list->m_entries[1]->m_define, "L/");
    EXPECT_EQ(list->m_entries[2]->m_id, -1) << "an entry without an id";

    SSettingPage* print = root->FindChild("Print");
    // The script, the text input, the link and the layout list. The Name inside HPList adds no
    // item.
    ASSERT_EQ(print->m_items.size(), 4u);
    auto* script = dynamic_cast<SScriptSettingData*>(print->m_items[0].get());
    ASSERT_NE(script, nullptr);
    EXPECT_EQ(script->m_script, "ShowPrintLayoutManagerWnd();");
    EXPECT_FLOAT_EQ(script->m_width, 1);
    auto* password = dynamic_cast<STextSettingData*>(print->m_items[1].get());
    ASSERT_NE(password, nullptr);
    EXPECT_TRUE(password->m_password);
    EXPECT_EQ(password->m_forbidden, ";");
    EXPECT_FLOAT_EQ(password->m_width, 8);
    EXPECT_EQ(print->m_items[3]->Kind(), ESettingKind::kHPList);

    // An empty folder has only its name; two children of one name: the first is found.
    auto* spine = dynamic_cast<SSettingFolder*>(root->FindChild("Spine"));
    ASSERT_NE(spine, nullptr);
    EXPECT_TRUE(spine->m_children.empty());
    EXPECT_TRUE(spine->m_items.empty());
    // The second "Images" has no pages, so returning it would make the pages of the first one
    // unreachable by path.
    EXPECT_EQ(root->FindChild("Images"), images);
    EXPECT_EQ(root->FindChild("images"), nullptr) << "names are compared exactly";
}

// The four items cover a condition that depends on a setting, an empty condition, no condition at
// all, and an item after them that must still be read.
TEST(SettingsDefinitionTest, ConditionsDecideVisibilityAndAnEmptyConditionIsFalse) {
    auto root = ReadSettingsDefinition(
        "<Settings><Page><Name>P</Name>"
        "<OnOff><Label>a</Label><Visibility><Equal><Int>Settings/X</Int><Const>2</Const></Equal></Visibility></OnOff>"
        "<OnOff><Label>b</Label><Visibility></Visibility></OnOff>"
        "<OnOff><Label>c</Label></OnOff>"
        "<Header><Text>after</Text></Header></Page></Settings>",
        0);
    SSettingPage* page = root->FindChild("P");
    ASSERT_NE(page, nullptr);
    ASSERT_EQ(page->m_items.size(), 4u) << "an empty condition element does not swallow what follows";
    CPlainPaths paths;
    paths.tree.SetInt("Settings/X", 1, false);
    // The condition is worked out at each call. The same item is hidden with X at 1 and visible
    // once X is 2, without reading the definition again.
    EXPECT_FALSE(page->m_items[0]->IsVisible(paths));
    paths.tree.SetInt("Settings/X", 2, false);
    EXPECT_TRUE(page->m_items[0]->IsVisible(paths));
    // An empty Visibility element hides the item, while an item without the element is visible.
    EXPECT_FALSE(page->m_items[1]->IsVisible(paths));
    EXPECT_TRUE(page->m_items[2]->IsVisible(paths));
}

TEST(SettingsDefinitionTest, TheSearchShowsMatchingPagesAndWholeFoldersByName) {
    // One tree serves all the searches below. Search forces a fresh test by default, so the pages
    // hidden by one case come back for the next.
    auto root = ReadSettingsDefinition(kDefinition, 8);
    struct Case {
        const char* text;
        std::vector<std::string> pages;
    } cases[] = {
        {"", {"Frames/Frame layout", "Frames/View/Image view", "Frames/View/Controls", "Images/Zoom",
              "Images/Auto Orientation", "Print", "Zoom/Pan"}},
        // A label, in any case; a space item's text never matches.
        {"ORIENT", {"Frames/View/Image view", "Images/Auto Orientation"}},
        // A folder's name shows its whole subtree.
        {"view", {"Frames/View/Image view", "Frames/View/Controls"}},
        // A description and a header's text.
        {"cine area", {"Frames/Frame layout"}},
        {"frame lay", {"Frames/Frame layout"}},
        // A link's text.
        {"go to zoom", {"Print"}},
        {"nothing at all", {}},
    };
    // For "ORIENT" the Zoom page stays out although its space item holds that very word. For
    // "view" the Controls page matches nothing itself and is shown through its folder's name.
    for (const Case& c : cases) EXPECT_EQ(Search(*root, c.text), c.pages) << c.text;

    // A narrowing search keeps the pages the shorter text hid hidden, untested.
    Search(*root, "orient");
    root->FindChild("Images")->m_hidden = true;  // as if the shorter text had hidden it
    // Without force the hidden folder is skipped, although "Auto Orientation" in it does match
    // "orienta". With force, below, it is tested again and comes back.
    EXPECT_EQ(Search(*root, "orienta", false), std::vector<std::string>{"Frames/View/Image view"});
    EXPECT_EQ(Search(*root, "orienta", true),
              (std::vector<std::string>{"Frames/View/Image view", "Images/Auto Orientation"}));
}

TEST(SettingsDefinitionTest, PathsGetTheModalityPartAndTheDefines) {
    struct Case {
        const char* property;
        int modality;
        const char* path;
    } cases[] = {
        {"Settings/AutoOrientLR", 8, "Settings/Modality/CT/AutoOrientLR"},
        {"Settings/AutoOrientLR", 0, "Settings/AutoOrientLR"},
        {"Settings/AutoOrientLR", -1, "Settings/AutoOrientLR"},
        {"Settings/AutoOrientLR", 46, "Settings/Modality/SC_DI/AutoOrientLR"},
        {"Leaf", 30, "Modality/MR/Leaf"},
        {"A/B/C", 30, "A/B/Modality/MR/C"},
    };
    // The part goes in front of the last name of the path: "A/B/C" becomes "A/B/Modality/MR/C",
    // and a path without a slash gets it at the start. Modalities 0 and -1 leave the path alone. A
    // space in the modality's name turns into an underscore, so "SC DI" reads SC_DI.
    for (const Case& c : cases) EXPECT_EQ(InsertModalityPart(c.property, c.modality), c.path) << c.property;

    CSettingDefines defines;
    EXPECT_EQ(defines.Version(), 0);
    EXPECT_EQ(defines.Expand("Local/SpeechRecog/%EnginePath%Username"), "Local/SpeechRecog/Username");
    EXPECT_EQ(defines.Version(), 0) << "a define never set expands to nothing without a new version";
    // Set tells whether the value changed, and the version rises just then. Setting the same value
    // again returns false and leaves the version at 1, so a reader can compare versions to see
    // whether its expanded paths are still current.
    EXPECT_TRUE(defines.Set("EnginePath", "Dragon/"));
    EXPECT_FALSE(defines.Set("EnginePath", "Dragon/"));
    EXPECT_EQ(defines.Version(), 1);
    EXPECT_TRUE(defines.Set("B", "x"));
    struct ExpandCase {
        const char* text;
        const char* expanded;
    } expands[] = {
        {"Local/SpeechRecog/%EnginePath%Username", "Local/SpeechRecog/Dragon/Username"},
        {"%EnginePath%and%B%", "Dragon/andx"},
        {"Local/100%", "Local/100%"},
        {"a%B%c%d", "axc%d"},
        {"plain", "plain"},
    };
    // A name has to stand between two percent signs to be replaced. In "a%B%c%d" the pair around B
    // gives x, while the last sign has no partner and stays, so the result is "axc%d".
    for (const ExpandCase& c : expands) EXPECT_EQ(defines.Expand(c.text), c.expanded) << c.text;
    // A define and the modality together.
    EXPECT_EQ(InsertModalityPart(defines.Expand("Local/SpeechRecog/%EnginePath%Password"), 8),
              "Local/SpeechRecog/Dragon/Modality/CT/Password");
}

// The parser takes UTF-16, while the cases are written as plain strings so that they can be
// printed on failure.
std::u16string Wide(const std::string& text) {
    std::u16string out;
    Utf8ToWide(text, out);
    return out;
}

// The first character of the text is the separator, whichever it is. Then come id, name and an
// optional define, and an empty field ends the entry; further empty fields before the next id are
// skipped. In ";;0;alpha;;1;Beta;" this gives 0 with "alpha" and 1 with "Beta".
TEST(SettingsDefinitionTest, SourceListsGiveTheirEntriesByTheWritersRules) {
    struct Entry {
        int32_t id;
        std::string name, define;
        // Compares the expected entry with the parsed type field by field, so the table can be
        // written without the parser's own type.
        bool operator==(const SSourceListEntry& e) const { return id == e.id && name == e.name && define == e.define; }
    };
    struct Case {
        const char* text;
        std::vector<Entry> entries;
    } cases[] = {
        // The speech engines' writer: "None" without a define, then an engine.
        {";;-1;None;;;2;Dragon;Dragon/;", {{-1, "None", ""}, {2, "Dragon", "Dragon/"}}},
        // The layout list's writer.
        {";;0;alpha;;1;Beta;", {{0, "alpha", ""}, {1, "Beta", ""}}},
        // A fourth field is ignored.
        {";1;a;d;x;;2;b;e;y;z;;", {{1, "a", "d"}, {2, "b", "e"}}},
        // Another separator; ids as atoi reads them.
        {"|  7x|seven|| -3|minus||abc|zero||+4|plus", {{7, "seven", ""}, {-3, "minus", ""}, {0, "zero", ""}, {4, "plus", ""}}},
        // A text that ends right after an id drops that entry.
        {";1;one;;2", {{1, "one", ""}}},
        {";1;one;;2;", {{1, "one", ""}}},
        {";", {}},
        {"", {}},
        // An id too long for 32 bits saturates.
        {";99999999999;big;;-99999999999;small;;", {{2147483647, "big", ""}, {-2147483647 - 1, "small", ""}}},
    };
    for (const Case& c : cases) {
        const std::vector<SSourceListEntry> got = ParseSourceList(Wide(c.text));
        // Asserted because the loop indexes both lists with one counter.
        ASSERT_EQ(got.size(), c.entries.size()) << c.text;
        for (size_t i = 0; i < got.size(); ++i) EXPECT_TRUE(c.entries[i] == got[i]) << c.text << " #" << i;
    }
    // Selection by id and by name: the first of two equal ones.
    const auto entries = ParseSourceList(u";1;a;;2;b;;1;c;;3;a;");
    EXPECT_EQ(FindEntryById(entries, 1), 0);
    EXPECT_EQ(FindEntryById(entries, 9), -1);
    EXPECT_EQ(FindEntryByName(entries, "a"), 0);
    // Names are compared exactly, so "A" does not find "a" and gives -1, like an unknown id.
    EXPECT_EQ(FindEntryByName(entries, "A"), -1);
    // The bounds: a text over 64 KiB reads as nothing, entries past 1000 are dropped.
    std::u16string many = u";";
    for (int i = 0; i < 1500; ++i) many += u";" + Wide(std::to_string(i)) + u";n;";
    // Makes sure that the limit on entries is the one tested: the 1500 entries take about 11,000
    // characters, well below the limit on length.
    ASSERT_LT(many.size(), kMaxSourceListChars);
    EXPECT_EQ(ParseSourceList(many).size(), kMaxSourceListEntries);
    // The name alone is as long as the limit, so the separators and the id push the text over it.
    // The whole text is refused; it is not cut and read in part.
    std::u16string huge = u";;1;" + std::u16string(kMaxSourceListChars, u'x') + u";";
    EXPECT_TRUE(ParseSourceList(huge).empty());
}

// Halves go up, towards the larger number, not away from zero: 2.5 gives 3, but -2.5 gives -2,
// where std::round would give -3. Values outside 32 bits stop at the nearest limit, so 1e12 gives
// 2147483647. The lowest limit is written as a subtraction because 2147483648 does not fit an int.
TEST(SettingsDefinitionTest, WholeNumbersRoundHalfUpAndStayInRange) {
    struct Case {
        double control;
        int32_t stored;
    } cases[] = {{2.5, 3}, {2.4999, 2}, {59.5, 60}, {0, 0}, {-0.4, 0}, {-2.5, -2}, {1e12, 2147483647}, {-1e12, -2147483647 - 1}};
    for (const Case& c : cases) EXPECT_EQ(WholeNumberOfControl(c.control), c.stored) << c.control;
}

// Gives each test a folder of its own for the key files, so no key of the user is read or written.
class PasswordValueTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and the test's name keep runs at the same time apart.
        m_folder = std::filesystem::temp_directory_path() /
                   ("qv_password_" + std::to_string(::getpid()) + "_" +
                    ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // A process id can come round again, so a folder left by a run that broke off is removed
        // first. A key file in it would otherwise be taken up.
        std::filesystem::remove_all(m_folder);
        std::filesystem::create_directories(m_folder);
    }
    // googletest calls this after a failed assertion too, so the keys don't stay behind.
    void TearDown() override { std::filesystem::remove_all(m_folder); }
    std::filesystem::path m_folder;
};

TEST_F(PasswordValueTest, APasswordIsStoredProtectedAndOpensOnlyWithItsKey) {
    const auto key = m_folder / "secret.key";
    // No key file exists yet; the first call makes it, which the stat below confirms. The calls
    // after it with the same path use that key.
    const std::string stored = password_value::Protect("hunter2", key);
    ASSERT_FALSE(stored.empty());
    EXPECT_TRUE(password_value::IsProtected(stored));
    EXPECT_EQ(stored.find("hunter2"), std::string::npos);
    struct stat info{};
    ASSERT_EQ(::stat(key.c_str(), &info), 0);
    // The mask leaves just the permission bits, as st_mode also holds the file type.
    EXPECT_EQ(info.st_mode & 0777, 0600u) << "the key is the user's alone";
    EXPECT_EQ(password_value::Open(stored, key), "hunter2");
    // Each protection is new: the same text gives another stored form.
    EXPECT_NE(password_value::Protect("hunter2", key), stored);
    // A plain value of an earlier profile reads as it is.
    EXPECT_EQ(password_value::Open("old plain", key), "old plain");
    // Another user's key, an altered value, a value too long: empty, never a part.
    const auto other = m_folder / "other.key";
    EXPECT_EQ(password_value::Open(stored, other), "");
    std::string altered = stored;
    // Swaps one character near the end for a different one: an "A" becomes "B", anything else
    // becomes "A". A fixed letter could by chance be the one already there and change nothing.
    altered[altered.size() - 3] = altered[altered.size() - 3] == 'A' ? 'B' : 'A';
    EXPECT_EQ(password_value::Open(altered, key), "");
    // Cutting four characters off the end tests a shortened value, as opposed to a changed one of
    // full length.
    EXPECT_EQ(password_value::Open(stored.substr(0, stored.size() - 4), key), "");
    // The addition alone reaches the limit, so the total is over it whatever the length of the
    // stored form.
    EXPECT_EQ(password_value::Open(stored + std::string(password_value::kMaxStoredChars, 'A'), key), "");
}

}  // namespace
