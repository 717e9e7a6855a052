// The shipped definition of the settings window, read as the window reads
// it: its folders and pages in order, the items of a few pages with their
// kinds, paths, entries, ranges and conditions, every value item with a
// built-in default (none greyed for want of one), and the disc edition's
// copy, which differs only in "Advanced Settings" and one header.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "app/frames/PanelFrames.h"
#include "app/settings/SettingsCatalogue.h"
#include "app/settings/ViewerSettings.h"
#include "app/settings/XmlsResources.h"
#include "Resources.h"
#include "settings/PropertyManager.h"
#include "settingsui/SettingsDefinition.h"
#include "settingsui/SettingsItems.h"
#include "settingsui/SettingsManagerWnd.h"
#include "settingsui/SettingsPage.h"
#include "settings/ColorSettings.h"
#include "tests/common/ScreenPng.h"
#include "tests/program/ScreenReference.h"
#include "widgets/IconManager.h"
#include "widgets/ToolbarMetrics.h"

namespace {

// The 8 is the application's modality, CT, which a page marked "Actual" takes while the text is
// read. A failed load is reported with EXPECT because googletest's ASSERT macros can't be used in
// a function that returns a value.
std::unique_ptr<SSettingFolder> Shipped(bool disc) {
    std::string text;
    EXPECT_TRUE(LoadXmlsResource(kXmlsSettingsDefinition, text, disc));
    return ReadSettingsDefinition(text, 8);
}

// "Folder/Page*" per page, "*" marking a modality selector, "Folder/" an empty folder.
void Outline(const SSettingPage& page, const std::string& prefix, std::vector<std::string>& out) {
    const std::string path = prefix.empty() ? page.m_name : prefix + "/" + page.m_name;
    if (!page.IsFolder()) {
        // A modality of -1 means that the page has no selector. Zero and above give the "*".
        out.push_back(path + (page.m_modality >= 0 ? "*" : ""));
        return;
    }
    const auto& folder = static_cast<const SSettingFolder&>(page);
    // A folder without children would otherwise leave no trace in the outline, as folders
    // themselves are not listed. This is how "Spine/" and "Plugins/" get in.
    if (folder.m_children.empty()) out.push_back(path + "/");
    for (const auto& child : folder.m_children) Outline(*child, path, out);
}

// Starts below the root, so paths begin with a top-level name and not with "Settings/".
std::vector<std::string> Outline(const SSettingFolder& root) {
    std::vector<std::string> out;
    for (const auto& child : root.m_children) Outline(*child, "", out);
    return out;
}

// Walks down one name at a time: "Images/Zoom" looks up "Images" in the root, then "Zoom" in that
// folder. The result is null when a name is missing or when the path goes on below a page that is
// no folder. The pointer belongs to the tree and lives as long as the root does.
const SSettingPage* Find(const SSettingFolder& root, const std::string& path) {
    const SSettingPage* at = &root;
    size_t start = 0;
    while (at && start <= path.size()) {
        const size_t slash = path.find('/', start);
        const std::string name = path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        at = at->IsFolder() ? static_cast<const SSettingFolder*>(at)->FindChild(name) : nullptr;
        // Without another slash this was the last name, so the walk ends with whatever was found,
        // null included.
        if (slash == std::string::npos) break;
        start = slash + 1;
    }
    return at;
}

// An item as "kind path" with its details: "[id name|…]" entries, "(min..max)".
std::string Describe(const SSettingData& item) {
    // std::to_string writes six decimals, so the trailing zeros are cut, then a point left at the
    // end: 100 becomes "100.000000", "100." and "100". The point also stops the cutting, so 0
    // keeps its one digit. A minimum held as the float nearest to 0.01 rounds to "0.010000" and
    // shows as "0.01".
    auto number = [](double v) {
        std::string s = std::to_string(v);
        s.erase(s.find_last_not_of('0') + 1);
        if (!s.empty() && s.back() == '.') s.pop_back();
        return s;
    };
    // The kind decides which type the item is cast to. The casts are unchecked, so a kind added
    // here has to be paired with the record type that really carries it.
    switch (item.Kind()) {
        case ESettingKind::kCheck: return "on/off " + static_cast<const SCheckSettingData&>(item).m_property;
        case ESettingKind::kNumeric:
        case ESettingKind::kNumericInt: {
            const auto& n = static_cast<const SNumericSettingData&>(item);
            return std::string(item.Kind() == ESettingKind::kNumeric ? "number " : "integer ") + n.m_property + " (" +
                   number(n.m_min) + ".." + number(n.m_max) + ")";
        }
        case ESettingKind::kText:
            return std::string(static_cast<const STextSettingData&>(item).m_password ? "password " : "text ") +
                   static_cast<const STextSettingData&>(item).m_property;
        case ESettingKind::kDropList:
        case ESettingKind::kStringDropList: {
            const auto& d = static_cast<const SDropListSettingData&>(item);
            std::string s = std::string(item.Kind() == ESettingKind::kDropList ? "list " : "text list ") + d.m_property;
            // A drop list can take its entries from a setting instead of the definition. The text
            // then names that setting and the script that refreshes it.
            if (!d.m_source.empty()) s += " <" + d.m_source + " after " + d.m_updateScript + ">";
            if (!d.m_define.empty()) s += " define " + d.m_define;
            // Change mode 3 is what a ReloadPageAtChanging element in the definition gives.
            if (d.m_changeMode == 3) s += " rebuilds";
            // Entries are written as id and name in the definition's order, so a reordered list
            // fails the comparison as well as a renamed one.
            if (!d.m_entries.empty()) {
                s += " [";
                for (size_t i = 0; i < d.m_entries.size(); ++i)
                    s += (i ? "|" : "") + std::to_string(d.m_entries[i]->m_id) + " " + d.m_entries[i]->m_name;
                s += "]";
            }
            return s;
        }
        case ESettingKind::kHeader: return "header " + static_cast<const SHeaderSettingData&>(item).m_text;
        case ESettingKind::kSpace: return "space";
        case ESettingKind::kLink: return "link " + static_cast<const SLinkSettingData&>(item).m_path;
        case ESettingKind::kScript: return "script " + static_cast<const SScriptSettingData&>(item).m_script;
        case ESettingKind::kHPList: return "layout list";
    }
    // Reached when the kind is none of those above; the "?" then shows up in the failed
    // comparison.
    return "?";
}

std::vector<std::string> Items(const SSettingPage& page) {
    std::vector<std::string> out;
    for (const auto& item : page.m_items) out.push_back(Describe(*item));
    return out;
}

// The order is part of what is tested. The list is also the base for the disc edition's expected
// outline, which drops and moves entries by their exact text, so a page renamed here has to be
// renamed there too.
const std::vector<std::string> kOutline = {
    "Frames/Frame layout", "Frames/Thumbnail panel/General settings", "Frames/Thumbnail panel/Overlay information",
    "Frames/Thumbnail panel/Images", "Frames/Thumbnail panel/Visibility", "Frames/Monitor Configuration",
    "Frames/Scale", "Frames/Panels", "Frames/View/Colors", "Frames/View/Controls", "Frames/View/Image view*",
    "Frames/View/Image Panel", "Frames/Warnings", "Frames/Show notes",
    "Images/Auto Orientation*", "Images/Compression*", "Images/Window and Level*", "Images/Zoom", "Images/Export",
    "Hash marks/Hash marks and localizers", "Hash marks/Magic X",
    "Annotations/General settings",
    "Spine/",
    "Presentation States/Default settings", "Presentation States/Automatic settings",
    "Presentation States/General settings",
    "Report/General settings", "Report/View", "Report/Unsaved data", "Report/Layout*", "Report/Proposed states",
    "Dictation/Speech recognition/Speech recognition tools", "Dictation/Speech recognition/General settings",
    "Dictation/SpeechMike",
    "External reporting",
    "Print",
    "Hanging Protocol/Layouts", "Hanging Protocol/Study Loading*", "Hanging Protocol/Localizers",
    "Hanging Protocol/Rules",
    "Plugins/",
    "Advanced Settings/Cache", "Advanced Settings/Prefetch", "Advanced Settings/Image streaming",
    "Advanced Settings/Logging", "Advanced Settings/General settings", "Advanced Settings/Memory",
    "Advanced Settings/Legacy settings",
};

TEST(SettingsCatalogueTest, TheShippedDefinitionHoldsEveryFolderAndPageInOrder) {
    auto root = Shipped(false);
    EXPECT_EQ(Outline(*root), kOutline);
    // The root page lists the top-level records under a "Settings" header.
    ASSERT_FALSE(root->m_items.empty());
    EXPECT_EQ(Describe(*root->m_items[0]), "header Settings");
    // One header plus one link for each top-level child.
    EXPECT_EQ(root->m_items.size(), 1 + root->m_children.size());
    // Every page but "Layouts" starts with a header.
    std::vector<std::string> withoutHeader;
    for (const std::string& entry : kOutline) {
        // Entries ending in "/" are empty folders and have no page to look at.
        if (entry.back() == '/') continue;
        // The "*" is a mark of the outline and not part of the page's name, so it is cut before
        // the lookup: "Print" stays, "Report/Layout*" becomes "Report/Layout".
        const std::string path = entry.back() == '*' ? entry.substr(0, entry.size() - 1) : entry;
        const SSettingPage* page = Find(*root, path);
        ASSERT_NE(page, nullptr) << path;
        // An empty page counts as one without a header, and is tested first because the second
        // condition reads item 0.
        if (page->m_items.empty() || page->m_items[0]->Kind() != ESettingKind::kHeader) withoutHeader.push_back(path);
    }
    EXPECT_EQ(withoutHeader, std::vector<std::string>{"Hanging Protocol/Layouts"});
}

// The paths are compared as the definition holds them: no modality part is inserted and
// %EnginePath% is not expanded, since Describe reads the records and not a shown page. Each list
// must be complete and in order, so an item added to one of these pages has to be added here.
TEST(SettingsCatalogueTest, PagesHoldTheirItemsWithKindsPathsEntriesAndRanges) {
    auto root = Shipped(false);
    const std::map<std::string, std::vector<std::string>> pages = {
        {"Frames/Frame layout",
         {"header Frame layout", "list Frame/BaseIconSize [24 24|28 28|32 32|36 36|40 40|48 48|56 56|64 64]",
          "list Frame/OverlayIconSize [0 Small|1 Medium|2 Large]",
          "list Frame/DragAreaSize [100 Same size|200 200%|300 300%|400 400%]", "integer Frame/CineAreaSize (0..40)",
          "list Frame/PIPLocation [0 Top left|1 Top right|2 Bottom left|3 Bottom right]"}},
        {"Images/Window and Level",
         {"header Window and Level", "on/off Settings/UseVOILUT", "integer Settings/WLFilter (55..100)",
          "on/off Settings/WLAggressiveFilter",
          "list Settings/OverrideWL [0 No override|1 Override by study|2 Override by series|3 Override by image|4 "
          "Override all]",
          "on/off Settings/UnifyWL"}},
        {"Images/Zoom",
         {"header Zoom", "list Settings/ZoomFit [4097 Smart fit|1 Fit to window|0 1:1|2 Actual size]",
          "number Settings/MagicGlass/MagicZoomFactor (1..20)", "number Settings/EnhancedROIZoomFactor (1..20)",
          "number Settings/DefaultSnapZoomFactor (0.01..100)", "integer Settings/ProgressionOverlapped (0..25)"}},
        {"Dictation/Speech recognition/Speech recognition tools",
         {"header Speech recognition tools",
          "list Local/SpeechRecog/ActiveEngine <Local/SpeechRecog/Engines after UpdateSpeechRecogEngines();> define "
          "EnginePath rebuilds",
          "header No active speech engine", "header Nuance Dragon Settings", "header Belux Globalspeech Settings",
          "header Fluency Settings", "text Local/SpeechRecog/%EnginePath%Username",
          "password Local/SpeechRecog/%EnginePath%Password", "script ReconnectDragon();",
          "text Local/SpeechRecog/%EnginePath%Account", "text Local/SpeechRecog/%EnginePath%CDS",
          "list Settings/SpeechRecog/ListenCommand [0 Never|1 While dictating|2 Always]",
          "on/off Settings/SpeechRecog/ShowFullAfterDict", "script DownloadDNSCommands();",
          "script DownloadFluencyDefaultDomain();"}},
        {"Hanging Protocol/Study Loading",
         {"header Study Loading", "on/off Settings/AutoFindLocalizers", "on/off Settings/AutoSplitGroups",
          "integer Settings/AutoSplitThreshold (0..50)", "on/off Settings/AutoOrderGroups",
          "list Settings/SagittalOrdering [0 Auto|3 Do not change|2 Left to Right|1 Right to Left]",
          "list Settings/CoronalOrdering [0 Auto|3 Do not change|1 Anterior to Posterior|2 Posterior to Anterior]",
          "list Settings/AxialOrdering [0 Auto|3 Do not change|1 Foot to Head|2 Head to Foot]",
          "integer Settings/SplitLength (0..16)",
          "text list Settings/TemplateName <Local/HangingProtocol/List after UpdateHangingProtocolList();>",
          "header Related settings", "link Hanging Protocol/Layouts", "link Report/Layout"}},
        {"Hanging Protocol/Rules",
         {"header Rules", "list HangingProtocol/HangingProtocolLearning [0 No learning|1 Learn and use|2 Just use]",
          "script ResetHPRules();", "script ShowHPRuleEditor();", "space", "header Related settings",
          "link Hanging Protocol/Layouts"}},
        {"Hanging Protocol/Layouts", {"layout list"}},
        {"Advanced Settings/Memory",
         {"header Memory", "integer Local/Special/MapLimit (512..64000)", "integer Local/Special/BDIBLimit (512..64000)"}},
        {"Advanced Settings/Legacy settings", {"header Legacy settings", "script ShowOldCustomizeSettings();"}},
        {"Frames/View/Colors", {"header Colors"}},
    };
    for (const auto& [path, items] : pages) {
        const SSettingPage* page = Find(*root, path);
        // Stops at a missing page, because the next line dereferences it.
        ASSERT_NE(page, nullptr) << path;
        EXPECT_EQ(Items(*page), items) << path;
    }
}

// The tree of built-in defaults as the application makes it.
class SettingsCatalogueDefaultsTest : public ::testing::Test {
protected:
    // Fills the tree from the registered defaults and the default profile. The tests of this
    // fixture set no values of their own, so what an item shows comes from here.
    void SetUp() override {
        // As the application's start registers them.
        RegisterSettingsDefaults(m_tree, 32, nullptr);
        CViewerSettings::RegisterDefaults(m_tree);
        CPanelFrames::RegisterPanelDefaults(m_tree);
        // A failed load ends the set-up at once; otherwise a long list of greyed items would hide
        // the cause.
        ASSERT_EQ(m_tree.LoadDefaults(DefaultProfileResource()), 0);
    }
    // The value items of every page that show no value, as "page: path".
    std::vector<std::string> Greyed(const SSettingPage& page, const std::string& prefix, int modality) {
        std::vector<std::string> out;
        const std::string path = prefix.empty() ? page.m_name : prefix + "/" + page.m_name;
        // A folder gives the joined results of its children and is not shown itself, so its own
        // header and links are left out of the check.
        if (page.IsFolder()) {
            for (const auto& child : static_cast<const SSettingFolder&>(page).m_children)
                for (const std::string& line : Greyed(*child, path, modality)) out.push_back(line);
            return out;
        }
        // The item objects are built by the real page class over the fixture's tree, so whether an
        // item has a value is decided by the code that the window uses.
        CSettingsPage shown(m_tree, {});
        shown.Show(page);
        // The modality is set after the page is shown, and just on pages with a selector. It
        // changes the paths the items read, such as Settings/AutoOrientLR to
        // Settings/Modality/CT/AutoOrientLR for 8.
        if (page.m_modality >= 0) shown.SetModality(modality);
        // The cast passes over items that hold no value, and scripts are left out by their kind,
        // as a button has no default to miss.
        for (const auto& item : shown.Items())
            if (auto* value = dynamic_cast<CSettingsDefaultItem*>(item.get());
                value && item->Kind() != ESettingKind::kScript && value->NoValue())
                out.push_back(path + ": " + value->GetPropertyPath());
        shown.RemoveAllItems(false);
        return out;
    }
    // googletest makes a new fixture object for each test, so each one starts with an empty tree
    // that SetUp fills.
    CPropertyManager m_tree;
};

// Runs both editions with four modalities: 0, which leaves paths without a modality part, then 8
// (CT), 30 (MR) and 46 (SC DI). A page without a selector gives the same result in all four
// rounds.
TEST_F(SettingsCatalogueDefaultsTest, NoItemIsGreyedForWantOfADefault) {
    for (bool disc : {false, true}) {
        auto root = Shipped(disc);
        for (int modality : {0, 8, 30, 46}) {
            std::vector<std::string> greyed;
            for (const auto& child : root->m_children)
                for (const std::string& line : Greyed(*child, "", modality)) greyed.push_back(line);
            // Comparing with an empty list, rather than counting, makes a failure print the page
            // and path of each greyed item.
            EXPECT_EQ(greyed, std::vector<std::string>{}) << (disc ? "qvdisc" : "qvstation") << " modality " << modality;
        }
    }
}

// The expected disc outline is derived from the station's instead of being written out again, so a
// page added to both editions is added in one place.
TEST(SettingsCatalogueTest, TheDiscCopyDiffersOnlyInAdvancedSettingsAndOneHeader) {
    auto station = Shipped(false), disc = Shipped(true);
    std::vector<std::string> expected;
    for (const std::string& entry : kOutline)
        if (entry != "Advanced Settings/Cache" && entry != "Advanced Settings/Prefetch" &&
            entry != "Advanced Settings/Memory")
            expected.push_back(entry);
    // The disc's Cache page stands second to last, just before "Legacy settings", and not first as
    // in the station's copy. It is therefore taken out by the loop above and put back at its new
    // place.
    expected.insert(expected.end() - 1, "Advanced Settings/Cache");
    EXPECT_EQ(Outline(*disc), expected);
    EXPECT_EQ(Items(*Find(*disc, "Advanced Settings/Cache")),
              (std::vector<std::string>{"header Cache settings",
                                        "list Local/Cache/ClearCacheOnAction [0 None|1 Exit|2 Sign off]"}));
    // Every page outside "Advanced Settings" is the same, but for the Localizers header's case.
    for (const std::string& entry : expected) {
        // Pages under "Advanced Settings" may differ, and empty folders have no items to compare.
        if (entry.rfind("Advanced Settings/", 0) == 0 || entry.back() == '/') continue;
        const std::string path = entry.back() == '*' ? entry.substr(0, entry.size() - 1) : entry;
        std::vector<std::string> a = Items(*Find(*station, path)), b = Items(*Find(*disc, path));
        // The first items have to differ here, so that the exception goes once the two headers
        // agree. Both are then removed and the remaining items are compared like those of the
        // other pages.
        if (path == "Hanging Protocol/Localizers") {
            // Both lists must have an item before a[0] and b[0] are read and erased.
            ASSERT_FALSE(a.empty());
            ASSERT_FALSE(b.empty());
            EXPECT_NE(a[0], b[0]);
            EXPECT_EQ(a.size(), b.size());
            a.erase(a.begin()), b.erase(b.begin());
        }
        EXPECT_EQ(a, b) << path;
    }
}

// The shipped window as it looks (pictures looked at; tolerance 1 per
// channel for the text's edges): the root page, and "Images/Window and
// Level" with the modality chooser on CT (and the wheel over the page), its items at their widths with
// their check boxes, default and inherit buttons.
TEST_F(SettingsCatalogueDefaultsTest, TheRootPageAndWindowAndLevelOnCTLookAsTheyShould) {
    ColorSet colors;
    LoadDefaultColors(colors);
    // The icon manager is made from the colors before the metrics and the window, and is freed at
    // the end of the test.
    CreateIconManager(&colors);
    {
        CToolbarMetrics metrics(&colors, 32, 4, 0.75f, 0.48f);
        std::string text;
        ASSERT_TRUE(LoadXmlsResource(kXmlsSettingsDefinition, text, false));
        // The window gets the same text and modality 8 as the other tests, and the fixture's tree,
        // so the pictures show the built-in defaults.
        CSettingsManagerWnd window(&metrics, m_tree, text, 8, {});
        ASSERT_TRUE(window.Create(nullptr, POINT{400, 300}));
        ShowWindow(window.GetSafeHwnd(), SW_SHOW);
        auto shot = [&](const char* name) {
            // RDW_UPDATENOW paints the window and its children before the call returns. Without it
            // the surface could still hold the picture from before the last change.
            RedrawWindow(window.GetSafeHwnd(), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
            EXPECT_TRUE(program_test::MatchesPictureReference(*GetWindowSurface(window.GetSafeHwnd()), name, 1));
        };
        // Taken before the wheel is turned, because the reference shows the page unscrolled.
        shot("settings-root-page");
        // The wheel over the page scrolls the page though the window has it (the search field has the focus).
        ASSERT_NE(window.View(), nullptr);
        RECT page{};
        GetWindowRect(window.View()->GetSafeHwnd(), &page);
        // WM_MOUSEWHEEL carries screen coordinates, which is what GetWindowRect gives, so the
        // middle of the page needs no conversion.
        const LPARAM over = MAKEPOINTLPARAM((page.left + page.right) / 2, (page.top + page.bottom) / 2);
        // The starting position is checked so that the later value above 0 can come just from the
        // wheel.
        EXPECT_EQ(window.View()->ScrollPosition(), 0);
        // The message goes to the outer window, as it would with the focus there, and has to be
        // passed on by the position in it. The distance sits in the high word: -120 is one notch
        // towards the user, stored as an unsigned word and read back with its sign.
        SendMessage(window.GetSafeHwnd(), WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(-120)), over);
        EXPECT_GT(window.View()->ScrollPosition(), 0) << "the root page is taller than its place";
        window.NavigateToPath("Images/Window and Level", nullptr);
        // Checked before the picture, so a wrong modality is reported as such and not just as
        // differing pixels.
        ASSERT_EQ(window.Page().ModalityIndex(), 8) << "the page opens on the application's modality";
        shot("settings-window-and-level-ct");
    }
    FreeIconManager();
}

}  // namespace
