// Loading plug-in libraries: the entry points bound by name, a library
// lacking a required one refused with its reason in the log, a listed
// library run only when its signature verifies (nothing of it runs
// otherwise, its constructor included), and each debug path loaded once.

#include <gtest/gtest.h>
#include <openssl/bio.h>
#include <openssl/cms.h>

#include <fstream>
#include <iterator>

#include "platform/FileSignature.h"
#include "platform/Gdi.h"
#include "pluginhost/PluginList.h"
#include "settings/LogWriter.h"
#include "tests/common/TestCertificates.h"
#include "tests/plugin/PluginTestSupport.h"

namespace {

using namespace plugin_test;

std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteAll(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// The log lines written during the test.
class CLogCapture {
public:
    explicit CLogCapture(const fs::path& folder) : m_folder(folder / "logs") {
        fs::create_directories(m_folder);
        StartLogWriter(m_folder, "test");
    }
    ~CLogCapture() { ShutdownLogWriter(); }
    std::string Text() {
        TheLogWriter().Flush();
        return ReadAll(TheLogWriter().FilePath());
    }

private:
    fs::path m_folder;
};

TEST(PluginLoad, BindsEntryPointsByNameAndRefusesALibraryWithoutARequiredOne) {
    CPluginFolder folder;
    CLogCapture log(folder.Root());
    signature::STrust noTrust;
    {
        auto dll = CPluginDll::Load(QV_TEST_PLUGIN_DEBUG, false, noTrust);
        ASSERT_TRUE(dll);
        EXPECT_EQ(dll->PluginId(), "qvtest (Debug)");
        EXPECT_EQ(dll->HumanName(), "Test plug-in (Debug)");
        EXPECT_EQ(dll->FileName(), "qv_test_plugin_debug.so");
        for (int i = 0; i < kEntryCount; ++i) {
            const std::string name = kPluginEntryNames[i].name;
            // The test plug-in exports every required name and, of the
            // others, only the image-group question, the view session's start
            // and end, its window from an extended state, the complete
            // images' notification, its dialog's run and cancel, its
            // linked-image type's creator text and icon, and the image of
            // the presets its cell offers.
            const bool exported =
                kPluginEntryNames[i].required || name == "QVPluginHasImageGroup" || name == "QVPluginNewViewSession" ||
                name == "QVPluginCloseViewSession" || name == "QVPluginCreatePluginWindowStateEx" ||
                name == "QVPluginImageNotification" || name == "QVPluginMFCDialogModal" ||
                name == "QVPluginMFCCancelDialogModal" || name == "QVGetLinkedImageCreator" || name == "QVPluginGetIcon" ||
                name == "QVPluginWLPresetsFromImage";
            EXPECT_EQ(dll->Has(EPluginEntry(i)), exported) << name;
        }
        EXPECT_EQ(Initialized(*dll), 0) << "loading does not initialise";
    }
    EXPECT_NE(folder.MarkerText().find("deleted qvtest (Debug)"), std::string::npos) << "unloading deletes";

    EXPECT_FALSE(CPluginDll::Load(QV_TEST_PLUGIN_INCOMPLETE, false, noTrust));
    EXPECT_NE(log.Text().find("qv_test_plugin_incomplete.so refused: it does not export QVPluginFree"), std::string::npos)
        << log.Text();

    EXPECT_FALSE(CPluginDll::Load((folder.Root() / "missing.so").string(), false, noTrust));
    EXPECT_NE(log.Text().find("missing.so loading error:"), std::string::npos);

    EXPECT_EQ(PluginFileName("/a/b/plugin.so"), "plugin.so");
    EXPECT_EQ(PluginFileName("plugin"), "plugin");
}

class ListedPluginTest : public ::testing::Test {
protected:
    ListedPluginTest() : authority(MakeAuthority("Test maker CA")) {
        fs::create_directories(folder.Root() / "trust");
        WritePem(authority, folder.Root() / "trust" / "ca.pem");
        serial = std::vector<unsigned char>(16, 0x42);
        std::ofstream(folder.Root() / "trust" / "signers.txt") << SerialHex(serial) << "\n";
        trust = signature::InstalledTrust(folder.Root());
        list.SetTrust(trust);
        bytes = ReadAll(QV_TEST_PLUGIN_LISTED);
    }
    // The library as the archive's list installs it: the file and its signature.
    fs::path Install(const std::string& name, const std::string& content, const std::string& signature) {
        const fs::path file = folder.Root() / name;
        WriteAll(file, content);
        if (!signature.empty()) WriteAll(fs::path(file) += ".p7s", signature);
        return file;
    }

    CPluginFolder folder;
    STestKeyPair authority;
    std::vector<unsigned char> serial;
    signature::STrust trust;
    std::string bytes;
    CPluginList list;
};

TEST_F(ListedPluginTest, OnlyAVerifiedLibraryRunsAndNothingOfAnotherDoes) {
    STestKeyPair signer = MakeCodeSigner("Test maker code signing", authority, serial);
    STestKeyPair stranger = MakeAuthority("Somebody else");
    STestKeyPair strangerSigner = MakeCodeSigner("Somebody's code signing", stranger, serial);
    std::string tampered = bytes;
    tampered.back() ^= 1;
    struct SCase {
        const char* name;
        std::string content;
        std::string signature;
    };
    const SCase refused[] = {
        {"unsigned.so", bytes, ""},
        {"tampered.so", tampered, SignDetached(bytes, signer)},
        {"other_authority.so", bytes, SignDetached(bytes, strangerSigner)},
    };
    for (const SCase& c : refused) {
        list.LoadPlugin(Install(c.name, c.content, c.signature).string(), true);
        EXPECT_TRUE(list.Plugins().empty()) << c.name;
        EXPECT_EQ(folder.MarkerText(), "") << c.name << ": none of its code may run";
    }
    // Trust files missing: nothing can be checked, nothing loads.
    CPluginList unchecked;
    unchecked.SetTrust(signature::InstalledTrust(folder.Root() / "nowhere"));
    unchecked.LoadPlugin(Install("signed_elsewhere.so", bytes, SignDetached(bytes, signer)).string(), true);
    EXPECT_TRUE(unchecked.Plugins().empty());
    EXPECT_EQ(folder.MarkerText(), "");

    const fs::path good = Install("qv_listed.so", bytes, SignDetached(bytes, signer));
    list.LoadPlugin(good.string(), true);
    ASSERT_EQ(list.Plugins().size(), 1u);
    const CPluginDll& plugin = *list.Plugins().front();
    EXPECT_EQ(plugin.PluginId(), "qvtest");
    EXPECT_EQ(plugin.FileName(), "qv_listed.so");
    EXPECT_EQ(plugin.m_debug, 0);
    EXPECT_EQ(Initialized(plugin), 1);
    EXPECT_EQ(folder.MarkerText(), "constructed qvtest\n");
    // Its linked-image type: kind 1, "<name> Plugin", its creator text and
    // a copy of its icon, the bottom-up rows turned top-down.
    ASSERT_EQ(list.LinkedImageTypes().size(), 1u);
    const CPluginLinkedImageType& type = *list.LinkedImageTypes().front();
    EXPECT_EQ(&type.Owner(), &plugin);
    EXPECT_EQ(type.m_typeId, 1);
    EXPECT_EQ(plugin.m_linkedImage, 1);
    EXPECT_EQ(type.m_displayName, "Test plug-in Plugin");
    EXPECT_EQ(type.m_creatorName, "qvtest-linked");
    const auto* icon = dynamic_cast<const CPluginIconPicture*>(type.m_icon.get());
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(icon->width, 4);
    EXPECT_EQ(icon->height, 2);
    EXPECT_EQ(icon->pixels, (std::vector<uint32_t>{0xFFFF0000u, 0xFFFF0000u, 0xFFFF0000u, 0xFFFF0000u, 0xFF0000FFu,
                                                   0xFF0000FFu, 0xFF0000FFu, 0xFF0000FFu}));
    // An imported object's link names the type by its creator text only.
    EXPECT_EQ(list.LinkTypesNamed("qvtest-linked"), std::vector<int>{1});
    for (const char* other : {"Test plug-in Plugin", "qvtest", "", "qvtest-linked "})
        EXPECT_TRUE(list.LinkTypesNamed(other).empty()) << other;
    // Its own icon, for what it made: the same copy as the viewer draws it.
    CPluginDll& loaded = *list.Plugins().front();
    const std::shared_ptr<const gfx::CBitmap> drawn = loaded.IconPicture();
    ASSERT_NE(drawn, nullptr);
    EXPECT_EQ(drawn->GetPixel(0, 0).argb, 0xFFFF0000u);
    EXPECT_EQ(drawn->GetPixel(3, 1).argb, 0xFF0000FFu);
    EXPECT_EQ(loaded.IconPicture(), drawn) << "read once";
    // What ran is what was checked: the module is the sealed copy, not the path.
    Dl_info info{};
    ASSERT_NE(dladdr(dlsym(plugin.Module(), "QVPluginInitialize"), &info), 0);
    EXPECT_EQ(std::string(info.dli_fname).rfind("/proc/self/fd/", 0), 0u) << info.dli_fname;
    list.UnloadByName("qv_listed.so");
    EXPECT_TRUE(list.Plugins().empty());
    EXPECT_TRUE(list.LinkTypesNamed("qvtest-linked").empty()) << "the type went with its plug-in";
    EXPECT_EQ(folder.MarkerText(), "constructed qvtest\ndeleted qvtest\n");
    EXPECT_TRUE(list.LinkedImageTypes().empty()) << "the type went with its plug-in";
}

// A signed plug-in that ships a library of its own beside it (its RUNPATH
// "$ORIGIN"): the library is found in the plug-in's folder, checked like
// the plug-in and mapped from its checked copy; unsigned, tampered or
// missing, the plug-in is refused and nothing of either runs.
TEST_F(ListedPluginTest, APluginsOwnLibraryBesideItIsFoundCheckedAndLoadedFirst) {
    STestKeyPair signer = MakeCodeSigner("Test maker code signing", authority, serial);
    const std::string plugin = ReadAll(QV_TEST_PLUGIN_OWN), part = ReadAll(QV_TEST_PLUGIN_PART);
    ASSERT_FALSE(plugin.empty());
    ASSERT_FALSE(part.empty());
    const std::string partName = fs::path(QV_TEST_PLUGIN_PART).filename().string();
    std::string tamperedPart = part;
    tamperedPart.back() ^= 1;
    struct SCase {
        const char* what;
        bool partThere;
        std::string partContent, partSignature;
        const char* logged;  // what the refusal says
    };
    const SCase refused[] = {
        {"its library unsigned", true, part, "", "does not verify its signature"},
        {"its library changed after signing", true, tamperedPart, SignDetached(part, signer),
         "does not verify its signature"},
        {"its library missing", false, "", "", "cannot open shared object file"},
    };
    CLogCapture log(folder.Root());
    int n = 0;
    for (const SCase& c : refused) {
        SCOPED_TRACE(c.what);
        const fs::path own = folder.Root() / ("case" + std::to_string(n++));
        fs::create_directories(own);
        WriteAll(own / "qv_own.so", plugin);
        WriteAll(own / "qv_own.so.p7s", SignDetached(plugin, signer));
        if (c.partThere) {
            WriteAll(own / partName, c.partContent);
            if (!c.partSignature.empty()) WriteAll(own / (partName + ".p7s"), c.partSignature);
        }
        list.LoadPlugin((own / "qv_own.so").string(), true);
        EXPECT_TRUE(list.Plugins().empty());
        EXPECT_EQ(folder.MarkerText(), "") << "none of its code may run";
        EXPECT_NE(log.Text().find(c.logged), std::string::npos) << log.Text();
    }

    const fs::path own = folder.Root() / "good";
    fs::create_directories(own);
    WriteAll(own / "qv_own.so", plugin);
    WriteAll(own / "qv_own.so.p7s", SignDetached(plugin, signer));
    WriteAll(own / partName, part);
    WriteAll(own / (partName + ".p7s"), SignDetached(part, signer));
    list.LoadPlugin((own / "qv_own.so").string(), true);
    ASSERT_EQ(list.Plugins().size(), 1u) << log.Text();
    const CPluginDll& loaded = *list.Plugins().front();
    EXPECT_EQ(loaded.PluginId(), "qvtest-own");
    EXPECT_EQ(loaded.HumanName(), "Test plug-in with its own library") << "the name its library gives";
    EXPECT_EQ(Initialized(loaded), 1);
    EXPECT_EQ(folder.MarkerText(), "constructed part\nconstructed qvtest-own\n") << "its library first";
    // Both ran from their checked copies, never from the files on disk.
    for (const char* name : {"QVPluginInitialize", "QVTestPartName"}) {
        Dl_info info{};
        ASSERT_NE(dladdr(dlsym(loaded.Module(), name), &info), 0) << name;
        EXPECT_EQ(std::string(info.dli_fname).rfind("/proc/self/fd/", 0), 0u) << name << ": " << info.dli_fname;
    }

    // A second checked plug-in beside it stays a module of its own.
    list.LoadPlugin(Install("qv_listed.so", bytes, SignDetached(bytes, signer)).string(), true);
    ASSERT_EQ(list.Plugins().size(), 2u);
    EXPECT_EQ(list.Plugins().back()->PluginId(), "qvtest");
    EXPECT_NE(list.Plugins().back()->Module(), loaded.Module());
    EXPECT_EQ(Initialized(loaded), 1);
    EXPECT_EQ(Initialized(*list.Plugins().back()), 1);
    list.UnloadByName("qv_own.so");
    list.UnloadByName("qv_listed.so");
    EXPECT_TRUE(list.Plugins().empty());
}

TEST(DebugPlugins, EachPathLoadsOnceAndOnlyDebugPluginsStay) {
    CPluginFolder folder;
    const fs::path link = folder.Root() / "again.so";
    fs::create_symlink(QV_TEST_PLUGIN_DEBUG, link);
    CPluginList list;
    list.SetDebugPaths({QV_TEST_PLUGIN_DEBUG, (folder.Root() / "absent.so").string(), QV_TEST_PLUGIN_DEBUG, link.string()});
    EXPECT_TRUE(list.LoadDebugPlugins());
    // The plug-in list is asked for again: nothing is loaded a second time.
    EXPECT_TRUE(list.LoadDebugPlugins());
    ASSERT_EQ(list.Plugins().size(), 1u);
    EXPECT_EQ(list.Plugins().front()->m_debug, 1);
    EXPECT_EQ(Initialized(*list.Plugins().front()), 1);
    EXPECT_EQ(list.FindById("qvtest (Debug)"), list.Plugins().front().get());
    EXPECT_EQ(list.FindById("qvtest (debug)"), nullptr);

    // A library whose ID and name do not end in "(Debug)" is let go again.
    CPluginList other;
    other.SetDebugPaths({QV_TEST_PLUGIN_LISTED});
    EXPECT_FALSE(other.LoadDebugPlugins());
    EXPECT_TRUE(other.Plugins().empty());
    EXPECT_NE(folder.MarkerText().find("deleted qvtest\n"), std::string::npos);
    EXPECT_FALSE(CPluginList().LoadDebugPlugins()) << "no paths";
}

// What a plug-in hands over as its icon: only a 32-bit bitmap of a sane
// size is copied; anything else gives no icon.
TEST(PluginIconPicture, OnlyA32BitBitmapOfASaneSizeIsCopied) {
    auto dib = [](int width, int height, int bits) {
        BITMAPINFO info{};
        info.bmiHeader.biWidth = width;
        info.bmiHeader.biHeight = height;
        info.bmiHeader.biBitCount = static_cast<WORD>(bits);
        void* pixels = nullptr;
        return CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &pixels, nullptr, 0);
    };
    int bogus = 0;
    const struct {
        const char* what;
        HBITMAP bitmap;
        int width, height;  // 0: no icon
    } cases[] = {
        {"16 x 16, 32 bits", dib(16, 16, 32), 16, 16},
        {"one pixel", dib(1, 1, 32), 1, 1},
        {"1024 wide", dib(1024, 2, 32), 1024, 2},
        {"8 bits", dib(16, 16, 8), 0, 0},
        {"1025 wide", dib(1025, 1, 32), 0, 0},
        {"1025 high", dib(1, 1025, 32), 0, 0},
        {"a made-up handle", reinterpret_cast<HBITMAP>(&bogus), 0, 0},
        {"no handle", nullptr, 0, 0},
    };
    for (const auto& c : cases) {
        const std::unique_ptr<CPluginIconPicture> icon = CPluginIconPicture::FromBitmap(c.bitmap);
        EXPECT_EQ(icon != nullptr, c.width != 0) << c.what;
        if (icon && c.width != 0) {
            EXPECT_EQ(icon->width, c.width) << c.what;
            EXPECT_EQ(icon->height, c.height) << c.what;
            EXPECT_EQ(icon->pixels.size(), size_t(c.width) * size_t(c.height)) << c.what;
        }
        if (c.bitmap && c.bitmap != reinterpret_cast<HBITMAP>(&bogus)) DeleteObject(c.bitmap);
    }
}

}  // namespace
