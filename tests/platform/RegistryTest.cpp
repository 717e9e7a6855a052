#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/Registry.h"

namespace {

class Registry : public testing::Test {
protected:
    void SetUp() override {
        m_folder = std::filesystem::temp_directory_path() / ("qv-registry-" + std::to_string(getpid()));
        std::filesystem::remove_all(m_folder);
    }
    void TearDown() override { std::filesystem::remove_all(m_folder); }
    std::filesystem::path File() const { return m_folder / "config" / "registry.ini"; }
    std::filesystem::path m_folder;
};

TEST_F(Registry, ValuesSurviveAReopenWithTheirTypes) {
    {
        CRegistryStore store(File());
        EXPECT_TRUE(store.WriteString("Software\\Corvane\\Viewer", "SettingsPath", "/srv/profile.xml"));
        EXPECT_TRUE(store.WriteString("Software\\Corvane\\Viewer", "Odd", "a=b\n[c]%d"));
        EXPECT_TRUE(store.WriteString("Software\\Corvane\\Viewer", "Empty", ""));
        EXPECT_TRUE(store.WriteDword("Software\\Corvane\\Viewer\\Restart", "Pending", 1));
    }
    CRegistryStore store(File());
    std::string text;
    uint32_t number = 0;
    ERegistryType type{};
    EXPECT_TRUE(store.ReadString("software\\corvane\\viewer\\", "settingspath", text));  // keys ignore case
    EXPECT_EQ(text, "/srv/profile.xml");
    EXPECT_TRUE(store.ReadString("Software\\Corvane\\Viewer", "Odd", text));
    EXPECT_EQ(text, "a=b\n[c]%d");
    EXPECT_TRUE(store.ReadDword("Software\\Corvane\\Viewer\\Restart", "Pending", number));
    EXPECT_EQ(number, 1u);
    EXPECT_TRUE(store.QueryType("Software\\Corvane\\Viewer\\Restart", "Pending", type));
    EXPECT_EQ(type, REG_DWORD);
    EXPECT_FALSE(store.ReadString("Software\\Corvane\\Viewer\\Restart", "Pending", text));  // wrong type

    // ReadRegistryString wants a non-empty text value.
    EXPECT_TRUE(ReadRegistryString(store, "Software\\Corvane\\Viewer", "SettingsPath", text));
    EXPECT_FALSE(ReadRegistryString(store, "Software\\Corvane\\Viewer", "Empty", text));
    EXPECT_FALSE(ReadRegistryString(store, "Software\\Corvane\\Viewer\\Restart", "Pending", text));
    EXPECT_FALSE(ReadRegistryString(store, "Software\\Nothing", "x", text));

    EXPECT_TRUE(store.DeleteValue("Software\\Corvane\\Viewer", "Odd"));
    EXPECT_FALSE(store.DeleteValue("Software\\Corvane\\Viewer", "Odd"));
    EXPECT_TRUE(store.DeleteKey("Software\\Corvane\\Viewer"));
    store.Reload();
    EXPECT_FALSE(store.ReadDword("Software\\Corvane\\Viewer\\Restart", "Pending", number));
}

TEST_F(Registry, DamagedFileLinesAreIgnored) {
    std::filesystem::create_directories(File().parent_path());
    std::ofstream(File()) << "garbage\nname=sz:before any key\n[Key]\nA=sz:ok\nB=dword:zz\nC=weird:1\n[broken\n";
    CRegistryStore store(File());
    std::string text;
    uint32_t number = 0;
    EXPECT_TRUE(store.ReadString("Key", "A", text));
    EXPECT_EQ(text, "ok");
    EXPECT_FALSE(store.ReadDword("Key", "B", number));
    EXPECT_FALSE(store.ReadString("Key", "C", text));
}

}  // namespace
