// The archive's plug-in list and its tools: which entries become tools, their
// versions, local paths and download addresses, and the files a download
// leaves.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/ElfLinks.h"
#include "server/PluginTools.h"
#include "tests/common/TestCertificates.h"

namespace {

namespace fs = std::filesystem;

SPluginListContext Context(std::string viewer = "07.01.02.00", SToolServer server = {"https", "archive", 443}) {
    return SPluginListContext{std::move(server), std::move(viewer), "/opt/plugins"};
}

// Two entries under one PluginPath, which holds for both. The first uses plain line ends and the
// second CRLF, so a carriage return left in a value would show in the second tool's version, path
// or address.
const char* kList =
    "# PluginPath: /download/\n"
    "# PluginFile: qvdepth.so\n"
    "# RealVersion: 2.1.0.1\n"
    "# MinViewerVersion: 8.0\n"
    "# PluginName: Volume rendering\n"
    "# PluginShortName: Depth\n"
    "# PluginVersion: 2.1.0.0\n"
    "# PluginVendor: Corvane\n"
    "\n"
    "# PluginFile: qvfuse.so\r\n"
    "# PluginName: Fusion\r\n"
    "# PluginVersion: 1.4\r\n"
    "# Installer: qvpatch-1.4.run\r\n";

}  // namespace

TEST(PluginTools, AListBecomesToolsWithTheirFieldsAndPlaces) {
    const auto tools = ReadPluginList(kList, Context());
    // An assertion that ends the test, because both elements are indexed below.
    ASSERT_EQ(tools.size(), 2u);
    const CPluginTool& depth = *tools[0];
    EXPECT_EQ(depth.pluginFile, "qvdepth.so");
    EXPECT_EQ(depth.pluginPath, "/download/");
    EXPECT_EQ(depth.realVersion, "2.1.0.1");
    EXPECT_EQ(depth.version, "2.1.0.1") << "the real version wins";
    EXPECT_EQ(depth.minViewerVersion, "8.0");
    EXPECT_EQ(depth.name, "Volume rendering");
    EXPECT_EQ(depth.shortName, "Depth");
    EXPECT_EQ(depth.vendor, "Corvane");
    EXPECT_TRUE(depth.installer.empty());
    EXPECT_EQ(depth.localPath, fs::path("/opt/plugins/qvdepth.so"));
    EXPECT_EQ(depth.GetDownloadUrl(), "https://archive/download/qvdepth.so");
    // This entry has no RealVersion, so PluginVersion stands. Its Installer takes the place of the
    // plug-in file in both the local path and the address.
    const CPluginTool& fuse = *tools[1];
    EXPECT_EQ(fuse.version, "1.4");
    EXPECT_EQ(fuse.vendor, "") << "a key of the entry before is not this entry's";
    EXPECT_EQ(fuse.localPath, fs::path("/opt/plugins/qvpatch-1.4.run")) << "the upgrade program is installed as itself";
    EXPECT_EQ(fuse.GetDownloadUrl(), "https://archive/download/qvpatch-1.4.run");

    EXPECT_TRUE(ReadPluginList("# PluginFile: a.so\n# PluginVersion: 1\n", Context()).empty()) << "no PluginPath";
    EXPECT_TRUE(ReadPluginList("", Context()).empty());
}

TEST(PluginTools, UnsafeOrBrokenEntriesAreSkippedAndTheRestRead) {
    struct SCase {
        const char* entry;
        bool kept;
    };
    const SCase cases[] = {
        {"# PluginFile: ok.so\n# PluginVersion: 1.0\n", true},
        {"# PluginFile: ../up.so\n# PluginVersion: 1.0\n", false},
        {"# PluginFile: sub/dir.so\n# PluginVersion: 1.0\n", false},
        {"# PluginFile: c:evil.so\n# PluginVersion: 1.0\n", false},
        {"# PluginFile: ok2.so\n# PluginVersion: 1.0\n# Installer: ..\n", false},
        {"# PluginFile: ok3.so\n# PluginVersion: 1.0\n# Installer: setup..run\n", false},
        {"# PluginFile: ok4.so\n# PluginVersion: 1.0\n# Installer: setup.run\n", true},
        {"# PluginFile: big.so\n# PluginVersion: 1.65536\n", false},
        {"# PluginFile: five.so\n# PluginVersion: 1.2.3.4.5\n", false},
        {"# PluginFile: none.so\n# PluginName: no version\n", false},
        {"# PluginFile: words.so\n# PluginVersion: one\n", false},
        {"# PluginFile: min.so\n# PluginVersion: 1\n# MinViewerVersion: 9\n", true},  // not right after PluginFile: not read
        {"# PluginFile: newer.so\n# MinViewerVersion: 8.2\n# PluginVersion: 1\n", false},
    };
    for (const SCase& c : cases) {
        // A good entry follows each case, so finding last.so at the end shows that reading went on
        // past a skipped one. The count is then 2 for a kept entry and 1 for a skipped one.
        const std::string text = std::string("# PluginPath: /download/\n") + c.entry + "# PluginFile: last.so\n# PluginVersion: 2\n";
        std::vector<std::string> skipped;
        const auto tools = ReadPluginList(text, Context(), &skipped);
        ASSERT_FALSE(tools.empty()) << c.entry;
        EXPECT_EQ(tools.back()->pluginFile, "last.so") << c.entry;
        EXPECT_EQ(tools.size(), c.kept ? 2u : 1u) << c.entry;
        // The skipped list must be filled exactly when the entry was dropped.
        EXPECT_EQ(skipped.empty(), c.kept) << c.entry;
    }
    // A path that leaves the download folder reads nothing.
    EXPECT_TRUE(ReadPluginList("# PluginPath: /a/../b/\n# PluginFile: x.so\n# PluginVersion: 1\n", Context()).empty());
    // More entries than the cap: the cap's worth.
    std::string many = "# PluginPath: /d/\n";
    // Five entries beyond the cap, each with a file name of its own, so repeated names cannot
    // explain the shorter result.
    for (size_t i = 0; i < kMaxPluginListEntries + 5; ++i)
        many += "# PluginFile: p" + std::to_string(i) + ".so\n# PluginVersion: 1\n";
    EXPECT_EQ(ReadPluginList(many, Context()).size(), kMaxPluginListEntries);
    EXPECT_TRUE(ReadPluginList(std::string(kMaxPluginListText + 1, '#'), Context()).empty());
}

TEST(PluginTools, VersionsCompareByPartsAndTheViewerSevenCountsAsEight) {
    struct SCase {
        const char* a;
        const char* b;
        int order;
    };
    const SCase orders[] = {
        {"2.1.0.1", "2.1.0.0", 1}, {"2.1.0.0", "2.1.0.0", 0}, {"2.1", "2.1.0.0", 0},
        {"2.10", "2.9", 1},        {"1", "1.0.0.1", -1},      {"x", "0", -1},
    };
    for (const SCase& c : orders) {
        // Reduced to its sign, since callers may rely on no particular size of the result.
        EXPECT_EQ(CompareVersions(c.a, c.b) > 0 ? 1 : CompareVersions(c.a, c.b) < 0 ? -1 : 0, c.order)
            << c.a << " vs " << c.b;
    }
    // 7.1.2 is taken as 8.1.2, which is enough for 8.0 but not for the 8.2 of the next line.
    EXPECT_TRUE(ViewerVersionAccepts("7.1.2", "8.0"));
    EXPECT_FALSE(ViewerVersionAccepts("7.1.2", "8.2"));
    EXPECT_TRUE(ViewerVersionAccepts("8.1.2.3", "8.1")) << "the common parts are equal";
    // The leading zero changes nothing: 07.01 still counts as 8.1, below 8.2.
    EXPECT_FALSE(ViewerVersionAccepts("07.01.02.00", "8.2"));
    // The 7 before the first dot becomes an 8 even inside a longer number, so 17.0 counts as 18.0:
    // enough for 18, too low for 19.
    EXPECT_TRUE(ViewerVersionAccepts("17.0", "18")) << "only a 7 right before the first dot counts";
    EXPECT_FALSE(ViewerVersionAccepts("17.0", "19"));
    // 65535 is the highest value a part may have. An empty part is refused, both between two dots
    // and after the last one.
    EXPECT_TRUE(IsVersionText("65535.0.0.1"));
    EXPECT_FALSE(IsVersionText("1..2"));
    EXPECT_FALSE(IsVersionText("1.2."));
}

TEST(PluginTools, DownloadAddressesCarryThePortOnlyWhenItIsNotTheSchemesOwn) {
    CPluginTool tool;
    tool.pluginPath = "/download/";
    tool.pluginFile = "qvdepth.so";
    struct SCase {
        SToolServer server;
        const char* url;
    };
    // The scheme is matched without regard to case but written as given: "HTTPS" with 443 drops
    // the port and keeps its capitals. With http, 443 is not the default and has to appear.
    const SCase cases[] = {
        {{"https", "a", 443}, "https://a/download/qvdepth.so"},
        {{"HTTPS", "a", 443}, "HTTPS://a/download/qvdepth.so"},
        {{"https", "a", 8443}, "https://a:8443/download/qvdepth.so"},
        {{"http", "a", 80}, "http://a/download/qvdepth.so"},
        {{"http", "a", 443}, "http://a:443/download/qvdepth.so"},
    };
    for (const SCase& c : cases) {
        tool.server = c.server;
        EXPECT_EQ(tool.GetDownloadUrl(), c.url);
    }
    // The tool still has the server of the last case, so only the file name at the end of the
    // address changes.
    tool.installer = "setup.run";
    EXPECT_EQ(tool.GetDownloadUrl(), "http://a:443/download/setup.run");
}

TEST(PluginTools, ADownloadIsAPrivateFileOfThePluginsFolderUntilDropped) {
    // A writable array, because mkdtemp puts the final name over the X characters in place.
    char dir[] = "/tmp/qvtoolsXXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    // Not created here: SaveDownload has to make the folder itself.
    const fs::path folder = fs::path(dir) / "plugins";
    CPluginTool tool;
    // 13 is 7 bytes of "library", the NUL and 5 bytes of "bytes"; a length taken from the C string
    // would stop at 7.
    ASSERT_TRUE(tool.SaveDownload("library\0bytes", 13, folder));
    // Kept as a copy, since DropDownload empties the tool's own path and the checks after it still
    // need the name.
    const fs::path file = tool.DownloadedFile();
    EXPECT_EQ(file.parent_path(), folder);
    // rfind with position 0 can match only at the start, which makes this a prefix test.
    EXPECT_EQ(file.filename().string().rfind("plg", 0), 0u);
    EXPECT_EQ(fs::file_size(file), 13u) << "every byte, the NUL included";
    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    // No folder is passed: the signature goes beside the download, under its name with ".p7s"
    // added.
    ASSERT_TRUE(tool.SaveSignature("sig", 3));
    EXPECT_TRUE(fs::exists(fs::path(file) += ".p7s"));
    tool.DropDownload();
    EXPECT_FALSE(fs::exists(file));
    EXPECT_FALSE(fs::exists(fs::path(file) += ".p7s"));
    EXPECT_TRUE(tool.DownloadedFile().empty());

    // The installed version is the record written beside the installed file.
    tool.localPath = folder / "qvdepth.so";
    EXPECT_EQ(ReadToolInstalledVersion(tool), "") << "not installed";
    // The temporary stream closes at the end of the statement, so the file is complete before the
    // next line reads.
    std::ofstream(tool.localPath) << "library";
    EXPECT_EQ(ReadToolInstalledVersion(tool), "") << "no record";
    ASSERT_TRUE(WriteToolInstalledVersion(tool, "2.1.0.1"));
    EXPECT_EQ(ReadToolInstalledVersion(tool), "2.1.0.1");
    // The record is the installed path with ".version" added. Content that is not a version reads
    // as no version at all.
    std::ofstream(fs::path(tool.localPath) += ".version") << "not a version\n";
    EXPECT_EQ(ReadToolInstalledVersion(tool), "");
    std::error_code ec;
    fs::remove_all(dir, ec);
}

// A list counts an installed copy the viewer put in place as current only
// while it still verifies: one that does not never loads, and taken for
// current it would never be fetched again (a run signed under another
// authority left it, or the file was damaged).
TEST(PluginTools, AnInstalledCopyThatNoLongerVerifiesCountsAsNotInstalled) {
    char dir[] = "/tmp/qvtoolsXXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const fs::path root(dir);
    const STestKeyPair authority = MakeAuthority("Maker CA"), other = MakeAuthority("Other CA");
    // Both signers get the same serial, so the authority is what has to tell them apart.
    const std::vector<unsigned char> serial(16, 0x42);
    const STestKeyPair signer = MakeCodeSigner("Maker code signing", authority, serial);
    const STestKeyPair stranger = MakeCodeSigner("Other code signing", other, serial);
    // Only "Maker CA" becomes trusted. The trust files must be written before InstalledTrust reads
    // the folder.
    WriteTestTrust(root / "install", authority, serial);
    const signature::STrust trust = signature::InstalledTrust(root / "install");
    // A library of this machine (the C library this test runs with), and
    // the same built for another (its ELF machine field made AArch64's or
    // x86-64's, whichever this is not).
    Dl_info libc{};
    // dladdr names the loaded file that holds getenv, which gives the test a real library for this
    // machine without shipping one.
    ASSERT_NE(dladdr(reinterpret_cast<void*>(&std::getenv), &libc), 0);
    std::string bytes;
    {
        std::ifstream library(libc.dli_fname, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(library), {});
    }
    // 64 bytes is the size of a 64-bit ELF header, so offsets 18 and 19 written below lie inside
    // the data.
    ASSERT_GT(bytes.size(), 64u);
    std::string flipped = bytes;
    // One bit in the middle changes; the length and header stay as they were, so the signature is
    // what has to reveal it.
    flipped[bytes.size() / 2] ^= 1;
    std::string otherMachine = bytes;
    // The machine field is the 16-bit value at offset 18, low byte first. 183 is AArch64 and 62 is
    // x86-64; both fit in the low byte, so the high byte is zero.
    otherMachine[18] = char(elf::HostMachine() == 183 ? 62 : 183);
    otherMachine[19] = 0;
    const std::string notALibrary = "library bytes";

    struct SCase {
        const char* what;
        std::string installer;
        std::string file;       // the installed bytes
        std::string signature;  // beside it (empty: none)
        const char* expected;
    };
    // The two refused files signed by the maker carry a valid signature over their own bytes, so a
    // good signature alone is not enough: the file must also be a library for this machine. The
    // last case has no signature and still counts, because setup.run, unlike qvpatch.run, installs
    // the library by its own means.
    const SCase cases[] = {
        {"signed by the maker", "", bytes, SignDetached(bytes, signer), "2.1.0.1"},
        {"signed under another authority", "", bytes, SignDetached(bytes, stranger), ""},
        {"changed after signing", "", flipped, SignDetached(bytes, signer), ""},
        {"no signature", "", bytes, "", ""},
        {"built for another machine, signed", "", otherMachine, SignDetached(otherMachine, signer), ""},
        {"no library at all, signed", "", notALibrary, SignDetached(notALibrary, signer), ""},
        {"the upgrade program, signed", "qvpatch.run", bytes, SignDetached(bytes, signer), "2.1.0.1"},
        {"the upgrade program, badly signed", "qvpatch.run", bytes, SignDetached(bytes, stranger), ""},
        // What an installer put in place is its installer's: its record holds.
        {"an installer's library", "setup.run", bytes, "", "2.1.0.1"},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path folder = root / "plugins";
        std::error_code ec;
        // Each case starts with an empty folder; otherwise the "no signature" case would find the
        // .p7s of the case before it.
        fs::remove_all(folder, ec);
        fs::create_directories(folder);
        CPluginTool tool;
        tool.pluginFile = "qvdepth.so";
        tool.installer = c.installer;
        // An installer with "qvpatch" in its name is itself the installed file; with another
        // installer, or none, it is the plug-in library.
        tool.localPath = folder / (c.installer.find("qvpatch") != std::string::npos ? c.installer : tool.pluginFile);
        std::ofstream(tool.localPath, std::ios::binary) << c.file;
        // Written only when there is one, so that "no signature" means a missing file and not an
        // empty one.
        if (!c.signature.empty()) std::ofstream(fs::path(tool.localPath) += ".p7s", std::ios::binary) << c.signature;
        // Every case gets a good record, so an empty result from ReadTrustedInstalledVersion comes
        // from the check of the file and not from the record.
        ASSERT_TRUE(WriteToolInstalledVersion(tool, "2.1.0.1"));
        struct stat info {};
        ASSERT_EQ(::stat((fs::path(tool.localPath) += ".version").c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0600u) << "the record is private as the tool is";
        EXPECT_EQ(ReadToolInstalledVersion(tool), "2.1.0.1") << "the record itself";
        EXPECT_EQ(ReadTrustedInstalledVersion(tool, trust), c.expected);
    }
    // No trust installed: nothing the viewer put in place counts.
    CPluginTool tool;
    tool.pluginFile = "qvdepth.so";
    tool.localPath = root / "plugins" / "qvdepth.so";
    // The same bytes and signature as the first case, which counts as installed, so the missing
    // trust is the only difference. The folder is the one the last case left.
    std::ofstream(tool.localPath, std::ios::binary) << bytes;
    std::ofstream(fs::path(tool.localPath) += ".p7s", std::ios::binary) << SignDetached(bytes, signer);
    ASSERT_TRUE(WriteToolInstalledVersion(tool, "2.1.0.1"));
    EXPECT_EQ(ReadTrustedInstalledVersion(tool, signature::InstalledTrust(root / "nowhere")), "");
    // The error_code form keeps a failed cleanup from throwing out of the test.
    std::error_code ec;
    fs::remove_all(root, ec);
}
