/*
 * Lets several thumbnail strips act as one scrolled list and turns series commands on or off to
 * suit the current selection. Strips register for a fixed position, and only activated positions
 * take part in layout, reloading and repainting. Size, mode and visibility changes pass through
 * UpdateFrames and then Layout, which measures the active strips and moves the shared scroll
 * value. Selection changes arrive at OnInputDataChanged, which switches the numbered command
 * groups. Loading and saving pack size, side and visibility into one stored integer.
 */
#include "viewport/ThumbnailPanelManager.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

#include "commands/Command.h"
#include "commands/CommandsContainer.h"
#include "dicom/DcvGroup.h"
#include "dicom/DcvImage.h"
#include "dicom/DcvStudy.h"
#include "settings/TextCase.h"

namespace {

CThumbnailPanelManager* g_manager = nullptr;
constexpr const char* kSection = "MasterFrame";
// Compared as a whole string: with any other stored FrameVer, LoadSettings reads neither position
// value and uses the default.
constexpr const char* kFrameVersion = "730002";
// What an absent old value reads as.
constexpr uint32_t kMissingMarker = 11259375;

// The series commands of each group (1-10).
const std::vector<std::vector<const char*>>& GroupCommands() {
    // Row n - 1 belongs to group n, so the row order must match the numbers passed to EnableGroup,
    // and there must be a row for each entry of m_groups. The empty second row means that
    // switching group 2 only records its state. A command may stand in several rows: SeriesCut is
    // in groups 1, 3, 4 and 5.
    static const std::vector<std::vector<const char*>> groups = {
        {"LayoutSeriesStackGroup", "LayoutSeriesStackPrior", "LayoutSeriesStackStudy", "LayoutSeriesStackSession",
         "SeriesFindLocalizer", "SeriesSplit", "SeriesSort", "SeriesInvert", "SeriesCut", "SeriesJoinForward",
         "SeriesJoinBackward", "SetSeriesOrderLToR", "SetSeriesOrderRToL", "SetSeriesOrderAToP", "SetSeriesOrderPToA",
         "SetSeriesOrderHToF", "SetSeriesOrderFToH"},
        {},
        {"SeriesFindLocalizer", "SeriesSplit", "SeriesSort", "SeriesInvert", "SeriesCut", "SeriesJoinForward",
         "SeriesJoinBackward", "SetSeriesOrderLToR", "SetSeriesOrderRToL", "SetSeriesOrderAToP", "SetSeriesOrderPToA",
         "SetSeriesOrderHToF", "SetSeriesOrderFToH"},
        {"SeriesFindLocalizer", "SeriesSplit", "SeriesSort", "SeriesInvert", "SeriesCut"},
        {"SeriesCut"},
        {"SeriesJoinBackward"},
        {"SeriesJoinForward"},
        {"SetSeriesOrderHToF", "SetSeriesOrderFToH"},
        {"SetSeriesOrderLToR", "SetSeriesOrderRToL"},
        {"SetSeriesOrderAToP", "SetSeriesOrderPToA"},
    };
    return groups;
}

}  // namespace

CThumbnailPanelManager::CThumbnailPanelManager() {
    m_imageHolder.Bind(&currentImage);
    m_seriesHolder.Bind(&currentSeries);
    m_studyHolder.Bind(&currentStudy);
}

// Unbinds in the destructor body, while the three inputs the holders point at still exist; members
// are destroyed only after it.
CThumbnailPanelManager::~CThumbnailPanelManager() {
    m_imageHolder.Unbind();
    m_seriesHolder.Unbind();
    m_studyHolder.Unbind();
}

void CThumbnailPanelManager::FillCommandGroups(ITQCom& commands) {
    // Filled once: the holds stay with the commands they were made on.
    if (m_filled) return;
    m_filled = true;
    const auto& table = GroupCommands();
    for (size_t g = 0; g < m_groups.size(); ++g) {
        // A name the command container does not know is skipped, so a group can hold fewer
        // commands than its row.
        for (const char* name : table[g])
            if (Corvane::ICommand* command = commands.FindByName(name)) m_groups[g].Add(&command->GetDisableGroup());
        // EnableGroup may have run before the commands were known, when the group had no members
        // to act on. The recorded state is applied here once they are in.
        if (!m_groupEnabled[g]) m_groups[g].DisableAll();
    }
}

bool CThumbnailPanelManager::IsGroupEnabled(int group) const {
    return group >= 1 && group <= kGroupCount && m_groupEnabled[static_cast<size_t>(group - 1)];
}

size_t CThumbnailPanelManager::GroupSize(int group) const {
    return group >= 1 && group <= kGroupCount ? m_groups[static_cast<size_t>(group - 1)].Count() : 0;
}

// The group must lie between 1 and kGroupCount; unlike the two queries above, nothing here checks
// it. Acting only on a change keeps DisableAll and EnableAll alternating, however often a
// selection change repeats the same state.
void CThumbnailPanelManager::EnableGroup(int group, bool enabled) {
    bool& state = m_groupEnabled[static_cast<size_t>(group - 1)];
    if (state == enabled) return;
    state = enabled;
    if (enabled)
        m_groups[static_cast<size_t>(group - 1)].EnableAll();
    else
        m_groups[static_cast<size_t>(group - 1)].DisableAll();
}

void CThumbnailPanelManager::OnInputDataChanged(uint32_t id) {
    // Ids carrying the enabled bit do not stand for a new selection here and change no group.
    if (id & kInputDataEnabledBit) return;
    switch (id) {
        case kCurrentImageId: FollowImage(); break;
        case kCurrentSeriesId: FollowSeries(); break;
        case kCurrentStudyId: EnableGroup(2, currentStudy.Ref() != nullptr); break;
        default: break;
    }
}

void CThumbnailPanelManager::FollowImage() {
    // Cutting before the first image of a series cuts nothing.
    CDcvImage* image = currentImage.Ref();
    auto* group = image ? dynamic_cast<CDcvGroup*>(image->GetGroup()) : nullptr;
    // Group 5 goes off only for the first image of a CDcvGroup. With no image, or with another
    // kind of group, it stays on; SeriesCut is then still subject to group 1, which FollowSeries
    // turns off when there is no series.
    EnableGroup(5, !(group && group->IsFirstImage(image)));
}

void CThumbnailPanelManager::FollowSeries() {
    CDcvGroup* series = currentSeries.Ref();
    if (!series) {
        // Groups 3 to 10 keep their last state here. Group 1 alone is enough, because its row
        // names all the commands those groups contain; a command added to a later row must be
        // added to the first as well.
        EnableGroup(1, false);
        if (onCurrentSeries) onCurrentSeries(nullptr);
        return;
    }
    EnableGroup(1, true);
    EnableGroup(3, series->label.empty());
    EnableGroup(4, series->GetImageCount() > 1);
    // The neighbours in the study's list: a join takes a part split off
    // the same series.
    CDcvGroup* before = nullptr;
    CDcvGroup* after = nullptr;
    bool listed = false;
    if (series->study) {
        const std::vector<CDcvGroup*> groups = series->study->Groups();
        auto it = std::find(groups.begin(), groups.end(), series);
        if (it != groups.end()) {
            listed = true;
            if (it != groups.begin()) before = *std::prev(it);
            if (std::next(it) != groups.end()) after = *std::next(it);
        }
    }
    auto sameSeries = [&](const CDcvGroup* other) {
        return other && EqualNoCase(other->seriesInstanceUid, series->seriesInstanceUid);
    };
    // The split mark sits on the earlier part. For a marked A followed by an unmarked B of the
    // same series, A gets only the forward join (group 7) and B only the backward join (group 6).
    // A series missing from its study's list gets neither.
    EnableGroup(6, listed && before && before->splitMark && sameSeries(before));
    EnableGroup(7, listed && series->splitMark && sameSeries(after));
    // The orders that make sense for what the description says the series is.
    if (series->MatchesSeriesClass(0)) {
        // Classes are tried in the order 0, 2, 1 and the first match wins, leaving one pair of
        // order commands on. A series matching none keeps all three pairs.
        EnableGroup(8, true), EnableGroup(9, false), EnableGroup(10, false);
    } else if (series->MatchesSeriesClass(2)) {
        EnableGroup(8, false), EnableGroup(9, true), EnableGroup(10, false);
    } else if (series->MatchesSeriesClass(1)) {
        EnableGroup(8, false), EnableGroup(9, false), EnableGroup(10, true);
    } else {
        EnableGroup(8, true), EnableGroup(9, true), EnableGroup(10, true);
    }
    // Called last, so the listener finds the groups already set for this series.
    if (onCurrentSeries) onCurrentSeries(series);
}

void SetThumbnailPanelManager(CThumbnailPanelManager* manager) { g_manager = manager; }
CThumbnailPanelManager* GetThumbnailPanelManager() { return g_manager; }

// Gives null for a position out of range and for a slot emptied by UnregisterPanel, so callers
// test the result.
IThumbnailStrip* CThumbnailPanelManager::Strip(int position) const {
    return position >= 0 && static_cast<size_t>(position) < m_registered.size() ? m_registered[static_cast<size_t>(position)]
                                                                               : nullptr;
}

// The setting holds the size in its low 16 bits, the side in 0x30000 and visibility in 0x100000:
// 0x110003 is a visible strip of size 3 with side bits 0x10000.
void CThumbnailPanelManager::LoadSettings(IThumbnailSettingsStore& store, ITQCom* commands) {
    uint32_t setting = kDefaultSetting;
    if (store.ReadString(kSection, "FrameVer") == kFrameVersion) {
        uint32_t old = kMissingMarker;
        if (store.ReadInt(kSection, "ThumbPanelPosition", old) && old != kMissingMarker) {
            // The side bits and the visible bit survive, the size starts at 1.
            setting = (old & 0x130000u) | 1u;
            // Removing the old value makes the conversion happen once; later starts read
            // ThumbPanelSetting, which SaveSettings writes.
            store.DeleteValue(kSection, "ThumbPanelPosition");
        } else if (!store.ReadInt(kSection, "ThumbPanelSetting", setting)) {
            setting = kDefaultSetting;
        }
    }
    m_loaded = setting;
    m_visible = (setting & 0x100000u) != 0;
    m_sideBits = setting & 0x30000u;
    const int size = static_cast<int>(setting & 0xFFFFu);
    m_requestedSize = size;
    // m_visible already holds the stored bit although no frame has been told. A stored 0x10003 has
    // size 3 but no visible bit, so SetVisible(true) runs here and the check further down hides
    // the strip again.
    if (size != m_stripSize || (size != 0) != m_visible) {
        if (size != 0) m_stripSize = m_requestedSize = size;
        if ((size != 0) == m_visible) {
            UpdateFrames();
            Refresh(false);
        } else {
            SetVisible(size != 0);
        }
    }
    // A strip stored hidden stays hidden: its size alone would show it
    // again, and so would mode 2.
    if ((setting & 0x100000u) == 0 && m_visible) SetVisible(false);
    // Not forced, so this records mode and orientation without a layout pass. A strip visible at
    // this point ends loading in mode 2.
    if (m_mode != 2 && m_visible) SetMode(2, false);
    m_smartScrollEnabled = true;
    RecomputeSmartScroll();
    if (commands) FillCommandGroups(*commands);
}

// Saves the requested size, not m_stripSize, which UpdateFrames cuts to 1 while panels are active.
// A requested 3 is thus stored as 3 even when the strip stands at 1.
uint32_t CThumbnailPanelManager::StoredSetting() const {
    return (static_cast<uint32_t>(m_requestedSize) & 0xFFFFu) | m_sideBits | (m_visible ? 0x100000u : 0u);
}

void CThumbnailPanelManager::SaveSettings(IThumbnailSettingsStore& store) const {
    // The version mark that makes the setting count at the next start.
    store.WriteString(kSection, "FrameVer", kFrameVersion);
    store.WriteInt(kSection, "ThumbPanelSetting", StoredSetting());
    store.WriteInt("Local", "Layout", static_cast<uint32_t>(m_mode));
    store.WriteInt("Local", "SmartScroll", m_smartScrollEnabled ? 1u : 0u);
}

// Registering a strip twice returns its first position. The strip must not be null and has to
// outlive its registration, since the slot keeps the bare pointer.
int CThumbnailPanelManager::RegisterPanel(IThumbnailStrip* strip) {
    auto it = std::find(m_registered.begin(), m_registered.end(), strip);
    if (it != m_registered.end()) return static_cast<int>(it - m_registered.begin());
    m_registered.push_back(strip);
    strip->BindSelection(&currentImage, &currentSeries, &currentStudy);
    return static_cast<int>(m_registered.size() - 1);
}

void CThumbnailPanelManager::UnregisterPanel(int position) {
    DeactivatePanel(position);
    // The slot is emptied, not erased, because erasing would shift the positions that other strips
    // and m_active hold.
    if (Strip(position)) m_registered[static_cast<size_t>(position)] = nullptr;
}

// Needs at least two active panels. Has to run after a change to m_active or the enabled flag and
// before Layout, which reads the result.
void CThumbnailPanelManager::RecomputeSmartScroll() {
    m_smartScrollActive = m_active.size() > 1 && m_smartScrollEnabled;
}

void CThumbnailPanelManager::ActivatePanel(int position) {
    if (!Strip(position) || std::find(m_active.begin(), m_active.end(), position) != m_active.end()) return;
    m_active.push_back(position);
    // Strips follow one another in order of position, not of activation, and the first one
    // supplies the scale in Layout.
    std::sort(m_active.begin(), m_active.end());
    RecomputeSmartScroll();
    ++m_nesting;
    // Reloaded before the layout, so that Layout measures the strip with its new content.
    Strip(position)->ReloadStrip();
    UpdateFrames();
    Layout(true);
    --m_nesting;
}

void CThumbnailPanelManager::DeactivatePanel(int position) {
    auto it = std::find(m_active.begin(), m_active.end(), position);
    if (it == m_active.end()) return;
    m_active.erase(it);
    RecomputeSmartScroll();
    UpdateFrames();
    Refresh(false);
}

// Mode 0 leaves the orientation alone, which lets SetVisible(true) return to the last shown mode.
// Without force only the state changes, and frames and scroll value wait for the next layout; with
// force they are redone even if the mode is the same.
void CThumbnailPanelManager::SetMode(int mode, bool force) {
    mode = std::clamp(mode, 0, 2);
    if (mode == m_mode && !force) return;
    if (mode == 2) m_horizontalLayout = m_paneOrientation = 1;
    if (mode == 1) m_horizontalLayout = m_paneOrientation = 0;
    m_visible = mode != 0;
    m_mode = mode;
    RecomputeSmartScroll();
    if (!force) return;
    ++m_nesting;
    UpdateFrames();
    Layout(true);
    --m_nesting;
}

void CThumbnailPanelManager::SetVisible(bool visible) {
    if (visible == m_visible) return;
    if (visible) {
        if (m_requestedSize == 0) m_requestedSize = 1;
        m_stripSize = m_requestedSize;
        SetMode(m_paneOrientation == 0 ? 1 : 2, true);
    } else {
        // The requested size is kept while hidden, so showing the strip again brings it back.
        SetMode(0, true);
    }
}

// Only the low 16 bits count: 0x10003 means 3. Size 0 hides the strip and keeps the earlier sizes.
void CThumbnailPanelManager::SetStripSize(int value) {
    const int size = value & 0xFFFF;
    const bool shown = size != 0;
    if (size == m_stripSize && shown == m_visible) return;
    // Stored before SetVisible is called, because that takes its size from m_requestedSize.
    if (size != 0) m_stripSize = m_requestedSize = size;
    if (shown != m_visible)
        SetVisible(shown);
    else {
        UpdateFrames();
        Refresh(false);
    }
}

// The floor of 1 matters because a size of 0 would hide the strip instead.
void CThumbnailPanelManager::RestoreStripSize() { SetStripSize(std::max(1, m_requestedSize)); }

void CThumbnailPanelManager::UpdateFrames() {
    m_stripSize = m_active.empty() ? m_requestedSize : std::min(m_requestedSize, 1);
    ++m_nesting;
    for (int position : m_active)
        if (IThumbnailStrip* s = Strip(position)) s->ShowPane(m_visible);
    --m_nesting;
}

// Works in unscaled units and converts to pixels per strip. With no active panel it only clears
// the offsets; the total, applied offset and scroll value stay.
void CThumbnailPanelManager::Layout(bool force) {
    ++m_nesting;
    m_offsets.clear();
    if (!m_active.empty()) {
        IThumbnailStrip* first = Strip(m_active.front());
        // The floor keeps the division below away from zero. An extent of 150 pixels at scale 1.5
        // becomes 100 units.
        const float scale = first ? std::max(0.01f, first->StripScale()) : 1.0f;
        if (first) m_thumbnailExtent = static_cast<int>(std::lround(std::min(first->ThumbnailExtent(), 32767) / scale));
        (void)scale;
        std::vector<int> lengths;
        for (int position : m_active) lengths.push_back(Strip(position) ? Strip(position)->StripLength() : 0);
        m_total = 0;
        for (int l : lengths) m_total += l;
        const int lastStart = m_total - lengths.back();
        // The shared position stops one thumbnail short of the total, but never before the last
        // strip's start. Lengths 300 and 500 with a thumbnail extent of 100 give max(700, 300) =
        // 700 and offsets of -700 and -400 at scale 1; an extent of 600 gives max(200, 300) = 300.
        // Without smart scroll it is 0.
        const int e = m_smartScrollActive ? std::max(m_total - m_thumbnailExtent, lastStart) : 0;
        int start = 0;
        for (size_t i = 0; i < m_active.size(); ++i) {
            IThumbnailStrip* s = Strip(m_active[i]);
            const float si = s ? s->StripScale() : 1.0f;
            const int pixels = static_cast<int>((start - e) * si);
            m_offsets.push_back(pixels);
            // The shared position e brings each strip back to its own start.
            if (s) s->SetStripStart(static_cast<int>(start * si));
            start += lengths[i];
        }
        // The offset is applied before the value moves: the strips read
        // the value past it.
        const int applied = m_appliedOffset;
        m_appliedOffset = e;
        if (force) {
            // Going through 0 makes the second Set a real change even if the value already stood
            // at e, unless e is 0.
            scrollValue.Set(0);
            scrollValue.Set(e);
        } else if (e != applied) {
            // Keeps the distance scrolled past the offset: a value of 750 over an offset of 700
            // becomes 950 when the offset grows to 900.
            scrollValue.Set(scrollValue.Get() + e - applied);
        }
    }
    --m_nesting;
}

void CThumbnailPanelManager::Refresh(bool force) {
    Layout(force);
    RepaintPanels();
}

void CThumbnailPanelManager::SetAllPanels(bool reload, bool force) {
    // A call during a hold is dropped and leaves no pending refresh, unlike ReloadAndRepaint and
    // UpdatePanels.
    if (PanelUpdatesHeld()) return;
    if (reload)
        for (int position : m_active)
            if (IThumbnailStrip* s = Strip(position)) s->ReloadStrip();
    Refresh(force);
}

void CThumbnailPanelManager::ReleasePanelUpdates() {
    // Holds nest, and a release without a hold is ignored. Two holds with three reload requests
    // between them lead to one reload, at the second release.
    if (m_updateHolds == 0 || --m_updateHolds > 0 || !m_refreshPending) return;
    // Cleared before reloading, so a request that arrives under a new hold during the reload is
    // not wiped out.
    m_refreshPending = false;
    ReloadAndRepaint();
}

void CThumbnailPanelManager::ReloadPanels() { SetAllPanels(true, false); }

void CThumbnailPanelManager::ReloadAndRepaint() {
    if (PanelUpdatesHeld()) {
        m_refreshPending = true;
        return;
    }
    for (int position : m_active)
        if (IThumbnailStrip* s = Strip(position)) s->ReloadStrip();
    Layout(false);
    RepaintPanels();
}

void CThumbnailPanelManager::UpdatePanels() {
    if (PanelUpdatesHeld()) {
        // Under a hold the lighter update turns into a full reload and repaint at the last
        // release.
        m_refreshPending = true;
        return;
    }
    for (int position : m_active)
        if (IThumbnailStrip* s = Strip(position)) s->UpdateStrip();
    // A strip whose length or start moved repaints through its new start.
    Layout(false);
    // The current series may have gained images and kept its panel (the
    // selection then stays): the commands that depend on its images and on
    // the current image's place among them follow.
    if (CDcvGroup* series = currentSeries.Ref()) EnableGroup(4, series->GetImageCount() > 1);
    FollowImage();
}

// Not subject to the update hold: active strips follow the viewed image at once.
void CThumbnailPanelManager::ImageViewed(const CDcvImage& image) {
    for (int position : m_active)
        if (IThumbnailStrip* s = Strip(position)) s->FollowViewedImage(image);
}

void CThumbnailPanelManager::RepaintPanels() {
    for (int position : m_active)
        if (IThumbnailStrip* s = Strip(position)) s->RepaintStrip();
}
