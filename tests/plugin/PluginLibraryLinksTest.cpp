// What a library says about its links, read from the built test plug-ins:
// the library it needs, its RUNPATH, its own name and its machine; damaged
// headers give no result; "$ORIGIN" entries resolve against a folder.

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "platform/ElfLinks.h"

namespace {

std::string LinksFileBytes(const char* path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(ElfLinks, ReadsWhatTheBuiltPluginAndItsLibrarySay) {
    const std::string plugin = LinksFileBytes(QV_TEST_PLUGIN_OWN), part = LinksFileBytes(QV_TEST_PLUGIN_PART);
    const std::optional<elf::SLinks> links = elf::ReadLinks(plugin);
    ASSERT_TRUE(links);
    EXPECT_EQ(links->machine, elf::HostMachine());
    EXPECT_NE(std::find(links->needed.begin(), links->needed.end(), "libqv_test_plugin_part.so"), links->needed.end());
    EXPECT_EQ(links->searchPath, std::vector<std::string>{"$ORIGIN"});
    const std::optional<elf::SLinks> partLinks = elf::ReadLinks(part);
    ASSERT_TRUE(partLinks);
    EXPECT_EQ(partLinks->soname, "libqv_test_plugin_part.so");

    struct SDamage {
        const char* what;
        size_t at;
        char value;
    };
    for (const SDamage& d : {SDamage{"no ELF mark", 1, 'X'}, SDamage{"32-bit", 4, 1}, SDamage{"big-endian", 5, 2},
                             SDamage{"program headers far outside", 0x27, 0x7f},
                             SDamage{"program header entries too small", 0x36, 8}}) {
        std::string damaged = plugin;
        damaged[d.at] = d.value;
        EXPECT_FALSE(elf::ReadLinks(damaged)) << d.what;
    }
    for (size_t size : {size_t(0), size_t(16), size_t(63), size_t(200)})
        EXPECT_FALSE(elf::ReadLinks(plugin.substr(0, size))) << size << " bytes";
}

TEST(ElfLinks, AnOriginEntryResolvesAgainstTheLibrarysFolder) {
    const struct {
        const char* entry;
        const char* resolved;  // empty: not an entry of the library's own folder
    } cases[] = {
        {"$ORIGIN", "/opt/plugins"},
        {"${ORIGIN}", "/opt/plugins"},
        {"$ORIGIN/lib", "/opt/plugins/lib"},
        {"${ORIGIN}/../shared", "/opt/shared"},
        {"$ORIGINAL", ""},
        {"/usr/lib/qv", ""},
        {"lib/$ORIGIN", ""},
        {"$LIB", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(elf::OriginEntry(c.entry, "/opt/plugins").string(), c.resolved) << c.entry;
}

}  // namespace
