#pragma once
// CThumbnailPanelManager: the one object that ties the thumbnail panels of
// the main frames together. It owns the strip settings (shown or hidden,
// beside the grid or across it, the strip size), loads and saves them in
// the profile ("MasterFrame"/"ThumbPanelSetting": bit 20 visible, bits
// 16-17 kept, bits 0-15 size), tells every frame's pane whether it shows,
// and lays the active strips out as one continuous strip (smart scroll:
// each strip shows the next part of the same sequence of thumbnails).
// User-interface thread only.

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "settings/DisableGUI.h"
#include "settings/InputData.h"

class CDcvGroup;
class CDcvImage;
class ITQCom;
struct SStudyListStudyData;

// One registered strip: a frame's thumbnail panel as the manager sees it.
class IThumbnailStrip {
public:
    // Its visible length along the strip, in unscaled units (pixels / scale).
    virtual int StripLength() const = 0;
    // One thumbnail's length along the strip, unscaled.
    virtual int ThumbnailExtent() const = 0;
    // Its frame's metrics size / 32.
    virtual float StripScale() const = 0;
    // Where its part of the continuous strip starts, in its pixels.
    virtual void SetStripStart(int pixels) = 0;
    // The frame's pane shows the strip or nothing.
    virtual void ShowPane(bool shown) = 0;
    // Reads the study list again and repaints.
    virtual void ReloadStrip() = 0;
    // Reads the study list again and repaints only what that changed (a
    // reading that changes nothing paints nothing); true when the tree's
    // items or their places changed.
    virtual bool UpdateStrip() {
        ReloadStrip();
        return true;
    }
    // Draws again what it shows (no new reading of the study list).
    virtual void RepaintStrip() {}
    // A tile painted the image for the first time: the thumbnails of its
    // series whose viewed icons that changes are drawn again.
    virtual void FollowViewedImage(const CDcvImage& image) { (void)image; }
    // Its hovered image, series and study follow (and write) the shared
    // selection from now on.
    virtual void BindSelection(SInputData<CDcvImage*>* image, SInputData<CDcvGroup*>* series,
                               SInputData<SStudyListStudyData*>* study) {
        (void)image, (void)series, (void)study;
    }

protected:
    ~IThumbnailStrip() = default;
};

// The profile as the manager reads and writes it.
class IThumbnailSettingsStore {
public:
    virtual std::string ReadString(const char* section, const char* entry) = 0;
    // False when the value is not stored.
    virtual bool ReadInt(const char* section, const char* entry, uint32_t& out) = 0;
    virtual void WriteInt(const char* section, const char* entry, uint32_t value) = 0;
    virtual void WriteString(const char* section, const char* entry, const std::string& text) = 0;
    virtual void DeleteValue(const char* section, const char* entry) = 0;

protected:
    ~IThumbnailSettingsStore() = default;
};

class CThumbnailPanelManager final : public IInputDataCallback {
public:
    static constexpr uint32_t kDefaultSetting = 0x100001;
    static constexpr uint32_t kScrollValueId = 2102;
    static constexpr uint32_t kCurrentImageId = 2103, kCurrentSeriesId = 2104, kCurrentStudyId = 2105;
    // The command groups the selection enables (1-10).
    static constexpr int kGroupCount = 10;

    CThumbnailPanelManager();
    ~CThumbnailPanelManager();
    CThumbnailPanelManager(const CThumbnailPanelManager&) = delete;
    CThumbnailPanelManager& operator=(const CThumbnailPanelManager&) = delete;

    // Reads "ThumbPanelSetting" (a profile of another frame version starts
    // visible at size 1; an old "ThumbPanelPosition" is taken over and
    // deleted); with the command table, fills the command groups.
    void LoadSettings(IThumbnailSettingsStore& store, ITQCom* commands = nullptr);
    // The series commands join their groups (each group then takes the
    // state the current selection gives it). Commands not registered are
    // left out.
    void FillCommandGroups(ITQCom& commands);
    // Whether command group 1-10 is enabled now.
    bool IsGroupEnabled(int group) const;
    // How many commands group 1-10 holds.
    size_t GroupSize(int group) const;

    // The shared selection of the thumbnail windows: the current image,
    // series and study (the series is also the application's current one).
    SInputData<CDcvImage*> currentImage{kCurrentImageId, nullptr};
    SInputData<CDcvGroup*> currentSeries{kCurrentSeriesId, nullptr};
    SInputData<SStudyListStudyData*> currentStudy{kCurrentStudyId, nullptr};
    // The current series changed (after the groups followed it).
    std::function<void(CDcvGroup*)> onCurrentSeries;
    // Follows a change of the selection (2103-2105): the groups' states.
    void OnInputDataChanged(uint32_t id) override;
    void SaveSettings(IThumbnailSettingsStore& store) const;
    uint32_t StoredSetting() const;
    // The setting the last load took (after any old value was converted).
    uint32_t LoadedSetting() const { return m_loaded; }

    int RegisterPanel(IThumbnailStrip* strip);
    void UnregisterPanel(int position);
    void ActivatePanel(int position);
    void DeactivatePanel(int position);
    size_t ActiveCount() const { return m_active.size(); }

    // 0 hidden, 1 beside the grid, 2 across it.
    void SetMode(int mode, bool force);
    int GetMode() const { return m_mode; }
    // 1 shows, 0 hides.
    void SetVisible(bool visible);
    bool IsVisible() const { return m_visible; }
    // The side of the grid the frames show the strip on, kept in the stored
    // setting's side bits (bit 16: above the grid; clear: left of it).
    static constexpr uint32_t kAboveGridBit = 0x10000u;
    bool AboveGrid() const { return (m_sideBits & kAboveGridBit) != 0; }
    void SetAboveGrid(bool above) { m_sideBits = above ? (m_sideBits | kAboveGridBit) : (m_sideBits & ~kAboveGridBit); }
    // A strip's border was dragged: size 0 hides every strip.
    void SetStripSize(int value);
    void RestoreStripSize();
    int StripSize() const { return m_stripSize; }
    int RequestedSize() const { return m_requestedSize; }
    bool IsSmartScrollActive() const { return m_smartScrollActive; }
    // Raised while the application starts or applies changed settings: a
    // drag of a strip's edge meanwhile keeps the stored count.
    void RaiseSettingsCounter() { ++m_settingsCounter; }
    void LowerSettingsCounter() {
        if (m_settingsCounter > 0) --m_settingsCounter;
    }
    int SettingsCounter() const { return m_settingsCounter; }

    // The continuous strip: offset e and each active strip's pixel offset.
    void Layout(bool force);
    void Refresh(bool force);
    void UpdateFrames();
    // Unless panel updates are held: every active strip reads the study
    // list again (with `reload`), then the strip is laid out and repainted.
    void SetAllPanels(bool reload, bool force);
    void ReloadPanels();
    // Every active strip reloads, the strip is laid out and repainted.
    void ReloadAndRepaint();
    // Every active strip draws again.
    void RepaintPanels();
    // A tile painted the image for the first time (it is viewed now): the
    // strips show that with their next paint, not at the next hang.
    void ImageViewed(const CDcvImage& image);
    // Every active strip follows the study list and repaints what changed
    // in it, then the strip is laid out (a loading study's tick, which
    // mostly finds nothing new). While updates are held it waits as
    // ReloadAndRepaint does.
    void UpdatePanels();
    // While held (counted: a series operation holds them while it
    // rearranges the series), SetAllPanels does nothing and a
    // ReloadAndRepaint waits: the last release runs it once.
    void HoldPanelUpdates() { ++m_updateHolds; }
    void ReleasePanelUpdates();
    bool PanelUpdatesHeld() const { return m_updateHolds > 0; }
    int AppliedOffset() const { return m_appliedOffset; }
    int TotalLength() const { return m_total; }
    // The pixel offsets the last layout gave the active strips, in order.
    const std::vector<int>& StripOffsets() const { return m_offsets; }

    // The shared scroll position of the continuous strip (1/32 units).
    SInputData<int> scrollValue{kScrollValueId, 0};

private:
    IThumbnailStrip* Strip(int position) const;
    void RecomputeSmartScroll();
    void EnableGroup(int group, bool enabled);
    void FollowImage();
    void FollowSeries();
    SDataInputHolderReader<CDcvImage*> m_imageHolder{this};
    SDataInputHolderReader<CDcvGroup*> m_seriesHolder{this};
    SDataInputHolderReader<SStudyListStudyData*> m_studyHolder{this};
    std::array<CDisableGUIItemList, kGroupCount> m_groups;
    std::array<bool, kGroupCount> m_groupEnabled{};
    bool m_filled = false;
    int m_updateHolds = 0;
    bool m_refreshPending = false;

    std::vector<IThumbnailStrip*> m_registered;  // null: unregistered
    std::vector<int> m_active;                   // positions, in registration order
    std::vector<int> m_offsets;
    int m_appliedOffset = 0;
    int m_total = 0;
    int m_thumbnailExtent = 128;
    int m_nesting = 0;
    bool m_visible = true;
    uint32_t m_sideBits = 0;
    int m_requestedSize = 1;
    int m_stripSize = 1;
    int m_horizontalLayout = 1;
    int m_paneOrientation = 1;
    bool m_smartScrollActive = false;
    bool m_smartScrollEnabled = true;
    int m_mode = 2;
    int m_settingsCounter = 0;
    uint32_t m_loaded = kDefaultSetting;
};

// The manager the application owns (null before it exists and after it goes).
void SetThumbnailPanelManager(CThumbnailPanelManager* manager);
CThumbnailPanelManager* GetThumbnailPanelManager();

// Holds the application's manager's panel updates while it lives (none: nothing).
class CThumbnailUpdateHold {
public:
    CThumbnailUpdateHold() : m_manager(GetThumbnailPanelManager()) {
        if (m_manager) m_manager->HoldPanelUpdates();
    }
    ~CThumbnailUpdateHold() {
        if (m_manager) m_manager->ReleasePanelUpdates();
    }
    CThumbnailUpdateHold(const CThumbnailUpdateHold&) = delete;
    CThumbnailUpdateHold& operator=(const CThumbnailUpdateHold&) = delete;

private:
    CThumbnailPanelManager* m_manager;
};
