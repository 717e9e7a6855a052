#pragma once
// The program's figures: every image record gets its figures from here
// (stored display states of annotations/), a linked image joins the
// presentation states of its source, and the active tile's figure goes to
// the clipboard or to an image file drawn with the save-image options
// ("Settings/SaveImage/UI/*").
// User-interface thread.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "annotations/FigureData.h"
#include "app/shell/AppServices.h"
#include "print/SavePath.h"

class CPropertyManager;
class CPrintManager;
class CImagePanel;
class CQVApp;
class CTileImg;
class ITQCom;

class CProgramFigures final : public IFigureServices {
public:
    // The settings the options are read from (null: the defaults).
    void SetSettings(CPropertyManager* settings) { m_settings = settings; }

    IImageFigure* CreateFigureData(CDcvImage* image) override;
    void CopyLinkedFigures(CDcvImage* source, CDcvImage* linked) override;

    // What a saved or copied figure shows, from "Settings/SaveImage/UI/*".
    SFigureRenderOptions SaveImageOptions() const;
    // "CopyImageToClipboard": the save-image window for the tile's figure
    // without its path section; its Save puts the picture on the clipboard.
    void CopyTileToClipboard(CTileImg& tile);
    // The image's figure (the one of the presentation state the description
    // "PS <label>" names, else the image's own) burnt into a new secondary
    // capture of its study; `seriesId` is the new image's series number.
    CDcvImage* CaptureImage(CDcvImage* image, std::string& seriesUid, int64_t seriesNumber,
                            const std::string& description, int64_t& seriesId);

    // The name the save-image window offers for the image: its series
    // description cleaned, else its series UID, else "img".
    static std::string DefaultImageName(CDcvImage* image);
    // What the save-image window collects: a copy of the tile's figure
    // ("SaveImage"); one of every tile of the panel, in tile order
    // ("SaveStack"); every image of the tile's series in series order, each
    // in the state the tile shows when it shows one, else its own figure
    // ("SaveSeries").
    static std::vector<std::unique_ptr<CFigureData>> CollectTileFigures(CTileImg& tile);
    static std::vector<std::unique_ptr<CFigureData>> CollectPanelFigures(CImagePanel& panel);
    // With `withOtherAnnotations` (the presentation-state overlays shown,
    // "ShowPSOverlaysShow") each copy also takes the annotation lines of its
    // image's other figures that no state holds.
    static std::vector<std::unique_ptr<CFigureData>> CollectSeriesFigures(CTileImg& tile,
                                                                           bool withOtherAnnotations = false);
    // Appends to `copy` the annotation lines of the other figures of
    // `chosen`'s image that belong to no presentation state (neither
    // `chosen` nor `copy`), in the image's figure order.
    static void AppendOtherFiguresAnnotations(const CFigureData& chosen, CFigureData& copy);
    // "SavePrompt": the tiles of the panel the image range dialog takes, in
    // tile order (none when it is cancelled or takes none).
    std::vector<std::unique_ptr<CFigureData>> CollectRangeFigures(CImagePanel& panel);
    // The save-image window for those figures, run modally over the owner
    // frame (not shown without any); its Save writes the files. The paths
    // written, or none (cancelled, refused or failed).
    // `mode` is the window's (CSaveImageWnd::EMode).
    std::vector<std::string> RunSaveImageWindow(std::vector<std::unique_ptr<CFigureData>> figures, int mode);
    // Installs those as the bodies of the four commands for the active tile.
    struct SSaveImageHost {
        CQVApp* app = nullptr;
        std::function<CTileImg*()> activeTile;
        std::function<HWND()> ownerFrame;
        // The application's presentation-state overlay switch: 0 hidden,
        // 1 shown, 2 automatic.
        std::function<int()> presentationOverlays;
        // The settings window over `owner` at a page ("Show settings").
        std::function<void(HWND owner, const std::string& page)> openSettings;
    };
    void InstallSaveImage(ITQCom& registry, SSaveImageHost host);
    void UninstallSaveImage(ITQCom& registry);
    // "Print" (the print window) and the five that add to the print list:
    // the active tile's image, its panel's tiles, its series, its study, or
    // the range the image range dialog takes; over the save host's tile.
    void InstallPrint(ITQCom& registry, CPrintManager* manager);
    // Every image of the study of the tile, series by series, each in its
    // own figure.
    static std::vector<std::unique_ptr<CFigureData>> CollectStudyFigures(CTileImg& tile);

private:
    CPropertyManager* m_settings = nullptr;
    SSaveImageHost m_saveHost;
};
