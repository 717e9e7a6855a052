// The image panel's window and level operations over all of its tiles: each
// tile takes the change, a changed tile redraws itself, the frames repaint
// once when the step's batch ends, and the step writes its action line when
// asked. None is shared with the smart link.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

#include "dicom/DcvGroup.h"
#include "dicom/DcvImage.h"
#include "settings/TextHelpers.h"
#include "viewport/ActionLine.h"
#include "viewport/ImagePanel.h"
#include "viewport/SeriesLightRange.h"
#include "viewport/TileHost.h"
#include "viewport/TileImg.h"
#include "viewport/TileView.h"
#include "viewport/WLRoiImg.h"

namespace {

constexpr int kOperationLine = 3;

// The tile whose state the panel-wide switches start from: the first
// view's, or without views the first of the stack.
CTileImg* FirstLightTile(const CImagePanel& panel) {
    if (CTileImg* first = panel.GetFirstViewTile()) return first;
    return panel.GetTiles().empty() ? nullptr : panel.GetTiles().front();
}

// The switches m_bInvert and m_bGreyscale are plain fields, and writing them triggers nothing.
// Code that sets them directly therefore calls this afterwards, whereas the tile's own setters are
// handed the redraw flag instead.
void RefreshTile(CTileImg& tile) {
    tile.RefreshDisplay(0);
    tile.CheckFigureTextChanged();
    tile.UpdateModifiedState();
}

// Window and level from outside: finite, and a width that shows something.
bool UsableWindow(double window, double level) {
    // Any finite level passes, negative ones included, but the width must be above zero: 400 with
    // -600 is accepted, 0 with 40 is not.
    return std::isfinite(window) && std::isfinite(level) && window > 0.0;
}

// With %e each number keeps six digits after the point, so 400, 40 and flag 1 give "verb
// 4.000000e+02 4.000000e+01 1". A replayed line can thus differ from the live value beyond the
// seventh significant digit.
std::string Reals(const char* verb, double a, double b, int flag) {
    char text[128];
    std::snprintf(text, sizeof text, "%s %e %e %d", verb, a, b, flag);
    return text;
}

// A preset name as lines carry it: UTF-8 with XML escapes.
std::string LineName(const std::string& name) {
    std::u16string wide;
    // A name that Utf8ToWide cannot convert is written as it stands rather than dropped.
    if (!Utf8ToWide(name, wide)) return name;
    return WideToXmlUtf8(wide);
}

// A tile as one of the views its series unifies the window over.
class CUnifiedTile final : public IGroupView {
public:
    // Holds a reference only, so the object must not outlive its tile. UnifyWindowLevel creates
    // these and lets them go within one call.
    explicit CUnifiedTile(const CTileImg& tile) : m_tile(tile) {}
    const CLightSetting* GetCurrentLightSetting() const override { return &m_tile.GetLight(); }

private:
    const CTileImg& m_tile;
};

}  // namespace

// Only the preset changes for the caller, yet the switches are passed on as values: every tile
// receives the inversion and greyscale of the first tile, even one that had its own. An empty
// panel returns false and writes no line.
bool CImagePanel::UseSelectedLightSetting(const std::string& name) {
    CTileImg* first = FirstLightTile(*this);
    if (first == nullptr) return false;
    return UseSelectedLightSetting(name, first->m_bInvert, first->m_bGreyscale, true, true, true);
}

bool CImagePanel::UseSelectedLightSetting(const std::string& name, int invert, int greyscale, bool redraw,
                                          bool record, bool replay) {
    invert = invert ? 1 : 0;
    greyscale = greyscale ? 1 : 0;
    CTileHostBatch batch;
    int changed = 0;
    bool known = false;
    for (CTileImg* tile : m_tiles) {
        if (tile == nullptr) continue;
        // The two outcomes are kept apart. SetLightPreset's return value feeds the method's
        // result, while changed, which is handed from tile to tile, decides about the repaint. A
        // preset can be known and change nothing.
        if (tile->SetLightPreset(name, invert, greyscale, changed, redraw)) known = true;
    }
    if (redraw && changed) InvalidatePanel();
    if (record) {
        char flags[32];
        std::snprintf(flags, sizeof flags, " %d %d %d", invert, greyscale, redraw ? 1 : 0);
        // The line is written even when no tile knew the name. The name is escaped first and
        // URL-encoded second, so a blank inside it cannot be taken for the blank before the flags.
        DispatchActionLine("UseSelectedLightSetting " + UrlEncode(LineName(name)) + flags, replay, kOperationLine);
    }
    return known;
}

void CImagePanel::ResetLightSetting(bool redraw, bool record) {
    CTileHostBatch batch;
    int changed = 0;
    for (CTileImg* tile : m_tiles) {
        if (tile == nullptr) continue;
        CDcvImage* image = tile->GetImage();
        const CLightSetting* initial = image != nullptr ? image->FindLightSetting("Initial") : nullptr;
        // The image's own inversion is restored here and greyscale goes back to 0;
        // ResetLightWindowLevel leaves both switches alone.
        if (initial != nullptr) tile->SetLight(*initial, image->GetInverted() ? 1 : 0, 0, changed, redraw);
        // The name is set after SetLight and outside its condition, so a tile with no image or no
        // such setting is labelled "Initial" too while its window stays as it was.
        tile->m_light.name = "Initial";
    }
    if (redraw && changed) InvalidatePanel();
    if (record) DispatchActionLine(redraw ? "ResetLightSetting 1" : "ResetLightSetting 0", false, kOperationLine);
}

void CImagePanel::ResetLightWindowLevel(bool redraw, bool record) {
    CTileHostBatch batch;
    int changed = 0;
    for (CTileImg* tile : m_tiles) {
        if (tile == nullptr) continue;
        CDcvImage* image = tile->GetImage();
        if (const CLightSetting* initial = image != nullptr ? image->FindLightSetting("Initial") : nullptr) {
            // An initial setting that carries a curve is restored through the curve; its width and
            // centre are used only when there is none.
            if (initial->GetCurve() != nullptr)
                tile->SetCurve(initial->GetCurve(), changed, redraw);
            else
                tile->SetWindowLevel(initial->width, initial->centre, changed, redraw);
        }
        tile->m_light.name = "Initial";
    }
    if (redraw && changed) InvalidatePanel();
    if (record)
        DispatchActionLine(redraw ? "ResetLightWindowLevel 1" : "ResetLightWindowLevel 0", false, kOperationLine);
}

void CImagePanel::UseLightSetting(double window, double level, int invert, int greyscale, bool redraw, bool record) {
    if (!UsableWindow(window, level)) return;
    // Any nonzero flag becomes 1, because the switches are compared by value elsewhere: a stored 2
    // would count as different from 1 in SetSwitch.
    invert = invert ? 1 : 0;
    greyscale = greyscale ? 1 : 0;
    CTileHostBatch batch;
    int changed = 0;
    for (CTileImg* tile : m_tiles) {
        if (tile == nullptr) continue;
        // The values are carried: once a tile changed, every later one is set.
        CLightSetting setting(tile->GetLight().name, window, level);
        tile->SetLight(setting, invert, greyscale, changed, redraw);
    }
    if (redraw && changed) InvalidatePanel();
    if (record) {
        char text[160];
        std::snprintf(text, sizeof text, "UseLightSetting %e %e %d %d %d", window, level, invert, greyscale,
                      redraw ? 1 : 0);
        DispatchActionLine(text, false, kOperationLine);
    }
}

void CImagePanel::UseLightWindowLevel(double window, double level, bool redraw, bool record, bool replay) {
    if (!UsableWindow(window, level)) return;
    CTileHostBatch batch;
    int changed = 0;
    for (CTileImg* tile : m_tiles)
        if (tile != nullptr) tile->SetWindowLevel(window, level, changed, redraw);
    if (redraw && changed) InvalidatePanel();
    if (record) DispatchActionLine(Reals("UseLightWindowLevel", window, level, redraw ? 1 : 0), replay, kOperationLine);
}

// The window counterpart of this method is UseLightWindowLevel: the switches stay as they are. The
// curve is written into the action line itself, so the line does not depend on the pointer.
void CImagePanel::UseLightVOILUT(CLUTInfo* curve, bool redraw, bool record) {
    if (curve == nullptr) return;
    CTileHostBatch batch;
    int changed = 0;
    for (CTileImg* tile : m_tiles)
        if (tile != nullptr) tile->SetCurve(curve, changed, redraw);
    if (redraw && changed) InvalidatePanel();
    if (record)
        DispatchActionLine("UseLightVOILUT " + WriteActionLineLUT(*curve) + (redraw ? " 1" : " 0"), false,
                           kOperationLine);
}

void CImagePanel::UseLightSettingVOILUT(CLUTInfo* curve, int invert, int greyscale, bool redraw, bool record) {
    if (curve == nullptr) return;
    invert = invert ? 1 : 0;
    greyscale = greyscale ? 1 : 0;
    CTileHostBatch batch;
    int changed = 0;
    for (CTileImg* tile : m_tiles) {
        if (tile == nullptr) continue;
        // Redraw is held back here, because the switches below still have to be set. The tile is
        // then refreshed once with curve and switches both in place.
        tile->SetCurve(curve, changed, false);
        // A tile is written when its curve changed, when either switch differs, or when an earlier
        // tile changed, since changed is carried through the loop. With the curve already in use
        // and tiles inverted 1, 0, 1, asking for 1 skips the first and refreshes the second and
        // third.
        if (changed || tile->m_bInvert != invert || tile->m_bGreyscale != greyscale) {
            tile->m_bInvert = invert;
            tile->m_bGreyscale = greyscale;
            changed = 1;
            if (redraw) RefreshTile(*tile);
        } else {
            changed = 0;
        }
    }
    if (redraw && changed) InvalidatePanel();
    if (record) {
        char flags[32];
        std::snprintf(flags, sizeof flags, " %d %d %d", invert, greyscale, redraw ? 1 : 0);
        DispatchActionLine("UseLightSettingVOILUT " + WriteActionLineLUT(*curve) + flags, false, kOperationLine);
    }
}

void CImagePanel::UseLightWindow(double window, bool redraw, bool record) {
    // Only the width is under test; the level argument of 0.0 passes by itself.
    if (!UsableWindow(window, 0.0)) return;
    CTileHostBatch batch;
    int changed = 0;
    for (CTileImg* tile : m_tiles)
        if (tile != nullptr) tile->SetWindowWidth(window, changed, redraw);
    if (redraw && changed) InvalidatePanel();
    if (record) {
        char text[96];
        std::snprintf(text, sizeof text, "UseLightWindow %e %d", window, redraw ? 1 : 0);
        DispatchActionLine(text, false, kOperationLine);
    }
}

void CImagePanel::UseLightLevel(double level, bool redraw, bool record) {
    // No sign or range limit applies to a level, so -600 is accepted; only infinities and NaN are
    // refused.
    if (!std::isfinite(level)) return;
    CTileHostBatch batch;
    int changed = 0;
    for (CTileImg* tile : m_tiles)
        if (tile != nullptr) tile->SetWindowCentre(level, changed, redraw);
    if (redraw && changed) InvalidatePanel();
    if (record) {
        char text[96];
        std::snprintf(text, sizeof text, "UseLightLevel %e %d", level, redraw ? 1 : 0);
        DispatchActionLine(text, false, kOperationLine);
    }
}

// Must run before a series of ShiftLightWindowLevel calls, which measure from these two fields and
// not from the tile's present setting. Each tile keeps its own start, so tiles with different
// windows keep their differences while they are shifted together.
void CImagePanel::ShiftLightWindowLevelStart(bool record, bool replay) {
    for (CTileImg* tile : m_tiles) {
        if (tile == nullptr) continue;
        tile->m_dShiftStartWindow = tile->GetLight().width;
        tile->m_dShiftStartLevel = tile->GetLight().centre;
    }
    if (record) DispatchActionLine("ShiftLightWindowLevelStart", replay, kOperationLine);
}

// The arguments are total offsets since the start, not increments. From a start of 400/40, offsets
// 50/-10 give 450/30, and a following call with 60/-10 gives 460/30. Because nothing accumulates,
// dragging past a limit and back follows the pointer without drift.
void CImagePanel::ShiftLightWindowLevel(double window, double level, bool redraw, bool record, bool replay) {
    if (!std::isfinite(window) || !std::isfinite(level)) return;
    CTileHostBatch batch;
    int changed = 0;
    for (CTileImg* tile : m_tiles) {
        if (tile == nullptr) continue;
        SLightRange range{};
        // Without a range there is nothing to clamp against, so the tile is passed over and the
        // others still shift.
        if (!GetLightRange(*tile, range)) continue;
        // The width is held between 0 and the widest window, the level between the lowest and
        // highest value. With a range of 4096 wide, a start of 4000 and an offset of 300 stop at
        // 4096.
        double w = std::max(tile->m_dShiftStartWindow + window, 0.0);
        if (w > range.widest) w = range.widest;
        double l = tile->m_dShiftStartLevel + level;
        if (l < range.low) l = range.low;
        if (l > range.high) l = range.high;
        if (!std::isfinite(w) || !std::isfinite(l)) continue;
        tile->SetWindowLevel(w, l, changed, redraw);
    }
    if (redraw && changed) InvalidatePanel();
    // Runs whether or not a tile changed and also without redraw.
    if (ITileHost* host = GetTileHost()) host->RefreshToolbars();
    if (record) DispatchActionLine(Reals("ShiftLightWindowLevel", window, level, redraw ? 1 : 0), replay, kOperationLine);
}

namespace {
// Set-a-value on one int switch of every tile: a tile is set when its value
// differs, and every tile after the first one set.
bool SetSwitch(const std::list<CTileImg*>& tiles, int CTileImg::*field, int value, bool redraw) {
    bool changed = false;
    for (CTileImg* tile : tiles) {
        if (tile == nullptr) continue;
        // Once a tile was set, equality no longer skips. Asked for 1, tiles holding 1, 0, 1 leave
        // the first alone, set the second, and set and refresh the third again; tiles holding 1, 1
        // return false and cause no repaint.
        if (!changed && tile->*field == value) continue;
        tile->*field = value;
        changed = true;
        if (redraw) RefreshTile(*tile);
    }
    return changed;
}

// Every tile's switch turns over.
bool ToggleSwitch(const std::list<CTileImg*>& tiles, int CTileImg::*field, bool redraw) {
    bool changed = false;
    for (CTileImg* tile : tiles) {
        if (tile == nullptr) continue;
        // Each tile turns from its own state, so tiles at 0 and 1 end at 1 and 0 and do not become
        // alike.
        tile->*field = tile->*field ? 0 : 1;
        changed = true;
        if (redraw) RefreshTile(*tile);
    }
    return changed;
}
}  // namespace

void CImagePanel::UseLightInvert(int invert, bool redraw, bool record, bool replay) {
    invert = invert ? 1 : 0;
    CTileHostBatch batch;
    // SetSwitch has to stand before the redraw test: with the operands swapped, a call without
    // redraw would skip the change itself.
    if (SetSwitch(m_tiles, &CTileImg::m_bInvert, invert, redraw) && redraw) InvalidatePanel();
    // A region tool shows its region with the inversion asked for, not the
    // opposite of what it showed.
    for (CTileView* view : m_views)
        if (view != nullptr && view->GetRegionTool() != nullptr) view->GetRegionTool()->ApplyRegionLight();
    if (record) {
        char text[64];
        std::snprintf(text, sizeof text, "UseLightInvert %d %d", invert, redraw ? 1 : 0);
        DispatchActionLine(text, replay, kOperationLine);
    }
}

void CImagePanel::ChangeLightInvert(bool redraw, bool record, bool replay) {
    CTileHostBatch batch;
    if (ToggleSwitch(m_tiles, &CTileImg::m_bInvert, redraw) && redraw) InvalidatePanel();
    if (record) DispatchActionLine(redraw ? "ChangeLightInvert 1" : "ChangeLightInvert 0", replay, kOperationLine);
}

void CImagePanel::UseGreyscale(int greyscale, bool redraw, bool record, bool replay) {
    greyscale = greyscale ? 1 : 0;
    CTileHostBatch batch;
    if (SetSwitch(m_tiles, &CTileImg::m_bGreyscale, greyscale, redraw) && redraw) InvalidatePanel();
    if (record) {
        char text[64];
        std::snprintf(text, sizeof text, "UseGreyscale %d %d", greyscale, redraw ? 1 : 0);
        DispatchActionLine(text, replay, kOperationLine);
    }
}

void CImagePanel::ChangeGreyscale(bool redraw, bool record, bool replay) {
    CTileHostBatch batch;
    if (ToggleSwitch(m_tiles, &CTileImg::m_bGreyscale, redraw) && redraw) InvalidatePanel();
    if (record) DispatchActionLine(redraw ? "ChangeGreyscale 1" : "ChangeGreyscale 0", replay, kOperationLine);
}

// Renames only: the window, the level and the display are not touched.
void CImagePanel::SetLightSettingName(const std::string& name, bool record, bool replay) {
    // The name ends at a line break: the line's form cannot carry one.
    const std::string oneLine = name.substr(0, name.find_first_of("\r\n"));
    for (CTileImg* tile : m_tiles)
        if (tile != nullptr) tile->m_light.name = oneLine;
    if (record) DispatchActionLine("SetLightSettingName " + LineName(oneLine), replay, kOperationLine);
}

bool GetLightRange(const CTileImg& tile, SLightRange& range) {
    const CDcvImage* image = tile.GetImage();
    return image != nullptr && GetLightRange(*image, range);
}

bool GetLightRange(const CDcvImage& shown, SLightRange& range) {
    const CDcvImage* image = &shown;
    auto* group = dynamic_cast<CDcvGroup*>(image->GetGroup());
    if (group == nullptr) return false;
    double low = image->ToModalityValue(group->GetValueMinimum());
    // The larger of maximum and minimum is taken, so a group whose maximum lies below its minimum
    // collapses to a single value instead of a reversed span.
    double high = image->ToModalityValue(std::max(group->GetValueMaximum(), group->GetValueMinimum()));
    // A falling modality conversion turns the ends round. Swapping them keeps low below high and
    // the stretch below positive.
    if (low > high) std::swap(low, high);
    const double stretch = group->GetValueMaximum() > group->GetValueMinimum()
                               ? (high - low) / (group->GetValueMaximum() - group->GetValueMinimum())
                               : 1.0;
    // A group that has not measured its window range yet spans its values.
    double widest = group->GetWindowWidthRange() * stretch;
    // Written as a negation so that NaN takes the fallback as well. If stored values 0 to 100
    // convert to 0 to 200, the stretch is 2 and a measured width range of 50 becomes 100; with no
    // measured range the widest window is 200.
    if (!(widest > 0)) widest = high - low;
    if (!std::isfinite(widest) || !std::isfinite(low) || !std::isfinite(high) || !(widest > 0)) return false;
    // The range is assigned only after every check, so a caller's range is untouched when the
    // result is false. A value scale that is not positive becomes 1.
    range = SLightRange{widest, low, high, group->GetValueScale() > 0 ? group->GetValueScale() : 1.0};
    return true;
}

// ---- one window and level per series

void CImagePanel::SetUnifyWindowLevel(bool on) {
    // Setting the state already in force does nothing, which spares the tiles a recomputation.
    if ((m_bUnifyWindowLevel != 0) == on) return;
    m_bUnifyWindowLevel = on ? 1 : 0;
    UnifyWindowLevel();
}

void CImagePanel::UnifyWindowLevel() {
    CTileHostBatch batch;
    auto groupOf = [](const CTileImg& tile) -> CDcvGroup* {
        const CDcvImage* image = tile.GetImage();
        return image != nullptr ? dynamic_cast<CDcvGroup*>(image->GetGroup()) : nullptr;
    };
    if (m_bUnifyWindowLevel) {
        // Each series computes its windows over this panel's tiles of it
        // (the tiles stand in its view list only while it computes).
        std::vector<CDcvGroup*> groups;
        // Views live on the heap because the group is given their address: the vector may move its
        // pointers as it grows, but the views themselves stay put.
        std::vector<std::pair<CDcvGroup*, std::unique_ptr<CUnifiedTile>>> listed;
        for (CTileImg* tile : m_tiles) {
            CDcvGroup* group = tile != nullptr ? groupOf(*tile) : nullptr;
            if (group == nullptr) continue;
            if (std::find(groups.begin(), groups.end(), group) == groups.end()) groups.push_back(group);
            listed.emplace_back(group, std::make_unique<CUnifiedTile>(*tile));
            group->AddView(listed.back().second.get());
        }
        // Runs after every tile is listed, so that each series sees all its tiles, and once per
        // series however many tiles show it.
        for (CDcvGroup* group : groups) group->RebuildPresets();
        // The views must leave their groups before listed is destroyed at the end of this block,
        // or the groups would keep pointers to dead objects.
        for (auto& [group, view] : listed) group->RemoveView(view.get());
    }
    for (CTileImg* tile : m_tiles) {
        CDcvImage* image = tile != nullptr ? tile->GetImage() : nullptr;
        if (image == nullptr) continue;
        const std::string name = tile->GetLight().name;
        const CLightSetting* setting = nullptr;
        if (m_bUnifyWindowLevel)
            if (CDcvGroup* group = groupOf(*tile)) setting = group->GetLightSetting(name);
        // Serves both the switched-off state, where each tile returns to its own image's window,
        // and a unified series that does not have the name.
        if (setting == nullptr) setting = image->FindLightSetting(name);
        // A name known nowhere leaves the tile as it is.
        if (setting == nullptr) continue;
        // Copied: the series' windows are rebuilt while tiles take them.
        const CLightSetting taken(*setting);
        // Starting at 1 makes SetLight treat the tile as changed, so it is set even if the numbers
        // look equal. The tile's own inversion and greyscale are passed back unchanged.
        int changed = 1;
        tile->SetLight(taken, tile->m_bInvert, tile->m_bGreyscale, changed, true);
    }
}
