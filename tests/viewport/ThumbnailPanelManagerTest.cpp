// The thumbnail panel manager: its profile setting (another frame version,
// the old position value taken over and deleted), showing and hiding every
// frame's strip, and the continuous strip's offsets with smart scroll.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <vector>

#include "viewport/ThumbnailPanelManager.h"

namespace {

// Settings kept in memory for the tests. A key is the section and entry joined by a slash, such as
// "MasterFrame/FrameVer", and strings and numbers live in separate maps, so one key could hold
// both. The tests fill and read the maps directly, going round the interface.
struct SStore final : IThumbnailSettingsStore {
    std::map<std::string, std::string> strings;
    std::map<std::string, uint32_t> ints;
    std::string ReadString(const char* section, const char* entry) override {
        auto it = strings.find(std::string(section) + "/" + entry);
        return it == strings.end() ? "" : it->second;
    }
    // A missing entry returns false and leaves `out` as the caller set it. ReadString has no such
    // signal: there a missing entry and a stored empty string look the same.
    bool ReadInt(const char* section, const char* entry, uint32_t& out) override {
        auto it = ints.find(std::string(section) + "/" + entry);
        if (it == ints.end()) return false;
        out = it->second;
        return true;
    }
    void WriteInt(const char* section, const char* entry, uint32_t value) override {
        ints[std::string(section) + "/" + entry] = value;
    }
    void WriteString(const char* section, const char* entry, const std::string& text) override {
        strings[std::string(section) + "/" + entry] = text;
    }
    // Only numbers are erased, a string under the same key stays. Erasing a missing key does
    // nothing.
    void DeleteValue(const char* section, const char* entry) override { ints.erase(std::string(section) + "/" + entry); }
};

// A strip that draws nothing: it answers with fixed measures and records what the manager tells
// it. The length is in unscaled units, while the thumbnail extent is in pixels, 128 at scale 1 and
// 256 at scale 2.
struct SStrip final : IThumbnailStrip {
    SStrip(int length, float scale) : length(length), scale(scale) {}
    int StripLength() const override { return length; }
    int ThumbnailExtent() const override { return static_cast<int>(128 * scale); }
    float StripScale() const override { return scale; }
    void SetStripStart(int pixels) override { start = pixels; }
    void ShowPane(bool s) override { shown = s; }
    void ReloadStrip() override { ++reloads; }
    void RepaintStrip() override { ++repaints; }
    void BindSelection(SInputData<CDcvImage*>* i, SInputData<CDcvGroup*>* g, SInputData<SStudyListStudyData*>* s) override {
        image = i, series = g, study = s;
    }
    int length;
    float scale;
    // No expected start is negative, so -1 shows that SetStripStart was never called, which a
    // default of 0 would hide.
    int start = -1;
    bool shown = false;
    int reloads = 0;
    int repaints = 0;
    SInputData<CDcvImage*>* image = nullptr;
    SInputData<CDcvGroup*>* series = nullptr;
    SInputData<SStudyListStudyData*>* study = nullptr;
};

// Each row seeds a store, loads it, saves it and loads it once more, so both the reading of old
// forms and the round trip are checked.
TEST(ThumbnailPanelManager, TheProfileSettingAndItsOldForms) {
    struct SCase {
        const char* what;
        std::string version;
        bool hasOld;
        uint32_t old, setting, loaded;
        bool oldKept;
        uint32_t mode;  // a strip stored hidden stays hidden (mode 0)
    } cases[] = {
        {"another frame version", "720000", false, 0, 0x000005, CThumbnailPanelManager::kDefaultSetting, false, 2},
        {"the old position value", "730002", true, 0x20005, 0x100003, 0x20001, false, 0},
        {"the setting", "730002", false, 0, 0x110004, 0x110004, false, 2},
        {"the setting, hidden", "730002", false, 0, 0x010004, 0x010004, false, 0},
        {"nothing stored", "730002", false, 0, 0, CThumbnailPanelManager::kDefaultSetting, false, 2},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.what);
        SStore store;
        store.strings["MasterFrame/FrameVer"] = c.version;
        // An old value is written only when the row asks for it, and a setting of 0 means that the
        // entry is absent, not stored as zero.
        if (c.hasOld) store.ints["MasterFrame/ThumbPanelPosition"] = c.old;
        if (c.setting) store.ints["MasterFrame/ThumbPanelSetting"] = c.setting;
        CThumbnailPanelManager manager;
        manager.LoadSettings(store);
        // In the old-position row 0x20005 wins over the stored 0x100003: its bit 0x20000 is kept,
        // but the size becomes 1, neither 5 nor 3, and the visible bit is not set, hence mode 0.
        EXPECT_EQ(manager.LoadedSetting(), c.loaded);
        EXPECT_EQ(store.ints.count("MasterFrame/ThumbPanelPosition"), c.oldKept ? 1u : 0u);
        // The low 16 bits are the size: 0x110004 gives 4.
        EXPECT_EQ(manager.RequestedSize(), static_cast<int>(c.loaded & 0xFFFF));
        // Saved back as read: size, side bits and the visible bit.
        manager.SaveSettings(store);
        // The mask takes the 16 size bits and the two bits above them, so 0x110004 is compared as
        // 0x10004. The visible bit, 0x100000, lies outside it and is checked on its own.
        EXPECT_EQ(store.ints["MasterFrame/ThumbPanelSetting"] & 0x3FFFFu, c.loaded & 0x3FFFFu);
        EXPECT_EQ(store.ints["MasterFrame/ThumbPanelSetting"] & 0x100000u, manager.IsVisible() ? 0x100000u : 0u);
        EXPECT_EQ(manager.IsVisible(), c.mode != 0);
        EXPECT_EQ(store.ints["Local/Layout"], c.mode);
        // Read again, the saved setting comes back.
        CThumbnailPanelManager again;
        again.LoadSettings(store);
        // Compared with the whole saved number, so bits outside the two masks above must survive
        // as well.
        EXPECT_EQ(again.LoadedSetting(), store.ints["MasterFrame/ThumbPanelSetting"]);
    }
}

TEST(ThumbnailPanelManager, TwoStripsContinueEachOtherAtEachFramesScale) {
    // Offsets and lengths in units must come out the same at both scales; only the pixel values
    // double.
    for (float scale : {1.0f, 2.0f}) {
        SCOPED_TRACE(scale);
        CThumbnailPanelManager manager;
        SStrip a(600, scale), b(400, scale);
        const int pa = manager.RegisterPanel(&a), pb = manager.RegisterPanel(&b);
        // The repeated call must return the first number, not add a second entry for the same
        // strip.
        EXPECT_EQ(manager.RegisterPanel(&a), pa) << "registered once";
        manager.ActivatePanel(pa);
        // One strip: no smart scroll, offset 0.
        EXPECT_FALSE(manager.IsSmartScrollActive());
        EXPECT_EQ(manager.AppliedOffset(), 0);
        EXPECT_EQ(a.start, 0);
        manager.ActivatePanel(pb);
        ASSERT_TRUE(manager.IsSmartScrollActive());
        // max(1000 - 128, 600) = 872: the strips from -872 and -272 units.
        EXPECT_EQ(manager.AppliedOffset(), 872);
        EXPECT_EQ(manager.TotalLength(), 1000);
        // The second strip begins where the first ends: -872 + 600 = -272. At scale 2 these are
        // -1744 and -544 pixels.
        EXPECT_EQ(manager.StripOffsets(), (std::vector<int>{static_cast<int>(-872 * scale), static_cast<int>(-272 * scale)}));
        EXPECT_EQ(manager.scrollValue.Get(), 872);
        // The shared position brings each back to its own start.
        EXPECT_EQ(a.start, 0);
        // Offset plus shared position: -272 + 872 = 600 units, which is 1200 pixels at scale 2.
        // For the first strip -872 + 872 leaves 0.
        EXPECT_EQ(b.start, static_cast<int>(600 * scale));
        EXPECT_TRUE(a.shown && b.shown);
        // One reload comes from the strip's own activation; activating the second strip must not
        // read the first again.
        EXPECT_EQ(a.reloads, 1);
        // Unregistering an active strip also takes it out of the active ones, with no separate
        // call, and one strip alone ends smart scroll.
        manager.UnregisterPanel(pb);
        EXPECT_EQ(manager.ActiveCount(), 1u);
        EXPECT_FALSE(manager.IsSmartScrollActive());
    }
}

TEST(ThumbnailPanelManager, ASizeOfZeroHidesEveryStripAndARestoreShowsThem) {
    CThumbnailPanelManager manager;
    SStrip a(600, 1), b(400, 1);
    manager.ActivatePanel(manager.RegisterPanel(&a));
    manager.ActivatePanel(manager.RegisterPanel(&b));
    ASSERT_TRUE(a.shown && b.shown);
    // Size 0 acts as hiding: the mode goes to 0 and both strips are told. The restore takes no
    // size, so the manager itself has to know what to return to.
    manager.SetStripSize(0);
    EXPECT_FALSE(manager.IsVisible());
    EXPECT_EQ(manager.GetMode(), 0);
    EXPECT_FALSE(a.shown || b.shown);
    manager.RestoreStripSize();
    EXPECT_TRUE(manager.IsVisible());
    EXPECT_EQ(manager.GetMode(), 2);
    EXPECT_TRUE(a.shown && b.shown);
    // Hiding through the flag reaches the strips too, without a size of 0.
    manager.SetVisible(false);
    EXPECT_FALSE(a.shown);
    manager.SetVisible(true);
    EXPECT_TRUE(a.shown);
}


// The refresh entry points reach the active strips only: a reload reads the
// study list again in each, a repaint draws again; a held update does
// nothing. Registration hands every strip the shared selection values.
TEST(ThumbnailPanelManager, RefreshesReachTheActiveStripsAndHeldUpdatesWait) {
    CThumbnailPanelManager manager;
    SStrip a(600, 1), b(400, 1), idle(300, 1);
    manager.ActivatePanel(manager.RegisterPanel(&a));
    manager.ActivatePanel(manager.RegisterPanel(&b));
    // Registered but never activated: it still gets the selection values, yet no refresh may reach
    // it.
    manager.RegisterPanel(&idle);
    for (SStrip* s : {&a, &b, &idle}) {
        EXPECT_EQ(s->image, &manager.currentImage);
        EXPECT_EQ(s->series, &manager.currentSeries);
        EXPECT_EQ(s->study, &manager.currentStudy);
    }
    struct SCase {
        const char* what;
        std::function<void()> run;
        // Expected increases, not totals, because activation has already counted reloads and the
        // strips are shared by all rows. A row must therefore release its own holds before it
        // ends.
        int reloads, repaints;
    };
    // Declared before the table because the held row's lambda captures it by reference; the loop
    // sets it just before each run.
    int reloadsBefore = 0;
    const std::vector<SCase> cases = {
        {"ReloadAndRepaint", [&] { manager.ReloadAndRepaint(); }, 1, 1},
        {"ReloadPanels", [&] { manager.ReloadPanels(); }, 1, 1},
        {"SetAllPanels without reload", [&] { manager.SetAllPanels(false, false); }, 0, 1},
        {"RepaintPanels", [&] { manager.RepaintPanels(); }, 0, 1},
        {"SetAllPanels while held",
         [&] {
             manager.HoldPanelUpdates();
             // This request is dropped, not postponed: the release afterwards brings neither a
             // reload nor a repaint, unlike ReloadAndRepaint in the next row.
             manager.SetAllPanels(true, true);
             manager.ReleasePanelUpdates();
         },
         0, 0},
        {"ReloadAndRepaint while held, twice, under two holds",
         [&] {
             // Holds are counted, so two need two releases. The two requests made meanwhile merge
             // into one reload and one repaint.
             manager.HoldPanelUpdates();
             manager.HoldPanelUpdates();
             manager.ReloadAndRepaint();
             manager.ReloadAndRepaint();
             EXPECT_EQ(a.reloads, reloadsBefore) << "held: nothing is read yet";
             manager.ReleasePanelUpdates();
             EXPECT_EQ(a.reloads, reloadsBefore) << "one hold left";
             manager.ReleasePanelUpdates();
             EXPECT_EQ(a.reloads, reloadsBefore + 1) << "the last release reads the list once";
             manager.ReleasePanelUpdates();  // unmatched: no count below 0, nothing runs
         },
         1, 1},
    };
    for (const SCase& c : cases) {
        reloadsBefore = a.reloads;
        const int reloads = a.reloads, repaints = a.repaints, otherReloads = b.reloads, idleReloads = idle.reloads;
        c.run();
        EXPECT_EQ(a.reloads - reloads, c.reloads) << c.what;
        EXPECT_EQ(a.repaints - repaints, c.repaints) << c.what;
        EXPECT_EQ(b.reloads - otherReloads, c.reloads) << c.what;
        EXPECT_EQ(idle.reloads, idleReloads) << c.what << ": an inactive strip is left alone";
    }
    EXPECT_FALSE(manager.PanelUpdatesHeld());
}
}  // namespace
