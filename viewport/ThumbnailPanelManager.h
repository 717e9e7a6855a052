#pragma once
// CThumbnailPanelManager: the one object that ties the thumbnail panels of
// the main frames together. It owns the strip settings (shown or hidden,
// beside the grid or across it, the strip size), loads and saves them in
// the profile ("MasterFrame"/"ThumbPanelSetting": bit 20 visible, bits
// 16-17 kept, bits 0-15 size), tells every frame's pane whether it shows,
// and lays the active strips out as one continuous strip (smart scroll:
// each strip shows the next part of the same sequence of thumbnails).
// User-interface thread only.

#include <cstdint>
#include <string>
#include <vector>

#include "settings/InputData.h"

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

class CThumbnailPanelManager {
public:
    static constexpr uint32_t kDefaultSetting = 0x100001;
    static constexpr uint32_t kScrollValueId = 2102;

    // Reads "ThumbPanelSetting" (a profile of another frame version starts
    // visible at size 1; an old "ThumbPanelPosition" is taken over and deleted).
    void LoadSettings(IThumbnailSettingsStore& store);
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
    void ReloadPanels();
    int AppliedOffset() const { return m_appliedOffset; }
    int TotalLength() const { return m_total; }
    // The pixel offsets the last layout gave the active strips, in order.
    const std::vector<int>& StripOffsets() const { return m_offsets; }

    // The shared scroll position of the continuous strip (1/32 units).
    SInputData<int> scrollValue{kScrollValueId, 0};

private:
    IThumbnailStrip* Strip(int position) const;
    void RecomputeSmartScroll();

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
