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
#include "print/SaveImageFigures.h"

class CPrintManager;
class CImagePanel;
class CQVApp;
class CTileImg;
class ITQCom;

class CProgramFigures final : public IFigureServices {
public:
    IImageFigure* CreateFigureData(CDcvImage* image) override;
    void CopyLinkedFigures(CDcvImage* source, CDcvImage* linked) override;

    // "CopyImageToClipboard": the save-image window for the tile's figure
    // without its path section; its Save puts the picture on the clipboard.
    void CopyTileToClipboard(CTileImg& tile);
    // The image's figure (the one of the presentation state the description
    // "PS <label>" names, else the image's own) burnt into a new secondary
    // capture of its study; `seriesId` is the new image's series number.
    CDcvImage* CaptureImage(CDcvImage* image, std::string& seriesUid, int64_t seriesNumber,
                            const std::string& description, int64_t& seriesId);

    // The save-image window in a mode (CSaveImageWnd::EMode) over the
    // active tile (or `tile`), run modally over the owner frame
    // (`OpenSaveImageWindow`): the paths written.
    std::vector<std::string> RunSaveImageWindow(int mode, CTileImg* tile = nullptr);
    // Installs the windows of "SaveImage", "SaveStack", "SaveSeries" and
    // "SavePrompt" (modes 0-3) as their commands' bodies.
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

private:
    // "SavePrompt" and "AddToPrintPanel": the range dialog over the owner frame.
    std::vector<std::unique_ptr<CFigureData>> RangeFigures(CImagePanel& panel);

    SSaveImageHost m_saveHost;
};
