// The plug-in API's settings exports on a settings tree of their own, with
// the debug plug-in loaded: the paths as a table, each writer and reader
// through the tree, and the answers for an ID no loaded plug-in has.

#include <gtest/gtest.h>

#include <string>

#include "pluginhost/PluginList.h"
#include "pluginhost/api/QVPluginApi.h"
#include "settings/PropertyManager.h"

namespace {

// Runs the profile functions against a private settings tree, with the debug plug-in loaded under
// the ID "qvtest (Debug)". A call finds the current list, checks the ID against the loaded
// plug-ins, builds a path under "Plugins/" and reads or writes the tree that the list's settings
// hook returns. The tests look into that tree directly as well, so a writer and a reader sharing
// the same wrong path would not pass.
class PluginApiSettingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        list.SetDebugPaths({QV_TEST_PLUGIN_DEBUG});
        ASSERT_TRUE(list.LoadDebugPlugins());
        list.settings = [this]() -> IPropertyManager* { return &settings; };
        CPluginList::SetCurrent(&list);
    }
    void TearDown() override {
        // The current list is cleared first, so no API call can reach it while its plug-ins
        // unload.
        CPluginList::SetCurrent(nullptr);
        list.UnloadAll();
    }
    // Declared before the list and so destroyed after it: the tree outlives the hook that points
    // to it.
    CPropertyManager settings;
    CPluginList list;
};

TEST_F(PluginApiSettingsTest, PathsExistOnlyForLoadedPlugins) {
    struct SCase {
        const char* id;
        const char* section;
        const char* key;
        const char* path;
    } cases[] = {
        {"qvtest (Debug)", "Export Size", "Width", "Plugins/qvtest_(Debug)/Export_Size/Width"},
        {"qvtest (Debug)", "a\tb", "c d", "Plugins/qvtest_(Debug)/a_b/c_d"},
        {"nobody", "Export", "Width", ""},
        {"qvtest (debug)", "Export", "Width", ""},
        {nullptr, "Export", "Width", ""},
        {"qvtest (Debug)", nullptr, "Width", ""},
        {"qvtest (Debug)", "Export", nullptr, ""},
    };
    // Spaces and tabs become underscores while brackets stay, so "a\tb" is stored as a_b. The ID
    // must match in case too, and an empty path stands for any refusal.
    for (const SCase& c : cases) EXPECT_EQ(PluginProfilePath(c.id, c.section, c.key), c.path) << (c.id ? c.id : "(null)");
}

TEST_F(PluginApiSettingsTest, WritersAndReadersGoThroughTheTree) {
    const char* id = "qvtest (Debug)";
    EXPECT_EQ(QVGetProfileInt(id, 0, "S", "K", 42), 42) << "missing: the default";
    EXPECT_TRUE(QVWriteProfileInt(id, 0, "S", "K", 7));
    int32_t stored = 0;
    // Read past the API to pin the exact path the writer used.
    ASSERT_TRUE(settings.GetInt("Plugins/qvtest_(Debug)/S/K", stored, false));
    EXPECT_EQ(stored, 7);
    EXPECT_EQ(QVGetProfileInt(id, 0, "S", "K", 42), 7);
    // The three int writers store the same integer.
    EXPECT_TRUE(QVWriteProfileHex(id, 0, "S", "H", 0x1234));
    EXPECT_TRUE(QVWriteProfileBool(id, 0, "S", "B", 0x1234));
    // Read crosswise on purpose: the bool functions keep 0x1234 whole and do not reduce it to 1.
    EXPECT_EQ(QVGetProfileBool(id, 0, "S", "H", 0), 0x1234);
    EXPECT_EQ(QVGetProfileInt(id, 0, "S", "B", 0), 0x1234);
    EXPECT_TRUE(QVWriteProfileString(id, 0, "Names", "First Name", "lung"));
    char* text = QVGetProfileString(id, 0, "Names", "First Name", "x");
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "lung");
    QVFree(text);
    text = QVGetProfileString(id, 0, "Names", "Other", nullptr);
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "") << "a null default gives an empty text";
    QVFree(text);
    QVDeleteProfileEntry(id, 0, "S", "K");
    EXPECT_FALSE(settings.Exists("Plugins/qvtest_(Debug)/S/K"));
    EXPECT_EQ(QVGetProfileInt(id, 0, "S", "K", 42), 42);
    // Deleting an entry that does not exist must simply return.
    QVDeleteProfileEntry(id, 0, "S", "never written");
    // A null text is refused; it neither deletes the entry nor stores an empty one.
    EXPECT_FALSE(QVWriteProfileString(id, 0, "S", "K", nullptr));
}

TEST_F(PluginApiSettingsTest, AnIdOfNoLoadedPluginReadsDefaultsAndWritesNothing) {
    EXPECT_FALSE(QVWriteProfileInt("nobody", 0, "S", "K", 7));
    EXPECT_FALSE(QVWriteProfileString("nobody", 0, "S", "K", "x"));
    // A refused write must not leave even an empty node for the ID.
    EXPECT_FALSE(settings.Exists("Plugins/nobody"));
    EXPECT_EQ(QVGetProfileInt("nobody", 0, "S", "K", 5), 5);
    // The default comes back as a text the caller frees, just like a stored one.
    char* text = QVGetProfileString("nobody", 0, "S", "K", "fallback");
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "fallback");
    QVFree(text);
    // Without a settings tree the same.
    list.settings = nullptr;
    // The plug-in is still loaded here, so the missing tree alone causes the refusal.
    EXPECT_FALSE(QVWriteProfileInt("qvtest (Debug)", 0, "S", "K", 7));
    EXPECT_EQ(QVGetProfileInt("qvtest (Debug)", 0, "S", "K", 9), 9);
}

}  // namespace
