// The speech wrapper library: loaded only when its signature verifies and
// from the checked bytes, its exports called in order, its operations and
// records as the test wrapper writes them down, and its events from another
// thread.

#include "reports/dictation/SpeechWrapper.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "settings/SpeechEngineSettings.h"
#include "tests/common/TestCertificates.h"

namespace speechwrappertest {

namespace fs = std::filesystem;

// A missing file gives an empty string. The empty braces build the default iterator, which stands
// for the end of the stream.
std::string ReadBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The members are initialised in the order they are declared, so authority and serial must stay
// ahead of signer, which is made from them. The stranger carries the same serial as the signer,
// which leaves the issuing authority as the difference that must get it refused.
struct SWrapperSigning {
    STestKeyPair authority = MakeAuthority("Wrapper CA");
    // Round brackets give 16 bytes of 0x3C; braces would give a vector of just the two values 16
    // and 0x3C.
    std::vector<unsigned char> serial = std::vector<unsigned char>(16, 0x3C);
    STestKeyPair signer = MakeCodeSigner("Wrapper signer", authority, serial);
    STestKeyPair stranger = MakeCodeSigner("Stranger", MakeAuthority("Other CA"), serial);
};

// The keys are made at the first call and then shared. The fixture writes its trust files from
// them and the tests sign with them later, so new keys on each call would make every signature
// fail.
SWrapperSigning& WrapperSigning() {
    static SWrapperSigning signing;
    return signing;
}

// Sets up an install folder with trust files for the test authority and an empty plug-in folder.
// Each test puts its own library there and loads it through a launchpad local to the test, which
// is gone before the folders are removed.
class SpeechWrapper : public ::testing::Test {
protected:
    SpeechWrapper() {
        char dir[] = "/tmp/qvwrapperXXXXXX";
        root = mkdtemp(dir);
        WriteTestTrust(root / "install", WrapperSigning().authority, WrapperSigning().serial);
        trust = signature::InstalledTrust(root / "install");
        plugins = root / "plugins";
        fs::create_directories(plugins);
    }
    ~SpeechWrapper() override {
        // The error code keeps remove_all from throwing, which in a destructor would end the whole
        // test program.
        std::error_code ec;
        fs::remove_all(root, ec);
    }
    // Writes the library and its detached signature, named like the library with ".p7s" added. An
    // empty signature writes no file but leaves an older one in place. Both streams are
    // temporaries that close at the end of their statement, so the files are complete before a
    // load reads them.
    void Put(const std::string& bytes, const std::string& signature) {
        std::ofstream(plugins / CSpeechWrapperLaunchpad::kLibraryName, std::ios::binary) << bytes;
        if (!signature.empty())
            std::ofstream(plugins / (std::string(CSpeechWrapperLaunchpad::kLibraryName) + ".p7s"), std::ios::binary)
                << signature;
    }
    // Fetches one of the test library's own hooks from the loaded module, or null if the library
    // lacks it. Nothing checks F against the real function, so the caller must give the exact
    // signature.
    template <class F>
    static F Export(CSpeechWrapperLaunchpad& pad, const char* name) {
        return reinterpret_cast<F>(::dlsym(pad.ModuleForTests(), name));
    }
    static std::string Log(CSpeechWrapperLaunchpad& pad) {
        auto log = Export<const char* (*)()>(pad, "qvTestWrapperLog");
        // The text is copied into a string, so it stays valid after a reset or an unload.
        return log ? log() : "(no log)";
    }

    fs::path root, plugins;
    signature::STrust trust;
};

TEST_F(SpeechWrapper, OnlyASignedLibraryIsLoadedAndNeverOneChangedOrSignedByAnother) {
    const std::string bytes = ReadBytes(QV_SIGNED_SPEECH_WRAPPER);
    ASSERT_FALSE(bytes.empty());
    std::string tampered = bytes;
    // Flips the lowest bit of the middle byte. The signature in the table is still made over the
    // unchanged bytes, so it no longer fits.
    tampered[tampered.size() / 2] ^= 1;
    const struct {
        const char* name;
        std::string content, signature;
        bool loaded;
    } cases[] = {
        {"signed by the maker", bytes, SignDetached(bytes, WrapperSigning().signer), true},
        {"changed after signing", tampered, SignDetached(bytes, WrapperSigning().signer), false},
        {"signed by a stranger", bytes, SignDetached(bytes, WrapperSigning().stranger), false},
        {"not signed", bytes, "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Put leaves an old signature file alone when given none. Without this the "not signed"
        // case would find the stranger's signature and be refused for another reason than the one
        // it tests.
        fs::remove(plugins / (std::string(CSpeechWrapperLaunchpad::kLibraryName) + ".p7s"));
        Put(c.content, c.signature);
        // A new launchpad for each case, because one that has loaded its library does not load
        // again.
        CSpeechWrapperLaunchpad pad;
        QvSpeechWrapper* wrapper = pad.LoadWrapper(plugins, trust);
        EXPECT_EQ(pad.Loaded(), c.loaded);
        EXPECT_EQ(wrapper != nullptr, c.loaded);
        // The reason for a refusal is empty exactly when the library was loaded.
        EXPECT_EQ(pad.Refusal().empty(), c.loaded) << pad.Refusal();
        if (!c.loaded) {
            EXPECT_FALSE(pad.IsActive());
            EXPECT_FALSE(pad.IsSpeechEngineOffered("Fluency Direct"));
        }
    }
    // Without trust files nothing can be checked, so nothing loads.
    Put(bytes, SignDetached(bytes, WrapperSigning().signer));
    CSpeechWrapperLaunchpad pad;
    EXPECT_EQ(pad.LoadWrapper(plugins, signature::STrust{root / "none.pem", root / "none.txt"}), nullptr);
    EXPECT_NE(pad.Refusal().find("cannot be checked"), std::string::npos);
    // No library: nothing loaded, nothing to tell.
    fs::remove(plugins / CSpeechWrapperLaunchpad::kLibraryName);
    CSpeechWrapperLaunchpad none;
    EXPECT_EQ(none.LoadWrapper(plugins, trust), nullptr);
    // A missing library is no refusal, so no reason is given, unlike a library that was found but
    // turned down.
    EXPECT_TRUE(none.Refusal().empty());
}

TEST_F(SpeechWrapper, TheExportsRunInOrderAndTheOperationsCarryTheirRecords) {
    const std::string bytes = ReadBytes(QV_SIGNED_SPEECH_WRAPPER);
    Put(bytes, SignDetached(bytes, WrapperSigning().signer));
    CSpeechWrapperLaunchpad pad;
    ASSERT_NE(pad.LoadWrapper(plugins, trust), nullptr) << pad.Refusal();
    auto reset = Export<void (*)()>(pad, "qvTestWrapperReset");
    ASSERT_NE(reset, nullptr);
    // The load's own calls come first (the log is read before the reset).
    EXPECT_EQ(Log(pad), "initDll=" + plugins.string() + ";GetSpeechWrapper;");
    reset();
    // The second call returns the wrapper already held and calls no export, so the log stays empty
    // after the reset.
    EXPECT_EQ(pad.LoadWrapper(plugins, trust), pad.Wrapper()) << "loaded once";
    EXPECT_EQ(Log(pad), "");

    EXPECT_TRUE(pad.IsActive());
    EXPECT_TRUE(pad.IsSpeechEngineOffered("Fluency Direct"));
    EXPECT_TRUE(pad.IsSpeechEngineOffered("Dragon NaturallySpeaking"));
    EXPECT_TRUE(pad.IsSpeechEngineOffered("SpeechMagic"));
    // Engine names are compared with case, unlike the short names of the plug-in list.
    EXPECT_FALSE(pad.IsSpeechEngineOffered("fluency direct"));
    pad.Prepare();
    EXPECT_FALSE(pad.HasSession());
    pad.SignIn("anna", "secret", "clinic", "/cds");
    EXPECT_TRUE(pad.HasSession());
    pad.SetAvailable();
    EXPECT_EQ(pad.StartDictation(), 1);
    pad.SetTarget(4242);
    pad.StopDictation();
    pad.Shutdown();
    // The two HasSession entries are the checks before and after the sign-in. The record shows the
    // user as UN and the clinic as AC; the questions about activity and offered engines leave no
    // entry.
    EXPECT_EQ(Log(pad),
              "Prepare;HasSession;SignIn;UN=anna;AC=clinic;HasSession;SetAvailable(1);StartDictation;"
              "SetTarget(4242);StopDictation;Shutdown;");
    Export<void (*)(int)>(pad, "qvTestWrapperSetActive")(0);
    EXPECT_FALSE(pad.IsSpeechEngineOffered("Fluency Direct")) << "an inactive wrapper is not offered";
}

TEST_F(SpeechWrapper, EventsComeFromAnyThreadAndABrokenTextIsDropped) {
    const std::string bytes = ReadBytes(QV_SIGNED_SPEECH_WRAPPER);
    Put(bytes, SignDetached(bytes, WrapperSigning().signer));
    CSpeechWrapperLaunchpad pad;
    ASSERT_NE(pad.LoadWrapper(plugins, trust), nullptr) << pad.Refusal();
    std::vector<std::pair<int, std::u16string>> events;
    std::thread::id from;
    // Runs on the thread that fires the event. It needs no lock here because only one thread fires
    // and the test reads the results after joining it.
    pad.onEvent = [&](int code, const std::u16string& text) {
        events.emplace_back(code, text);
        from = std::this_thread::get_id();
    };
    auto fire = Export<int (*)(int, const uint16_t*)>(pad, "qvTestWrapperFire");
    ASSERT_NE(fire, nullptr);
    // The library gets its callback with the first SetTarget, so an event fired earlier reaches
    // nobody and fire returns 0.
    EXPECT_EQ(fire(1, nullptr), 0) << "no callback before a dictation target";
    pad.SetTarget(1);
    const std::u16string exit = u"exit viewer";
    const std::u16string broken = {u'a', char16_t(0xD800), u'b'};  // a lone surrogate
    // Longer than an event text may be, to show that such a text is shortened and not dropped.
    std::u16string longText(6000, u'x');
    std::thread other([&] {
        fire(7, reinterpret_cast<const uint16_t*>(exit.c_str()));
        fire(8, reinterpret_cast<const uint16_t*>(broken.c_str()));
        fire(9, reinterpret_cast<const uint16_t*>(longText.c_str()));
    });
    // Must be read before the join, since a joined thread has only the empty id.
    const std::thread::id otherId = other.get_id();
    other.join();
    // Three events were fired but two arrive: event 8 with the lone surrogate is dropped, and
    // event 9 takes the second place.
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0], std::make_pair(7, exit));
    EXPECT_EQ(events[1].first, 9);
    EXPECT_EQ(events[1].second.size(), CSpeechWrapperLaunchpad::kMaxEventUnits) << "cut to 4 KiB";
    EXPECT_EQ(from, otherId);
}

// The library is properly signed, so it loads, but there is no wrapper object. The operations must
// then do nothing, and StartDictation returns 0 where a working wrapper returned 1.
TEST_F(SpeechWrapper, ALibraryWithoutTheExportsGivesNoWrapper) {
    const std::string bytes = ReadBytes(QV_WRAPPER_BARE_LIBRARY);
    Put(bytes, SignDetached(bytes, WrapperSigning().signer));
    CSpeechWrapperLaunchpad pad;
    EXPECT_EQ(pad.LoadWrapper(plugins, trust), nullptr);
    EXPECT_TRUE(pad.Loaded()) << "trusted and loaded, but it offers no wrapper";
    EXPECT_FALSE(pad.IsActive());
    EXPECT_EQ(pad.StartDictation(), 0);
    pad.SetTarget(1);  // nothing to call: no crash
    pad.Unload();
    EXPECT_FALSE(pad.Loaded());
}

// The first argument of StartUp says whether the chosen engine is the wrapper's own. If so, and
// the wrapper is active, it is prepared, asked for a session and signed in only when there is
// none. Otherwise it is shut down.
TEST_F(SpeechWrapper, TheEngineStartUpSignsInOnlyWithoutASessionAndShutsDownForAnotherEngine) {
    const std::string bytes = ReadBytes(QV_SIGNED_SPEECH_WRAPPER);
    Put(bytes, SignDetached(bytes, WrapperSigning().signer));
    CSpeechWrapperLaunchpad pad;
    ASSERT_NE(pad.LoadWrapper(plugins, trust), nullptr) << pad.Refusal();
    Export<void (*)()>(pad, "qvTestWrapperReset")();
    pad.StartUp(true, "anna", "secret", "clinic", "/cds");
    EXPECT_EQ(Log(pad), "Prepare;HasSession;SignIn;UN=anna;AC=clinic;");
    // The test wrapper's reset also ends its session: signed in again by
    // hand, the next start-up finds the session.
    Export<void (*)()>(pad, "qvTestWrapperReset")();
    pad.SignIn("anna", "secret", "clinic", "/cds");
    pad.StartUp(true, "anna", "secret", "clinic", "/cds");
    EXPECT_EQ(Log(pad), "SignIn;UN=anna;AC=clinic;Prepare;HasSession;") << "signed in already: prepared only";
    pad.StartUp(false, "anna", "secret", "clinic", "/cds");
    EXPECT_NE(Log(pad).find("Shutdown;"), std::string::npos) << "another engine: shut down";
    // An inactive wrapper is shut down even for its own engine.
    Export<void (*)()>(pad, "qvTestWrapperReset")();
    Export<void (*)(int)>(pad, "qvTestWrapperSetActive")(0);
    pad.StartUp(true, "anna", "secret", "clinic", "/cds");
    // Neither Prepare nor HasSession appears: an inactive wrapper is not started first.
    EXPECT_EQ(Log(pad), "Shutdown;");
}

// The archive's plug-in list: an entry of the short name "fd" (any case)
// installs the wrapper's engine and makes the wrapper available, at once
// when it is loaded, else as soon as it loads; every list counts as read.
TEST_F(SpeechWrapper, ThePluginListsFdEntryMakesTheWrapperAvailableNowOrWhenItLoads) {
    const std::string bytes = ReadBytes(QV_SIGNED_SPEECH_WRAPPER);
    Put(bytes, SignDetached(bytes, WrapperSigning().signer));
    // Only the whole name counts, in any case: "fdx" and "f" do not match, nor does the long name
    // "FluencyDirect".
    const struct {
        std::vector<std::string> names;
        bool listed;
    } cases[] = {
        {{}, false},
        {{"Depth", "fd"}, true},
        {{"FD"}, true},
        {{"Fd"}, true},
        {{"fdx", "f", "dns", "FluencyDirect"}, false},
    };
    for (const auto& c : cases) {
        // Both orders must end alike. If the list comes first, the launchpad remembers it and
        // passes it on when the library loads.
        for (const bool loadedFirst : {true, false}) {
            SCOPED_TRACE(std::to_string(c.names.size()) + (loadedFirst ? " loaded first" : " loaded after"));
            CSpeechWrapperLaunchpad pad;
            CSpeechEngineSettings settings;
            if (loadedFirst) {
                ASSERT_NE(pad.LoadWrapper(plugins, trust), nullptr) << pad.Refusal();
                // Clears the entries of the load itself, so that the log holds what the list
                // causes.
                Export<void (*)()>(pad, "qvTestWrapperReset")();
            }
            EXPECT_EQ(ApplyServerPluginList(c.names, settings, pad), c.listed);
            EXPECT_TRUE(settings.pluginListRead);
            EXPECT_EQ(pad.MadeAvailable(), c.listed);
            if (!loadedFirst) {
                ASSERT_NE(pad.LoadWrapper(plugins, trust), nullptr) << pad.Refusal();
            }
            const std::string log = Log(pad);
            EXPECT_EQ(log.find("SetAvailable(1);") != std::string::npos, c.listed) << log;
            // The first and the last match are the same place only when the entry occurs at most
            // once. If it is absent, both searches give npos and the check holds as well.
            EXPECT_EQ(log.find("SetAvailable(1);"), log.rfind("SetAvailable(1);")) << "told once: " << log;
            // The engine is found even when the list does not name "fd"; the list decides only
            // whether the wrapper is made available.
            EXPECT_NE(settings.FindEngine("Fluency Direct"), nullptr) << "configured from the built-in table";
        }
    }
    // Without a library the list is still read; nothing is called.
    fs::remove(plugins / CSpeechWrapperLaunchpad::kLibraryName);
    CSpeechWrapperLaunchpad none;
    CSpeechEngineSettings settings;
    // The result tells whether "fd" was listed, not whether a wrapper could be told, so it is true
    // without a library too.
    EXPECT_TRUE(ApplyServerPluginList({"fd"}, settings, none));
    EXPECT_EQ(none.LoadWrapper(plugins, trust), nullptr);
}

// The settings page lists the wrapper's engine only with an active
// wrapper; Dragon and SpeechMagic always, a file-drop engine always.
TEST_F(SpeechWrapper, TheSettingsPageListsTheWrappersEngineOnlyWithAnActiveWrapper) {
    const std::string bytes = ReadBytes(QV_SIGNED_SPEECH_WRAPPER);
    Put(bytes, SignDetached(bytes, WrapperSigning().signer));
    // One launchpad never loads anything and the other holds an active wrapper, so each engine is
    // asked about in both situations.
    CSpeechWrapperLaunchpad none, loaded;
    ASSERT_NE(loaded.LoadWrapper(plugins, trust), nullptr) << loaded.Refusal();
    const struct {
        const char* engine;
        bool withoutWrapper, withWrapper;
    } cases[] = {
        {"Fluency Direct", false, true},
        {"Dragon NaturallySpeaking", true, true},
        {"SpeechMagic", true, true},
        {"XML Interface Speech Recognition", true, true},
        {"MagView", true, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IsEngineListedForSettings(none, c.engine), c.withoutWrapper) << c.engine;
        EXPECT_EQ(IsEngineListedForSettings(loaded, c.engine), c.withWrapper) << c.engine;
    }
    // The library stays loaded here; being switched to inactive is enough to take the engine off
    // the page.
    Export<void (*)(int)>(loaded, "qvTestWrapperSetActive")(0);
    EXPECT_FALSE(IsEngineListedForSettings(loaded, "Fluency Direct")) << "an inactive wrapper's engine is not listed";
}

}  // namespace speechwrappertest
