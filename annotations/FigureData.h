#pragma once
// CFigureData: the stored display state of one image outside a grid cell:
// zoom, pan, orientation, window, clip and region, the presentation state it
// belongs to, and the keyword lines of its own and imported annotations.
// It is the detached copy of a tile (CopyFromTile), travels as figure
// keyword text (WriteFigureText / SetFigureText) and draws itself for
// printing, export, the clipboard and secondary captures (Render). The
// annotation objects are built from the lines by a temporary annotation set
// whenever the figure is drawn. User-interface thread, except the serial.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "dicom/ImageRecordServices.h"
#include "dicom/LightSetting.h"
#include "dicom/PSData.h"
#include "imaging/RenderState.h"
#include "platform/Graphics.h"
#include "platform/ImageFiles.h"
#include "platform/Types.h"

class CAnnotation;
class CDicomFileHolder;
class CDcvImage;
class CTileImg;
struct SOffscreenBitmap;

// What a figure draws over its pixels, each switched on alone.
struct SFigureRenderOptions {
    bool invert = false;
    bool showOrientations = false;
    bool showOverlays = false;
    bool showOrientationCube = false;
    bool showScaleRuler = false;
    bool showOverlayInfo = false;
    bool showPrivateInfo = false;
    bool showAnnotations = false;
    bool smooth = false;
    bool useSecondImage = false;
};

// The corner overlay text of a figure drawn outside a tile (export, print):
// the overlay text subsystem above draws it; the program installs it here.
// Without one a rendered figure has no corner text.
class IFigureCornerText {
public:
    struct SInput {
        CDcvImage* image = nullptr;
        const CLightSetting* light = nullptr;  // the figure's window
        double zoomX = 0, zoomY = 0;           // as drawn
        bool complete = false;                 // every pixel there
        RECT margin{};                         // the texts stay inside
        int orientation = 0;                   // 0-7: where the corners go
        double metricsSize = 32;
        bool showPrivate = false;              // the patient's items too
    };
    // The image's corner templates drawn into the device context.
    virtual void DrawFigureText(HDC dc, const SInput& input) = 0;

protected:
    ~IFigureCornerText() = default;
};
void SetFigureCornerText(IFigureCornerText* text);
IFigureCornerText* GetFigureCornerText();

class CFigureData final : public IPSFigure, public IFigureRenderState {
public:
    // Bound to the image from the start; joins the image's figure list.
    explicit CFigureData(CDcvImage* image);
    ~CFigureData() override;
    CFigureData(const CFigureData&) = delete;
    CFigureData& operator=(const CFigureData&) = delete;

    // Every display value back to the image's defaults (not the saved view,
    // ids, tile kind, state label, lines).
    void InitFromImage();
    // The window back to the image's first one ("Initial").
    void ResetLight();
    // A figure of the same image read from this one's text with its ids.
    std::unique_ptr<CFigureData> Duplicate();
    // False (nothing copied) when the tile shows another image. The tile's
    // annotations complete the figure as its annotation lines
    // (CTileImg::StoreAnnotationLines); a picture of the tile as it shows
    // (kCopyAsShown) also takes the skin line and CAD marks it draws.
    static constexpr int kCopyAsShown = 2;
    bool CopyFromTile(CTileImg& tile, int mode);
    // A new figure of the tile's image filled from the tile (owned by the
    // caller); null without an image.
    static CFigureData* FromTile(CTileImg& tile);
    void CopyFromFigure(const CFigureData& other);

    // --- the study's presentation state named psName ---
    // The imported lines become those of that state's figure of this image
    // (none when the state or its figure is missing).
    void ReloadImportedLines();
    // That state's kind (CPSData::Kind), 0 without one.
    int GetPSState() const;
    // The study's state of this name when it is a CAD report, else null.
    CPSData* FindCadPresentationState(const std::string& name) const;
    // Marks that state as a CAD report of this maker, when it exists.
    void SetPSCadInfo(bool isCad, int vendor);

    // The area of the figure's picture in a report: the clip of the last
    // text read when it had one, else (the clip and the display size
    // cleared) the report's picture square. The clip counts as read once
    // only.
    SIZE TakeReportArea();
    // The square a changed figure text is fitted to: the display size when
    // the figure has one, else the report's default square.
    SIZE ReportSquare() const;

    // --- CFigureHolder ---
    void WriteFigureText(std::string& out, bool withInternalIds) override;
    void CopyFromHolder(CFigureHolder& other, int mode) override;
    CDcvImage* GetImage() const override { return m_image; }
    CDcvGroup* GetGroup() const override;
    CDcvStudy* GetStudy() const override;

    // --- IImageFigure ---
    void SetMammoTransform(int transform) override;
    void SetAutoFlip(int flipState) override;
    void SetFigureText(const std::string& text) override { SetFigureText(std::string_view(text), 1); }
    void OnInitialReset() override;

    // --- IPSFigure ---
    uint64_t GetSerial() const override { return serial; }
    void SetSerial(uint64_t value) override { serial = value; }
    void SetDisplaySize(int width, int height) override;
    bool GetDisplaySize(int& width, int& height) const override;
    uint64_t GetStateFigureId() const override { return figureId; }
    void SetStateFigureId(uint64_t id) override { figureId = id; }
    void SetStateLink(CPSData* state, const std::string& label) override;
    CPSData* GetPresentationState() const override { return m_state; }
    // The imported lines go (a tile's figure taken into a state of its own).
    void DropImportedAnnotations() override { importedLines.clear(); }
    bool ListsCADEntry(int entry) const override;
    void GetDisplayState(SFigureDisplayState& out) const override;
    std::string GetFigureAnnotationLines() const override { return GetAnnotationLines(); }
    bool IsAsDisplayed() const override { return asDisplayed; }
    void SetAsDisplayed(bool on) override { asDisplayed = on; }
    std::string GetComparisonAnnotationText() override { return GetNormalizedAnnotationText(); }
    // The image-library entries a CAD report lists for this figure.
    std::vector<int> cadEntries;

    // Reads a figure text; true when the "sized" and a light line were read
    // (annotation lines count only after both). Mode 1 also takes the
    // figure id.
    bool SetFigureText(std::string_view text, int mode);
    // An imported object (a presentation state's graphic or text, a CAD
    // mark) placed on the figure's image under that number; its line joins
    // the imported lines. Other objects are ignored.
    void AddAnnotationCopy(CAnnotation& annotation, int number);
    // The imported lines, then the own ones.
    std::string GetAnnotationLines() const;
    // The annotation lines as an annotation set rewrites them (for comparing).
    std::string GetNormalizedAnnotationText();
    // The region's corner (its top-left set before); a region that is the
    // whole image is no region.
    void SetDisplayedAreaBottomRight(int right, int bottom);
    // The region mapped into the displayed rectangle (origin, size).
    RECT GetRoiDestRect(POINT origin, SIZE size) const;
    // The view fitted into an area (scale divisors sx, sy): clip position,
    // clip size and zooms out (the zooms start as the figure's).
    void FitViewToArea(SIZE area, double sx, double sy, POINT& clipPos, SIZE& clipSize, double& zoomX,
                       double& zoomY) const;
    // Scales the magnified view into a report picture area (zoom held to
    // 1/8..8); the view before becomes the saved view.
    void FitToReportArea(SIZE imageSize, POINT position, SIZE area);
    // The token after "ID " when the text's first keyword line is an ID line.
    static bool GetImageId(std::string_view text, std::string& id);

    // --- drawing ---
    // Where the image lands in a destination of that size (relative to it).
    void LayoutInRect(SIZE dest, POINT& position, SIZE& size) const;
    // The figure drawn into a bitmap of the destination size (32 bits);
    // false when the image has no usable pixels. metricsSize is the toolbar
    // unit the line widths and fonts scale with (32: scale 1).
    bool RenderToBitmap(SIZE dest, double metricsSize, const SFigureRenderOptions& options, SOffscreenBitmap& out);
    // The same, drawn pixel for pixel at the destination rectangle of a target.
    bool Render(const RECT& dest, double metricsSize, gfx::CGraphics& target, const SFigureRenderOptions& options);
    // The rendered figure on the clipboard; false when it could not be put there.
    bool RenderToClipboard(SIZE dest, double metricsSize, const SFigureRenderOptions& options);
    static constexpr int kSaveFailedString = 42843;  // "Couldn't save images."
    // The rendered figure written to an image file (JPEG, TIFF, PNG); on
    // failure the user is told "Couldn't save images." and the reason logged.
    bool RenderToFile(SIZE dest, double metricsSize, const SFigureRenderOptions& options,
                       const SImageFileRequest& request);

    // --- secondary capture ---
    // The size a capture of the figure has; `scaled` when the image is drawn
    // at the figure's zoom (not magnified, both zooms below 1, or a region).
    SIZE CaptureSize(bool& scaled) const;
    // The figure burnt in at that size with its annotations (no overlay
    // planes, letters, rulers or texts); false without usable pixels.
    bool RenderCapture(SOffscreenBitmap& out, SIZE& size, bool& scaled);
    // A new RGB secondary-capture object of the figure's image: the series
    // UID (made when empty and handed back), the series number (below 1:
    // the study's next group number), the new SOP instance UID (empty: a new
    // one) and the series description. Null when it cannot be made; each
    // cause is logged.
    std::unique_ptr<CDicomFileHolder> BuildSecondaryCapture(std::string& seriesUid, int64_t seriesNumber,
                                                            std::string& sopUid, const std::string& description);
    // Built and imported as a new image of the figure's study (into its
    // document); null when it could not be made or imported (logged).
    CDcvImage* CreateSecondaryCapture(std::string& seriesUid, int64_t seriesNumber, const std::string& text,
                                      const std::string& description);

    // --- IFigureRenderState ---
    int32_t GetInterpolation() const override { return m_renderInterpolation; }
    int32_t GetOrientation() const override { return orientation; }
    bool ShowsColourAsGrey() const override { return greyscale != 0; }
    bool GetRegionSwitch() const override { return roiSet; }
    RECT GetClippedImageRect(POINT imagePosition, SIZE zoomedSize) const override {
        return GetRoiDestRect(imagePosition, zoomedSize);
    }

    // The displayed size of the whole image at the figure's zooms and
    // orientation (the image size when a zoom is not positive).
    SIZE DisplayedImageSize() const;

    // --- state (read and written by the holders that exchange figures) ---
    bool savedViewValid = false;
    double savedZoomX = 1.0, savedZoomY = 1.0;
    POINT savedPos{0, 0};
    uint64_t serial = 0;
    uint64_t figureId = 0;
    uint32_t tileKind = 0;
    CDcvImage* m_image = nullptr;
    // The study's presentation state named psName, null without one.
    CPSData* NamedState() const;
    // One flag per header line read by the last SetFigureText.
    struct SLineRead {
        bool sized = false, rescale = false, pixel = false, param = false, stretch = false, clip = false,
             light = false, setname = false, fignr = false;
    } lineRead;
    bool roiValid = false;
    int stretchMode = 0;
    int zoomMode = 0;
    double zoomX = 1.0, zoomY = 1.0;
    double uiScale = 1.0;
    int orientation = 0;
    int overlayMirror = 0;
    POINT position{0, 0};
    CLightSetting light;
    int invert = 0;
    int greyscale = 0;
    int figureNumber = 0;
    std::string psName;
    bool lastCadSr = false;
    int lastCadVendor = 0;
    std::string figureText;
    double pixelSpacingX = 0.0, pixelSpacingY = 0.0;
    POINT clipPos{0, 0};
    SIZE clipSize{0, 0};
    std::vector<std::string> importedLines;
    std::vector<std::string> annotationLines;
    double midRatioX = 0.0, midRatioY = 0.0;
    bool roiSet = false;
    RECT roi{0, 0, 0, 0};
    bool textChanged = false;
    // The size the figure is shown at in a report (SetDisplaySize); none
    // until a report gives it one.
    SIZE displaySize{0, 0};
    bool hasDisplaySize = false;
    // Stored for the report as the tile displayed it.
    bool asDisplayed = false;
    int psIconState = 0, tileValue = 0, psMark = 0;
    int mammoCadMarkers = -1;
    int showPsOverlays = -1;
    bool showAllPsOverlays = false;
    int orientationFlag = 0;
    std::string rowLetters, columnLetters;

private:
    SIZE ImageSize() const;
    double EffectiveSpacingX() const;
    double EffectiveSpacingY() const;
    bool ReadHeaderLine(int index, std::string_view values, int mode);
    void CheckSavedView();
    int32_t m_renderInterpolation = 2;
    CPSData* m_state = nullptr;
};
