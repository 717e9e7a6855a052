/*
 * Changes keys in the settings tree, runs CMachineSettings::LoadLocalSettings and checks what
 * reached the frames, the registry and the recording hooks. Start has to come before Run, because
 * it creates the frames and the settings object and then clears the tree's dirty marks, so that a
 * run acts on what the test itself changed. Run empties the list of hook calls first, which is why
 * each check sees a single run. The last test adds a speech engine double that keeps its
 * configuration between runs.
 */
#include "app/settings/MachineSettings.h"

#include <algorithm>
#include <map>

#include "AppShellTestSupport.h"
#include "settings/ProtectedText.h"

namespace {

using qvshell::ShellTest;

// Records each call as a line of text, so tests can check what was called, how often and in which
// order. Warnings have a list of their own and do not disturb the order of the calls.
struct CSettingsHooks : ILocalSettingsHooks {
    // Begin and end move one counter, so a value other than 0 after a run means that a batch was
    // left open or closed twice.
    void BeginBatch() override { ++batches; }
    void EndBatch() override { --batches; }
    void ApplyCacheSettings(const std::string& path, int size, int safety) override {
        calls.push_back("cache " + path + " " + std::to_string(size) + " " + std::to_string(safety));
    }
    void StoreCacheSetup() override { calls.push_back("store cache"); }
    // The window is not recorded, only the direction of the change.
    void SetFrameThumbnails(HWND, bool on) override { calls.push_back(std::string("thumbnails ") + (on ? "on" : "off")); }
    void UiSizeChanged() override { calls.push_back("ui size"); }
    void StorePrefetchSetup() override { calls.push_back("store prefetch"); }
    void StartPrefetch() override { calls.push_back("start prefetch"); }
    void CancelPrefetch() override { calls.push_back("cancel prefetch"); }
    void PrefetchStandbyChanged() override { calls.push_back("prefetch standby"); }
    void WriteUserProfile() override { calls.push_back("write profile"); }
    void LogWarning(const std::string& text) override { warnings.push_back(text); }
    int batches = 0;
    std::vector<std::string> calls, warnings;
};

class MachineSettingsTest : public ShellTest {
protected:
    CMainFrames& Start(const std::string& monitors) {
        CMainFrames& frames = Init(monitors);
        // EXPECT and not ASSERT, because the function returns a reference and ASSERT can only
        // leave a function without a result.
        EXPECT_TRUE(frames.CreateMainFrames());
        m_settings = std::make_unique<CMachineSettings>(frames, m_tree, *m_profile, &m_settingsHooks);
        m_tree.ClearDirty("");  // start-up is over
        return frames;
    }
    // The flag tells whether the run follows the settings window. With true the profile is written
    // at the end; with false it is not.
    void Run(bool afterSettingsWindow = true) {
        // Only the calls are cleared. A test that counts warnings has to clear that list itself.
        m_settingsHooks.calls.clear();
        m_settings->LoadLocalSettings(afterSettingsWindow);
        EXPECT_EQ(m_settingsHooks.batches, 0);  // the redraw batch always ends
    }
    uint32_t Registry(const std::string& section, const std::string& entry) {
        // An entry that cannot be read leaves this value in place, so a missing entry is not
        // mistaken for a stored 0.
        uint32_t v = 0xDEAD;
        ProfileValue(section, entry, v);
        return v;
    }
    int Unit(CMainFrames& frames, size_t monitor) {
        return static_cast<int>(frames.Monitors()[monitor]->metrics->GetUnit());
    }

    // Declared before m_settings, which holds a pointer to it. Members are destroyed in reverse
    // order, so the hooks outlive the object that calls them.
    CSettingsHooks m_settingsHooks;
    std::unique_ptr<CMachineSettings> m_settings;
};

TEST_F(MachineSettingsTest, FramesAreDisabledEnabledAndRenumbered) {
    CMainFrames& frames = Start("1920x1080+0+0*;1920x1080+1920+0;1920x1080+3840+0");
    // The handle is taken before the run, since the record drops it when the frame is closed.
    HWND second = frames.Records()[1]->frame;
    // Keys count frames from 1 and records from 0, so Frame2 is Records()[1].
    m_tree.SetInt("Local/Frames/Frame2/Enabled", 0, false);
    Run();
    EXPECT_FALSE(IsWindow(second));
    // The record of a disabled frame stays in its place without a window and with number -1. The
    // frames after it move up: the third goes from number 2 to 1.
    EXPECT_EQ(frames.Records()[1]->frame, nullptr);
    EXPECT_EQ(frames.Records()[1]->number, -1);
    EXPECT_EQ(frames.Records()[2]->number, 1);
    EXPECT_EQ(Registry("Frames", "Frame2Enabled"), 0u);
    EXPECT_EQ(m_hooks.gone, std::vector<int>{1});
    EXPECT_EQ(m_hooks.framesChanged, 1);
    EXPECT_EQ(m_settingsHooks.calls.back(), "write profile");

    m_tree.SetInt("Local/Frames/Frame2/Enabled", 1, false);
    // Enabling makes a new window that fills the second monitor, from 1920 to 3840, and gives the
    // old numbers back. As this run does not follow the settings window, no profile is written.
    Run(false);
    ASSERT_TRUE(frames.Records()[1]->frame);
    EXPECT_EQ(qvshell::Text(WindowRect(frames.Records()[1]->frame)), qvshell::Text(RECT{1920, 0, 3840, 1080}));
    EXPECT_EQ(frames.Records()[1]->number, 1);
    EXPECT_EQ(frames.Records()[2]->number, 2);
    EXPECT_EQ(Registry("Frames", "Frame2Enabled"), 1u);
    EXPECT_TRUE(std::find(m_settingsHooks.calls.begin(), m_settingsHooks.calls.end(), "write profile") ==
                m_settingsHooks.calls.end());

    // Thumbnails of a frame follow their key.
    m_tree.SetInt("Local/Frames/Frame3/Thumbnails", 0, false);
    Run();
    EXPECT_EQ(frames.Records()[2]->thumbnails, 0);
    EXPECT_EQ(Registry("Frames", "Frame3Thumbnails"), 0u);
    EXPECT_EQ(m_settingsHooks.calls.front(), "thumbnails off");
}

TEST_F(MachineSettingsTest, MasterMovesToTheChosenMonitorClampedToTheMonitorCount) {
    CMainFrames& frames = Start("1920x1080+0+0*;1920x1080+1920+0;1920x1080+3840+0");
    // The key counts monitors from 1 and is held to 1 through 3. So 10 becomes 3 and gives index
    // 2, while -4 becomes 1 and gives index 0.
    struct SCase {
        int value, index;
    } const cases[] = {{3, 2}, {10, 2}, {0, 0}, {-4, 0}, {2, 1}};
    for (const auto& c : cases) {
        m_tree.SetInt("Local/Frames/Primary", c.value, false);
        Run();
        EXPECT_EQ(frames.MasterIndex(), c.index) << c.value;
        EXPECT_EQ(frames.MasterFrame(), frames.Records()[static_cast<size_t>(c.index)]->frame) << c.value;
        // The registry gets the number after clamping, not the one the user typed.
        EXPECT_EQ(Registry("Frames", "Primary"), static_cast<uint32_t>(c.index + 1)) << c.value;
        // Moving the master has to clear the old mark as well as set the new one.
        int masters = 0;
        for (const auto& m : frames.Monitors()) masters += m->master;
        EXPECT_EQ(masters, 1) << c.value;
    }
    // A disabled master monitor keeps its frame.
    m_tree.SetInt("Local/Frames/Frame2/Enabled", 0, false);
    // The last case above left monitor 2 as master, so the key cleared here belongs to the
    // master's own frame.
    Run();
    EXPECT_TRUE(IsWindow(frames.Records()[1]->frame));
}

TEST_F(MachineSettingsTest, DpiOverridesAreAppliedAndClearedInTheSameRun) {
    CMainFrames& frames = Start("1920x1080+0+0*;1920x1080+1920+0/raw=110");
    // Start-up leaves the unit at 32 although the second monitor declares a raw DPI of 110.
    EXPECT_EQ(Unit(frames, 1), 32);
    m_tree.SetInt("Local/Monitor/Monitor2/Dpi", 120, false);
    Run();
    EXPECT_EQ(frames.Monitors()[1]->effectiveDpiX, 120u);
    EXPECT_EQ(Registry("Monitor", "Monitor2DPI"), 120u);
    // The unit grows with the DPI: 32 * 120 / 96 = 40.
    EXPECT_EQ(Unit(frames, 1), 40);
    // The frame is also placed again within the same run, with the new unit and DPI, so it does
    // not wait for a restart.
    EXPECT_EQ(m_factory.LastPlacement(frames.Records()[1]->frame)->unit, 40);
    EXPECT_EQ(m_factory.LastPlacement(frames.Records()[1]->frame)->dpi, 120u);

    // Cleared: the registry value goes and the DPI found at start-up is back;
    // at exactly 96 the raw DPI of the panel decides the unit (110 gives 36).
    m_tree.ClearUserValues("Local/Monitor/Monitor2/Dpi");
    Run();
    uint32_t value = 0;
    // The entry must be gone and not merely set to 96, since a stored value would count as an
    // override.
    EXPECT_FALSE(ProfileValue("Monitor", "Monitor2DPI", value));
    EXPECT_EQ(frames.Monitors()[1]->effectiveDpiX, 96u);
    EXPECT_EQ(Unit(frames, 1), 36);
    EXPECT_EQ(Unit(frames, 0), 32);  // no raw DPI declared: the effective one

    // Nonsense values are held to a usable range.
    m_tree.SetInt("Local/Monitor/Monitor1/Dpi", 5, false);
    Run();
    // The DPI is held between 64 and 1536: 5 is raised to the lower end and 2000000000 is cut to
    // the upper.
    EXPECT_EQ(frames.Monitors()[0]->effectiveDpiX, 64u);
    m_tree.SetInt("Local/Monitor/Monitor1/Dpi", 2000000000, false);
    Run();
    EXPECT_EQ(frames.Monitors()[0]->effectiveDpiX, 1536u);
}

TEST_F(MachineSettingsTest, BaseIconSizeIsClampedAndRescalesEveryMonitor) {
    CMainFrames& frames = Start("1920x1080+0+0*;2560x1440+1920+0@1.5");
    struct SCase {
        // Sizes are held to 24 through 64 before they are scaled. For 80 the stored size is 64,
        // which gives a unit of 64 on the first monitor and 64 * 1.5 = 96 on the second.
        int value, stored, unit0, unit1;
    } const cases[] = {{80, 64, 64, 96}, {10, 24, 24, 36}, {40, 40, 40, 60}};
    for (const auto& c : cases) {
        m_tree.SetInt("Frame/BaseIconSize", c.value, false);
        Run();
        EXPECT_EQ(Registry("Frames", "FrameBaseSize"), static_cast<uint32_t>(c.stored)) << c.value;
        EXPECT_EQ(frames.BaseSize(), c.stored);
        EXPECT_EQ(Unit(frames, 0), c.unit0) << c.value;
        EXPECT_EQ(Unit(frames, 1), c.unit1) << c.value;
        // The size change is announced once per run, not once per monitor.
        EXPECT_EQ(std::count(m_settingsHooks.calls.begin(), m_settingsHooks.calls.end(), "ui size"), 1);
    }
    // A value on the limit passes unchanged, and one just above it is cut back.
    EXPECT_EQ(ClampBaseIconSize(24), 24);
    EXPECT_EQ(ClampBaseIconSize(65), 64);
}

TEST_F(MachineSettingsTest, PrefetchServerTextsAreRewrittenOrRefusedWithoutLoss) {
    Start("1920x1080+0+0*");
    struct SCase {
        const char* text;
        const char* stored;  // null: refused
    } const cases[] = {
        {"https://pacs.example/", "https://pacs.example:443"},
        {"HTTPS://pacs.example:8443", "http://pacs.example:8443"},
        {"pacs.example:8080", "http://pacs.example:8080"},
        {"pacs.example", "http://pacs.example:80"},
        {"http://pacs.example/8081/studies", "http://pacs.example:8081"},
        {"https://:443", nullptr},
        {"pacs.example:0", nullptr},
        {"pacs.example:70000", nullptr},
        {"pacs.example:99999999999999999999", nullptr},
        {"pacs.example:80a", nullptr},
        {"", nullptr},
        {"pacs example", nullptr},
        {"user@pacs.example", nullptr},
    };
    // Holds the last server that was accepted. The first case is a valid one, so this is filled
    // before a refused text is compared with it.
    SPrefetchServer inUse;
    for (const auto& c : cases) {
        m_settingsHooks.warnings.clear();
        m_tree.SetString("Local/Prefetch/Server", c.text, false);
        Run(false);
        // An accepted text is written back into the tree in full form, with scheme, host and port.
        // Without a port https gets 443 and http 80, and a text without a scheme counts as http. A
        // number that opens the path is taken as the port, as with /8081/studies.
        std::string stored;
        m_tree.GetString("Local/Prefetch/Server", stored, false);
        if (c.stored) {
            EXPECT_EQ(stored, c.stored) << c.text;
            EXPECT_TRUE(m_settingsHooks.warnings.empty()) << c.text;
            inUse = m_settings->prefetch.server;
        } else {
            // The user's text stays; the server in use stays; the log says why.
            EXPECT_EQ(stored, c.text);
            EXPECT_EQ(FormatPrefetchServer(m_settings->prefetch.server), FormatPrefetchServer(inUse)) << c.text;
            // This has to stop the test, because the next line reads the first warning.
            ASSERT_EQ(m_settingsHooks.warnings.size(), 1u) << c.text;
            EXPECT_NE(m_settingsHooks.warnings[0].find("not applied"), std::string::npos);
        }
        // The prefetch setup is stored after a refused text too, since the key did change.
        EXPECT_EQ(m_settingsHooks.calls.back(), "store prefetch") << c.text;
    }
    m_tree.SetInt("Local/Prefetch/Enable", 1, false);
    m_tree.SetInt("Local/Prefetch/CycleTime", 15, false);
    Run(false);
    EXPECT_EQ(m_settings->prefetch.enable, 1);
    EXPECT_EQ(m_settings->prefetch.cycleTime, 15);
    // Switching prefetch on starts it as the last step, after the new values are in place.
    // Switching it off ends with the cancel call instead.
    EXPECT_EQ(m_settingsHooks.calls.back(), "start prefetch");
    m_tree.SetInt("Local/Prefetch/Enable", 0, false);
    Run(false);
    EXPECT_EQ(m_settingsHooks.calls.back(), "cancel prefetch");
    // The standby-only switch is told of as it changes, and only then.
    m_tree.SetInt("Local/Prefetch/StandBy", 1, false);
    Run(false);
    EXPECT_EQ(m_settingsHooks.calls.back(), "prefetch standby");
    EXPECT_EQ(m_settings->prefetch.standBy, 1);
    // Nothing was changed since the previous run, so the standby call must not be repeated.
    Run(false);
    EXPECT_EQ(std::count(m_settingsHooks.calls.begin(), m_settingsHooks.calls.end(), "prefetch standby"), 0);
}

TEST_F(MachineSettingsTest, ASecondRunChangesNothing) {
    CMainFrames& frames = Start("1920x1080+0+0*;1920x1080+1920+0");
    m_tree.SetString("Local/Cache/Path", "/data/cache", false);
    m_tree.SetInt("Local/Cache/Size", 4096, false);
    m_tree.SetInt("Local/Frames/Frame2/Enabled", 0, false);
    m_tree.SetInt("Frame/BaseIconSize", 48, false);
    m_tree.SetString("Local/Prefetch/Server", "pacs:8080", false);
    Run(false);
    // The safety value was never set here and arrives as 0. The cache call comes before all others
    // of the run.
    EXPECT_EQ(m_settingsHooks.calls.front(), "cache /data/cache 4096 0");
    EXPECT_FALSE(m_settingsHooks.calls.empty());
    // The counts of windows made and placed are kept, so the second run can be shown to touch no
    // window, not even to put one back where it already is.
    const auto placements = m_factory.placed.size();
    const auto made = m_factory.made.size();
    Run(false);
    EXPECT_TRUE(m_settingsHooks.calls.empty());
    EXPECT_EQ(m_factory.placed.size(), placements);
    EXPECT_EQ(m_factory.made.size(), made);
    EXPECT_EQ(frames.Records()[1]->frame, nullptr);
    EXPECT_EQ(Unit(frames, 0), 48);
    // The first run rewrites the server text in the tree. That write must not leave a dirty mark
    // behind, or each run would bring about another.
    EXPECT_FALSE(m_tree.IsDirty(""));
}

}  // namespace

namespace {

// An engine configuration that keeps what it was told.
struct CSpeechDouble : ISpeechEngineSettings {
    // The order matters, because the ActiveEngine setting is an index into this list: 1 is Fluency
    // Direct. Unknown and Gone appear in the lists below but not here, so their settings must be
    // ignored.
    std::vector<std::string> EngineNames() override { return {"Dragon", "Fluency Direct", "SpeechMagic", "Ext"}; }
    // The value changes only when a test sets it. SetEngineName records the name but does not
    // switch the engine.
    int ActiveEngine() override { return active; }
    std::vector<std::string> ConfiguredEngines() override { return {"Dragon", "Fluency Direct", "Unknown"}; }
    std::vector<std::string> ExternalEngines() override { return {"Ext", "Gone"}; }
    void Set(const std::string& engine, const std::string& key, const std::string& value) override {
        config[engine + "." + key] = value;
    }
    // Writes the whole configuration as one text. The map is sorted, so equal configurations give
    // equal texts and a comparison before and after shows whether anything changed.
    std::string Snapshot() override {
        std::string s;
        for (const auto& [k, v] : config) s += k + "=" + v + ";";
        return s;
    }
    std::string ProcessUponName(int index) override { return "upon" + std::to_string(index); }
    void SetEngineName(const std::string& name) override { names.push_back(name); }
    void Post(UINT message) override { posted.push_back(message); }
    void ReloadExternalEngines() override { ++reloads; }
    int active = 0, reloads = 0;
    std::map<std::string, std::string> config;
    std::vector<std::string> names;
    std::vector<UINT> posted;
};

TEST_F(MachineSettingsTest, SpeechEnginesTakeTheirChangedKeysAndPasswordsAreOpenedOnlyToHandThemOver) {
    Start("1920x1080+0+0*");
    CSpeechDouble speech;
    const auto keyFile = m_dir / "secret.key";
    m_settings->SetSpeechEngines(&speech, keyFile);

    // A change of engine: the new one on, the others off, both messages.
    m_tree.SetInt("Local/SpeechRecog/ActiveEngine", 1, false);
    m_tree.SetString("Local/SpeechRecog/Fluency Direct/Account", "radiology", false);
    m_tree.SetString("Local/SpeechRecog/Unknown/Username", "nobody", false);
    Run(false);
    EXPECT_EQ(speech.config["Fluency Direct.TR"], "O");
    EXPECT_EQ(speech.config["Dragon.TR"], "N");
    EXPECT_EQ(speech.config["Fluency Direct.AC"], "radiology");
    // Uses count, because the index operator would create the missing entry.
    EXPECT_EQ(speech.config.count("Unknown.UN"), 0u);  // not in the engine list
    EXPECT_EQ(speech.names, std::vector<std::string>{"Fluency Direct"});
    EXPECT_EQ(speech.posted, (std::vector<UINT>{41022, 41064}));

    // A sealed password is opened for the engine; the setting stays sealed.
    std::string key, error, sealed;
    // Reads the key from the same file the settings object was given, so what is sealed here can
    // be opened during the run.
    ASSERT_TRUE(protected_text::LoadOrCreateKey(keyFile, key, error)) << error;
    const std::u16string plain = u"s3cret";
    // The password is sealed as UTF-16 bytes, hence the size times two: the six characters of
    // s3cret make 12 bytes.
    ASSERT_TRUE(protected_text::Seal(std::string(reinterpret_cast<const char*>(plain.data()), plain.size() * 2), key, sealed));
    m_tree.SetStringW("Local/SpeechRecog/Dragon/Password", std::u16string(sealed.begin(), sealed.end()), false);
    // Makes the double report the engine chosen above, so that the next run sees a new password
    // but no change of engine.
    speech.active = 1;
    speech.posted.clear();
    Run(false);
    EXPECT_EQ(speech.config["Dragon.PW"], "s3cret");
    EXPECT_EQ(speech.config["Dragon.TR"], "N");  // no engine change: left as it was
    // A changed password alone is enough to post both messages again.
    EXPECT_EQ(speech.posted, (std::vector<UINT>{41022, 41064}));
    std::u16string stored;
    m_tree.GetStringW("Local/SpeechRecog/Dragon/Password", stored, false);
    // The plain text goes to the engine only; the tree still holds the sealed text.
    EXPECT_EQ(std::string(stored.begin(), stored.end()), sealed);

    // One altered byte: refused with a warning, the engine keeps its password.
    // A character in the middle of the base64 text carries six bits of data
    // (near the end some bits may be padding the decoder ignores).
    const size_t middle = sealed.size() / 2;
    // The replacement always differs from the character it replaces, so the text is sure to
    // change.
    sealed[middle] = sealed[middle] == 'A' ? 'g' : 'A';
    m_tree.SetStringW("Local/SpeechRecog/Dragon/Password", std::u16string(sealed.begin(), sealed.end()), false);
    m_settingsHooks.warnings.clear();
    Run(false);
    EXPECT_EQ(speech.config["Dragon.PW"], "s3cret");
    ASSERT_EQ(m_settingsHooks.warnings.size(), 1u);

    // External engines: the process-upon name and the output file.
    m_tree.SetInt("Local/ExternalReporting/Ext/ProcessUpon", 9, false);
    m_tree.SetString("Local/ExternalReporting/Ext/OutputFile", "/tmp/out.txt", false);
    m_tree.SetInt("Local/ExternalReporting/Gone/ProcessUpon", 1, false);
    speech.posted.clear();
    Run(false);
    // The setting of 9 is above the range and is held to 3 before the name is looked up.
    EXPECT_EQ(speech.config["Ext.TR"], "upon3");
    EXPECT_EQ(speech.config["Ext.OF"], "/tmp/out.txt");
    EXPECT_EQ(speech.config.count("Gone.TR"), 0u);
    EXPECT_TRUE(speech.posted.empty());  // external engines start nothing; their definitions reload
    // Four runs have been made and three altered the configuration: the engine change, the new
    // password and the external engine. The refused password altered nothing and so reloaded
    // nothing.
    EXPECT_EQ(speech.reloads, 3);

    // Nothing changed: nothing posted, nothing reloaded.
    speech.posted.clear();
    Run(false);
    EXPECT_TRUE(speech.posted.empty());
    EXPECT_EQ(speech.reloads, 3);
}

}  // namespace
