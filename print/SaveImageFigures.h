#pragma once
// What the save-image window and the print list collect from the active
// panel: copies of figures that the caller owns. User-interface thread.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "annotations/FigureData.h"
#include "platform/Types.h"
#include "print/SaveImageWnd.h"

class CDcvImage;
class CImagePanel;
class CPropertyManager;
class CQVDialog;
class CTileImg;
class IToolbarMetrics;

// The name the save-image window offers for the image: its series
// description cleaned, else its series UID, else "img".
std::string DefaultImageName(CDcvImage* image);
// A copy of the tile's figure as the tile shows it ("SaveImage").
std::vector<std::unique_ptr<CFigureData>> CollectTileFigures(CTileImg& tile);
// One of every tile of the panel, in tile order ("SaveStack").
std::vector<std::unique_ptr<CFigureData>> CollectPanelFigures(CImagePanel& panel);
// Every image of the tile's series in series order, each in the state the
// tile shows when it shows one, else its own figure ("SaveSeries"); with
// `withOtherAnnotations` (the presentation-state overlays shown) each copy
// also takes the annotation lines of its image's other figures that no
// state holds.
std::vector<std::unique_ptr<CFigureData>> CollectSeriesFigures(CTileImg& tile, bool withOtherAnnotations = false);
// Appends to `copy` the annotation lines of the other figures of `chosen`'s
// image that belong to no presentation state (neither `chosen` nor `copy`),
// in the image's figure order.
void AppendOtherFiguresAnnotations(const CFigureData& chosen, CFigureData& copy);
// Every image of the study of the tile, series by series, each in its own
// figure.
std::vector<std::unique_ptr<CFigureData>> CollectStudyFigures(CTileImg& tile);
// "SavePrompt": the tiles of the panel the image range dialog takes (run by
// `runModal` over the owner), in tile order; none when it is cancelled or
// takes none.
std::vector<std::unique_ptr<CFigureData>> CollectRangeFigures(CImagePanel& panel, IToolbarMetrics* metrics, HWND owner,
                                                              CPropertyManager& settings,
                                                              const std::function<int(CQVDialog&)>& runModal);

// How the save-image window opens over the program: the frame's metrics,
// the owner frame, the settings, the active tile, whether the
// presentation-state overlays are shown (mode 2 then takes the other
// annotations too), the modal run of a dialog over the owner (the range
// dialog, the window) and the window's host.
struct SSaveImageOpening {
    IToolbarMetrics* metrics = nullptr;
    HWND owner = nullptr;
    CPropertyManager* settings = nullptr;
    CTileImg* activeTile = nullptr;
    bool presentationOverlaysShown = false;
    std::function<int(CQVDialog&)> runModal;
    CSaveImageWnd::SHost host;
};
// The images a mode collects from the active tile and its panel
// (CSaveImageWnd::EMode: the tile, the panel's tiles, the series, the range
// dialog's tiles, the tile for the clipboard).
std::vector<std::unique_ptr<CFigureData>> CollectSaveImageFigures(int mode, const SSaveImageOpening& opening);
// Collects the mode's images and, with any, runs the window over them;
// Cancel stores its presets, zoom and switches. The files written (none:
// nothing collected, cancelled, or the clipboard).
std::vector<std::string> OpenSaveImageWindow(int mode, const SSaveImageOpening& opening);
