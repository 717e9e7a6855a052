// The plug-in API's image panels, views and window/level records. A panel
// handle is one of the live image panels, a view handle one of their views;
// anything else finds nothing. Records are written only when their size
// field covers the whole record.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "dicom/DcvImage.h"
#include "dicom/LightSetting.h"
#include "layout/GridCell.h"
#include "layout/ImageCellPanel.h"
#include "pluginhost/PluginContainer.h"
#include "pluginhost/PluginList.h"
#include "pluginhost/api/QVPluginApi.h"
#include "pluginhost/PluginApiGuard.h"
#include "pluginhost/PluginApiLookup.h"
#include "viewport/ImagePanel.h"
#include "viewport/SeriesLightRange.h"
#include "viewport/TileHost.h"
#include "viewport/TileImg.h"
#include "viewport/TileView.h"

namespace {

// An empty list comes back when there is no current plug-in list or its imagePanels hook isn't
// set, so callers can loop over the result without a null test. The vector is fetched anew for
// each lookup, which keeps a panel that has since gone from being found.
std::vector<CImagePanel*> LivePanels() {
    CPluginList* list = CPluginList::Current();
    return list && list->imagePanels ? list->imagePanels() : std::vector<CImagePanel*>{};
}

// The handle is only compared with the addresses of live panels and never dereferenced, so a stale
// or foreign pointer gives null rather than a bad access. The match is on the CImagePanel address
// itself, so that is the pointer a plug-in has to be handed.
CImagePanel* FindPanel(void* handle) {
    if (!handle) return nullptr;
    for (CImagePanel* panel : LivePanels())
        if (panel == handle) return panel;
    return nullptr;
}

// The view behind a handle, with its panel.
CTileView* FindView(void* handle, CImagePanel** owner = nullptr) {
    if (!handle) return nullptr;
    for (CImagePanel* panel : LivePanels())
        for (CTileView* view : panel->GetViews())
            if (view && view == handle) {
                // The owner is written only on a match; after a null result the caller's variable
                // still holds its old value.
                if (owner) *owner = panel;
                return view;
            }
    return nullptr;
}

// Integers as the integer record carries them (cut to the int range).
int32_t ToInt(double value) {
    // NaN and the infinities become 0, since clamping can't turn NaN into a number that converts.
    if (!std::isfinite(value)) return 0;
    // Clamping comes before the cast because converting a double outside the int range is
    // undefined behaviour. 3e9 gives 2147483647, while values in range lose their fraction towards
    // zero: 40.9 gives 40 and -0.7 gives 0.
    value = std::clamp(value, double(std::numeric_limits<int32_t>::min()), double(std::numeric_limits<int32_t>::max()));
    return static_cast<int32_t>(value);
}

// Taking the array by reference keeps its length in the type, so sizeof gives 1024 and not the
// size of a pointer. At most 1023 bytes are copied to leave room for the terminator: a name of
// 2000 bytes is cut to 1023 and the zero goes into to[1023].
void CopyName(char (&to)[1024], const std::string& name) {
    const size_t n = std::min(name.size(), sizeof to - 1);
    std::memcpy(to, name.data(), n);
    to[n] = 0;
}

// What both record forms take from a light setting and an image.
struct SLightValues {
    double width = 0, level = 0;
    int inverted = 0;
    // Points at a string owned by the light setting that was read, so it is good only while that
    // setting lives. FillRecord copies the text straight after the read.
    const std::string* name = nullptr;
    // While this is false the range holds nothing usable, and the records keep their preset series
    // values.
    bool hasRange = false;
    SLightRange range{};
};

// Width, level and name come from the tile's current light setting, but inversion is a flag of the
// tile itself. A tile without an image still succeeds, just without a series range.
bool ViewLight(void* handle, SLightValues& out) {
    CTileView* view = FindView(handle);
    CTileImg* tile = view ? view->GetTile() : nullptr;
    if (!tile) return false;
    const CLightSetting& light = tile->GetLight();
    out.width = light.width;
    out.level = light.centre;
    out.inverted = tile->m_bInvert ? 1 : 0;
    out.name = &light.name;
    const CDcvImage* image = tile->GetImage();
    out.hasRange = image && GetLightRange(*image, out.range);
    return true;
}

// Reads the image's setting called "Initial" and needs no view on screen. Fails when the image or
// that setting can't be found. Inversion stays at its default of 0, as it belongs to a tile.
bool DefaultLight(const char* imageId, SLightValues& out) {
    CDcvImage* image = PluginApiFindImage(imageId);
    const CLightSetting* initial = image ? image->FindLightSetting("Initial") : nullptr;
    if (!initial) return false;
    out.width = initial->width;
    out.level = initial->centre;
    out.name = &initial->name;
    out.hasRange = GetLightRange(*image, out.range);
    return true;
}

// The reader is passed as a function so that views, default settings and presets share one way of
// filling a record. The void pointer must be of the kind the chosen reader expects; nothing checks
// the pairing.
void FillRecord(SPluginWindowLevel* record, bool (*read)(const void*, SLightValues&), const void* from) {
    if (!record || record->size < int32_t(sizeof *record)) return;
    // The numbers are cleared before the read, so a failed lookup leaves zeros and not the
    // caller's old values.
    record->width = record->level = record->inverted = 0;
    record->seriesWidest = record->seriesSmallest = record->seriesLargest = 0;
    SLightValues values;
    if (!read(from, values)) return;
    record->width = ToInt(values.width);
    record->level = ToInt(values.level);
    record->inverted = values.inverted;
    if (values.name) CopyName(record->presetName, *values.name);
    if (values.hasRange) {
        record->seriesWidest = ToInt(values.range.widest);
        record->seriesSmallest = ToInt(values.range.low);
        record->seriesLargest = ToInt(values.range.high);
    }
}

void FillRecord(SPluginWindowLevelDouble* record, bool (*read)(const void*, SLightValues&), const void* from) {
    if (!record || record->size < int32_t(sizeof *record)) return;
    // The step starts at 1, not 0, and stays there when the read fails or there is no series
    // range. With a range it becomes that range's scale. The integer record has no such field.
    record->seriesStep = 1.0;
    record->width = record->level = 0;
    record->inverted = 0;
    record->seriesWidest = record->seriesSmallest = record->seriesLargest = 0;
    SLightValues values;
    if (!read(from, values)) return;
    record->width = values.width;
    record->level = values.level;
    record->inverted = values.inverted;
    if (values.name) CopyName(record->presetName, *values.name);
    if (values.hasRange) {
        record->seriesWidest = values.range.widest;
        record->seriesSmallest = values.range.low;
        record->seriesLargest = values.range.high;
        record->seriesStep = values.range.scale;
    }
}

// The const_cast only fits the handle to ViewLight's signature; FindView compares the pointer and
// writes nothing through it.
bool ReadView(const void* view, SLightValues& out) { return ViewLight(const_cast<void*>(view), out); }
bool ReadDefault(const void* imageId, SLightValues& out) {
    return DefaultLight(static_cast<const char*>(imageId), out);
}

// A preset of an image, as a plug-in cell is given it.
struct SPresetOfImage {
    const CDcvImage* image;
    const CLightSetting* preset;
};
bool ReadPreset(const void* from, SLightValues& out) {
    const auto* given = static_cast<const SPresetOfImage*>(from);
    out.width = given->preset->width;
    out.level = given->preset->centre;
    out.name = &given->preset->name;
    out.hasRange = GetLightRange(*given->image, out.range);
    return true;
}

// Both the integer and the double entry points end here; an int converts to double exactly, so
// nothing is lost on the way. An unknown panel handle is ignored.
void SetPanelWindowLevel(void* handle, double width, double level) {
    if (CImagePanel* panel = FindPanel(handle)) panel->UseLightWindowLevel(width, level, true, true, false);
}

// The panel a full-screen request works on, once the plug-in's cell is
// active: the active image panel when it is the active cell's, else the
// active plug-in cell, else the active cell's own panel.
CQVPanel* FullScreenPanel() {
    CPluginList* list = CPluginList::Current();
    CImagePanel* image = list && list->activeImagePanel ? FindPanel(list->activeImagePanel()) : nullptr;
    auto* content = image ? dynamic_cast<CImageCellPanel*>(image->GetCell()) : nullptr;
    // The active image panel alone isn't enough: it can sit in a cell other than the active one,
    // so its grid cell must be active too before it is chosen.
    if (image && content && content->GetGridCell() && content->GetGridCell()->IsActive()) return image;
    if (CPluginContainer* container = CPluginContainer::Active()) return container;
    CGridCell* cell = list && list->activeGridCell ? list->activeGridCell() : nullptr;
    ICellPanel* shown = cell ? cell->GetContent() : nullptr;
    // Goes from the cell content to its window object through the window handle, then checks that
    // the object really is a CQVPanel. The result is null if it isn't, so callers must test it.
    return shown ? dynamic_cast<CQVPanel*>(CWindowObject::FromHandle(shown->GetHwnd())) : nullptr;
}

}  // namespace

// The record lives on this stack frame, so the receiver may use the pointer only while the message
// is being handled. Inversion is sent as 0, since a preset carries none. True means the plug-in
// answered with something other than zero.
bool CPluginContainer::ApplyPreset(const CDcvImage& image, const CLightSetting& preset) {
    SPluginWindowLevelDouble record;
    const SPresetOfImage given{&image, &preset};
    FillRecord(&record, &ReadPreset, &given);
    return ForwardMessage(kPluginMsgNotify, kPluginToolWindowLevelDouble, reinterpret_cast<LPARAM>(&record)) != 0;
}

extern "C" {

void* QVGetActiveImagePanel() {
    return PluginApiGuarded("QVGetActiveImagePanel", static_cast<void*>(nullptr), []() -> void* {
        CPluginList* list = CPluginList::Current();
        // The active panel is looked up among the live ones as well, so a pointer returned here is
        // one the other calls accept at that moment.
        return list && list->activeImagePanel ? FindPanel(list->activeImagePanel()) : nullptr;
    });
}

int QVGetViewCount(void* panel) {
    return PluginApiGuarded("QVGetViewCount", 0, [&] {
        CImagePanel* found = FindPanel(panel);
        // Counts every slot in the panel's view list, including any that hold null.
        return found ? static_cast<int>(found->GetViews().size()) : 0;
    });
}

void* QVGetView(void* panel, int n) {
    return PluginApiGuarded("QVGetView", static_cast<void*>(nullptr), [&]() -> void* {
        CImagePanel* found = FindPanel(panel);
        // Valid indexes run from 0 to the count less one: with three views, 0, 1 and 2. The
        // negative test comes before the cast to the unsigned size_t.
        if (!found || n < 0 || static_cast<size_t>(n) >= found->GetViews().size()) return nullptr;
        return found->GetViews()[static_cast<size_t>(n)];
    });
}

void* QVGetImagePanelOfView(void* view) {
    return PluginApiGuarded("QVGetImagePanelOfView", static_cast<void*>(nullptr), [&]() -> void* {
        CImagePanel* owner = nullptr;
        return FindView(view, &owner) ? owner : nullptr;
    });
}

void* QVGetPlaceOfImagePanel(void* panel) {
    return PluginApiGuarded("QVGetPlaceOfImagePanel", static_cast<void*>(nullptr), [&]() -> void* {
        CImagePanel* found = FindPanel(panel);
        auto* content = found ? dynamic_cast<CImageCellPanel*>(found->GetCell()) : nullptr;
        return content ? content->GetGridCell() : nullptr;
    });
}

// Finds the index of the view whose tile is the panel's first view tile; if the third view shows
// it, the answer is 2. 0 is also returned for an unknown panel, no such tile or no match, so it
// doesn't prove that a view exists.
int QVGetActiveView(void* panel) {
    return PluginApiGuarded("QVGetActiveView", 0, [&] {
        CImagePanel* found = FindPanel(panel);
        CTileImg* active = found ? found->GetFirstViewTile() : nullptr;
        if (!active) return 0;
        const std::vector<CTileView*>& views = found->GetViews();
        for (size_t i = 0; i < views.size(); ++i)
            if (views[i] && views[i]->GetTile() == active) return static_cast<int>(i);
        return 0;
    });
}

void QVSetActiveView(void* panel, int n, int flag) {
    PluginApiGuarded("QVSetActiveView", 0, [&] {
        // The index goes to ScrollToImage as given, with no range check here.
        if (CImagePanel* found = FindPanel(panel)) found->ScrollToImage(n, flag != 0, 0, true);
        return 0;
    });
}

char* QVGetImageID(void* view) {
    return PluginApiGuarded("QVGetImageID", static_cast<char*>(nullptr), [&]() -> char* {
        CTileView* found = FindView(view);
        CTileImg* tile = found ? found->GetTile() : nullptr;
        CDcvImage* image = tile ? tile->GetImage() : nullptr;
        return image ? PluginApiCopyText(image->GetImageId()) : nullptr;
    });
}

int QVGetOrientation(void* view) {
    return PluginApiGuarded("QVGetOrientation", 0, [&] {
        CTileView* found = FindView(view);
        CTileImg* tile = found ? found->GetTile() : nullptr;
        return tile ? static_cast<int>(tile->GetOrientation()) : 0;
    });
}

void QVGetZoomFactor(void* view, SPluginZoom* record) {
    PluginApiGuarded("QVGetZoomFactor", 0, [&] {
        // The size is tested before the lookup, and a null view then ends the call below. Unlike
        // the window/level records, this one is left untouched when the view or its tile can't be
        // found.
        CTileView* found = record && record->size >= int32_t(sizeof *record) ? FindView(view) : nullptr;
        CTileImg* tile = found ? found->GetTile() : nullptr;
        if (!tile) return 0;
        record->zoomX = tile->m_dZoomX;
        record->zoomY = tile->m_dZoomY;
        std::memset(record->cleared, 0, sizeof record->cleared);
        return 0;
    });
}

void QVGetWindowLevel(void* view, SPluginWindowLevel* record) {
    PluginApiGuarded("QVGetWindowLevel", 0, [&] {
        FillRecord(record, &ReadView, view);
        return 0;
    });
}

void QVGetDefaultWindowLevel(const char* imageId, SPluginWindowLevel* record) {
    PluginApiGuarded("QVGetDefaultWindowLevel", 0, [&] {
        FillRecord(record, &ReadDefault, imageId);
        return 0;
    });
}

void QVGetWindowLevelDouble(void* view, SPluginWindowLevelDouble* record) {
    PluginApiGuarded("QVGetWindowLevelDouble", 0, [&] {
        FillRecord(record, &ReadView, view);
        return 0;
    });
}

void QVGetDefaultWindowLevelDouble(const char* imageId, SPluginWindowLevelDouble* record) {
    PluginApiGuarded("QVGetDefaultWindowLevelDouble", 0, [&] {
        FillRecord(record, &ReadDefault, imageId);
        return 0;
    });
}

void QVImagePanelSetWindowLevel(void* panel, int width, int level) {
    PluginApiGuarded("QVImagePanelSetWindowLevel", 0, [&] {
        SetPanelWindowLevel(panel, width, level);
        return 0;
    });
}

void QVImagePanelSetWindowLevelDouble(void* panel, double width, double level) {
    PluginApiGuarded("QVImagePanelSetWindowLevelDouble", 0, [&] {
        SetPanelWindowLevel(panel, width, level);
        return 0;
    });
}

void QVRefreshToolbars() {
    PluginApiGuarded("QVRefreshToolbars", 0, [] {
        CPluginList* list = CPluginList::Current();
        // The hook is optional; without it the request does nothing.
        if (list && list->refreshToolbars) list->refreshToolbars();
        return 0;
    });
}

int QVIsFullScreenPluginWindow(HWND window) {
    return PluginApiGuarded("QVIsFullScreenPluginWindow", 0, [&] {
        if (!CPluginContainer::Find(window)) return 0;
        // Asking has a side effect: the plug-in's window is activated first, because
        // FullScreenPanel chooses by what is active. A window that isn't a plug-in container has
        // already been answered with 0 and is not activated.
        CPluginContainer::SendTo(window, kContainerMsgActivate);
        CQVPanel* panel = FullScreenPanel();
        return panel && panel->IsPanelMaximized() ? 1 : 0;
    });
}

int QVSetFullScreenPluginWindow(HWND window, int on) {
    return PluginApiGuarded("QVSetFullScreenPluginWindow", 0, [&] {
        if (!CPluginContainer::Find(window)) return 0;
        CPluginContainer::SendTo(window, kContainerMsgActivate);
        CQVPanel* panel = FullScreenPanel();
        // Only values above zero ask for full screen; zero and negative numbers both ask to leave
        // it.
        const bool wanted = on > 0;
        // When the panel is already in the wanted state it is neither toggled nor redrawn, so
        // repeated calls are harmless. With no panel the answer is 0.
        if (!panel || panel->IsPanelMaximized() == wanted) return panel && panel->IsPanelMaximized() ? 1 : 0;
        {
            // The inner block ends the batch before the redraws below, so they run after the
            // layout change is complete.
            CTileHostBatch batch;
            // The states are known to differ here, so a maximized panel is one to restore and any
            // other is one to maximize.
            if (panel->IsPanelMaximized()) panel->Restore();
            else panel->Maximize(false, nullptr);
        }
        // Every frame drawn again at once, without erasing first, and the
        // window that now holds the panel (the full-screen one, or its frame).
        if (CPluginList* list = CPluginList::Current(); list && list->redrawFrames) list->redrawFrames();
        if (HWND root = panel->GetSafeHwnd() ? GetAncestor(panel->GetSafeHwnd(), GA_ROOT) : nullptr)
            RedrawWindow(root, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN | RDW_NOERASE);
        // The state is read again instead of returning the wanted one, so a change that didn't
        // take effect shows in the result.
        return panel->IsPanelMaximized() ? 1 : 0;
    });
}
}
