// The plug-in API's places and the user interface it reaches through them:
// a series group put into a cell, the image panel of a cell, the active
// image, hiding a plug-in window, the viewer's message box and modal
// dialogs, the orientation letters drawn into a plug-in's device context and
// the 3D cursor. Cells, groups, panels and windows are looked up among the
// live ones first; everything else gives the neutral answer.

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "annotations/AnnotationSet.h"
#include "dicom/DcvGroup.h"
#include "dicom/DcvImage.h"
#include "dicom/OrientationLetters.h"
#include "layout/GridCell.h"
#include "layout/ImageCellPanel.h"
#include "platform/Graphics.h"
#include "pluginhost/PluginApiGuard.h"
#include "pluginhost/PluginApiLookup.h"
#include "pluginhost/PluginContainer.h"
#include "pluginhost/PluginList.h"
#include "pluginhost/api/QVPluginApi.h"
#include "viewport/ImagePanel.h"
#include "viewport/TileHost.h"
#include "viewport/TileImg.h"
#include "viewport/TileView.h"

namespace {

CPluginList* List() { return CPluginList::Current(); }

// The cell behind a place when it is one of the grid's now.
CGridCell* LiveCell(void* place) {
    CPluginList* list = place ? List() : nullptr;
    auto* cell = static_cast<CGridCell*>(place);
    return list && list->isLiveCell && list->isLiveCell(cell) ? cell : nullptr;
}

std::vector<CImagePanel*> LivePanels() {
    CPluginList* list = List();
    return list && list->imagePanels ? list->imagePanels() : std::vector<CImagePanel*>{};
}

bool IsLivePanel(const CImagePanel* panel) {
    if (!panel) return false;
    for (CImagePanel* live : LivePanels())
        if (live == panel) return true;
    return false;
}

}  // namespace

extern "C" {

void QVPutGroupToPlace(void* place, void* group) {
    PluginApiGuarded("QVPutGroupToPlace", 0, [&] {
        CPluginList* list = List();
        CGridCell* cell = LiveCell(place);
        CDcvGroup* found = cell ? PluginApiFindGroup(group) : nullptr;
        if (found && list->placeGroup) list->placeGroup(*found, *cell);
        return 0;
    });
}

void* QVGetImagePanelOfPlace(void* place) {
    return PluginApiGuarded("QVGetImagePanelOfPlace", static_cast<void*>(nullptr), [&]() -> void* {
        CGridCell* cell = LiveCell(place);
        auto* content = cell ? dynamic_cast<CImageCellPanel*>(cell->GetContent()) : nullptr;
        CImagePanel* panel = content ? &content->Panel() : nullptr;
        return IsLivePanel(panel) ? panel : nullptr;
    });
}

char* QVGetActiveImage() {
    return PluginApiGuarded("QVGetActiveImage", static_cast<char*>(nullptr), []() -> char* {
        CPluginList* list = List();
        CImagePanel* panel = list && list->activeImagePanel ? list->activeImagePanel() : nullptr;
        if (!IsLivePanel(panel) || !panel->GetSafeHwnd()) return nullptr;
        CTileImg* tile = panel->GetFirstViewTile();
        CDcvImage* image = tile ? tile->GetImage() : nullptr;
        return image ? PluginApiCopyText(image->GetImageId()) : nullptr;
    });
}

int QVHidePanel(HWND window) {
    return PluginApiGuarded("QVHidePanel", 0, [&] {
        // Only the plug-in's own window in a plug-in cell, or one of its
        // children: never the viewer's windows around it.
        CPluginContainer* container = window && ::IsWindow(window) ? CPluginContainer::Find(window) : nullptr;
        HWND own = container ? container->PluginWindow() : nullptr;
        if (own && (window == own || IsChild(own, window))) ShowWindow(window, SW_HIDE);
        return 0;
    });
}

int QVMessageBox(const char* text, const char* caption, unsigned style) {
    return PluginApiGuarded("QVMessageBox", 0, [&] {
        CPluginList* list = List();
        if (!list || !list->messageBox) return 0;
        return list->messageBox(text ? text : "", caption ? caption : "", style);
    });
}

int QVDoModal(void* dialog, const char* pluginId) {
    return PluginApiGuarded("QVDoModal", -1, [&] {
        CPluginList* list = List();
        CPluginDll* plugin = list && dialog && pluginId ? list->FindById(pluginId) : nullptr;
        if (!plugin || !plugin->Has(kEntryDialogModal) || !list->runDialog) return -1;
        return list->runDialog(*plugin, dialog);
    });
}

void QVDrawOrientation(const double* rowDirection, const double* columnDirection, HDC dc, int x, int y, int width,
                       int height) {
    PluginApiGuarded("QVDrawOrientation", 0, [&] {
        CPluginList* list = List();
        if (!rowDirection || !columnDirection || !dc || width <= 0 || height <= 0) return 0;
        if (!list || !list->orientationShown || !list->orientationShown()) return 0;
        const std::array<double, 3> row{rowDirection[0], rowDirection[1], rowDirection[2]};
        const std::array<double, 3> column{columnDirection[0], columnDirection[1], columnDirection[2]};
        for (double v : row)
            if (!std::isfinite(v)) return 0;
        for (double v : column)
            if (!std::isfinite(v)) return 0;
        gfx::CGraphics g(dc);
        if (!g.Ok()) return 0;
        // The plug-in's area from (0, 0) is all it may draw on.
        g.SetClip(gfx::RectF{0.0f, 0.0f, float(width), float(height)});
        DrawOrientationLabelsForVectors(row, column, 0, g, POINT{x, y}, SIZE{width, height}, SIZE{width, height}, 1.0);
        return 0;
    });
}

void QVSetMagicX(const char* imageId, double x, double y, double z) {
    PluginApiGuarded("QVSetMagicX", 0, [&] {
        CPluginList* list = List();
        CDcvImage* image = PluginApiFindImage(imageId);
        if (!list || !image || !std::isfinite(x) || !std::isfinite(y) || !std::isfinite(z)) return 0;
        // Only inside a hand-out, or while the user drags the 3D cursor.
        CTileView* dragging = CTileView::GetNavigatingView();
        const bool dragHeld = dragging && list->appMode && list->appMode() == 5;
        if (!PluginPointsHandedOut() && !dragHeld) return 0;
        const std::array<double, 3> point{x, y, z};
        {
            CTileHostBatch batch;
            CImagePanel* from = dragging ? dragging->GetPanel() : nullptr;
            for (CImagePanel* panel : LivePanels())
                if (panel != from) panel->ShowPoint(image->GetFrameOfReferenceUid(), point);
        }
        ForwardPointToPluginCells(image->GetImageId(), point);
        return 0;
    });
}

void QVClearMagicX() {
    PluginApiGuarded("QVClearMagicX", 0, [] {
        // The cells of the pages on show.
        CTileHostBatch batch;
        for (CImagePanel* panel : LivePanels())
            if (panel->GetSafeHwnd() && IsWindowVisible(panel->GetSafeHwnd())) panel->ClearLinkMarks(nullptr);
        return 0;
    });
}
}
