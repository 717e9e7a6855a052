/*
 * Keeps how one image is shown (zoom, clip, light values, orientation, region, annotation lines)
 * and carries that state between tiles, other figures, keyword text and pictures. WriteFigureText
 * turns the state into lines and SetFigureText reads them back through ReadHeaderLine; Duplicate
 * and CopyFromHolder copy by that same round trip. Annotation lines are accepted only after the
 * sized and a light line, so the order of the written lines matters. Drawing starts in
 * RenderToBitmap, which lays the image out, renders its pixels and parses the annotation lines
 * into a temporary set; the window, clipboard and file outputs all build on it. A figure is
 * registered with its image from construction to destruction.
 */
#include "annotations/FigureData.h"

#include <algorithm>
#include <atomic>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "annotations/AnnGraphicOverlay.h"
#include "annotations/AnnText.h"
#include "annotations/AnnotationHost.h"
#include "annotations/AnnotationSet.h"
#include "annotations/FigureText.h"
#include "annotations/OverlayPlanes.h"
#include "dicom/DcvGroup.h"
#include "dicom/DcvImage.h"
#include "dicom/DcvOverlay.h"
#include "dicom/DcvStudy.h"
#include "dicom/DicomLog.h"
#include "imaging/DicomImage.h"
#include "imaging/DicomImagePixels.h"
#include "imaging/LightCharacteristic.h"
#include "platform/OffscreenBitmap.h"
#include "settings/Geometry.h"
#include "settings/TextHelpers.h"
#include "viewport/TileHost.h"
#include "viewport/TileImg.h"
#include "viewport/ImagePanel.h"

namespace {

constexpr double kMinZoom = 1e-5, kMaxZoom = 10000.0;
// Rejects NaN and infinity as well as zero and negative factors, so a zoom accepted from text can
// be divided by later.
bool InZoom(double z) { return std::isfinite(z) && z >= kMinZoom && z <= kMaxZoom; }
// Codes run from 0 to 7 and the odd ones exchange width and height; the rest of the code tests
// that with "orientation & 1". A code outside the range, 8 for instance, becomes 0.
int SaneOrientation(int code) { return code >= 0 && code <= 7 ? code : 0; }

// Integer truncation that never overflows (values come from outside).
int32_t Trunc(double v) {
    // The limit of 2^30 leaves room to add or subtract a position afterwards without leaving 32
    // bits. 3.9 gives 3, -3.9 gives -3, 1e20 gives 1073741824 and NaN gives 0.
    if (!std::isfinite(v)) return 0;
    constexpr double kLimit = double(1 << 30);
    return static_cast<int32_t>(std::clamp(std::trunc(v), -kLimit, kLimit));
}

// The side of the report picture square (the report's setting, 16 to
// 1024) the figure text is fitted to when the tile's text changed.
constexpr int kReportPictureSize = 256;
static_assert(kReportPictureSize >= 16 && kReportPictureSize <= 1024);

// Keyword indexes of the table (annotations/FigureText.cpp).
enum : int {
    // These must equal the entries' positions in the keyword table, since MatchFigureKeyword
    // returns a position there. Moving a table entry means changing its number here, and those in
    // IsImportedKeyword too.
    kID = 0, kSized = 1, kOffset = 2, kOvlMirror = 3, kRescale = 4, kPixel = 5, kParam = 6, kStretch = 7,
    kClip = 8, kLight = 9, kDLight = 10, kSetName = 11, kPresName = 12, kFigNr = 13, kMidRate = 33,
    kOrigImagePos = 34, kRoi = 36, kPatientOrientation = 37, kInternalId1 = 44, kInternalId2 = 45,
    kInternalId3 = 46, kMammoCadMarkers = 51, kLastMammoCadSr = 53, kShowPsOverlays = 54,
    kShowAllPsOverlays = 55, kRuler3d = 62, kAngle3d = 63,
};

// Lines with these keywords are kept in importedLines, apart from the figure's own, so that they
// can be dropped or reloaded without touching what annotationLines holds.
bool IsImportedKeyword(int index) { return index == 41 || index == 42 || index == 43 || index == 49; }

// The two 3D keywords count as own annotations whatever kind the table gives them. For the others
// a kind other than 0 marks an annotation line, and kind 0 leaves the line to ReadHeaderLine.
bool IsOwnAnnotationKeyword(int index) {
    if (index == kRuler3d || index == kAngle3d) return true;
    return FigureKeyword(index).kind != 0 && !IsImportedKeyword(index);
}

template <class... Values>
std::string Format(const char* format, Values... values) {
    return FormatText(format, values...);
}

// The value as the text carries it, so that a value read back compares
// equal with the one it was written from.
double AsWritten(double v) {
    // Six decimals survive: 1.0 / 3 comes back as 0.333333. A comparison with a value read from
    // text must therefore go through here, or equal values would look different.
    const std::string text = Format("%f", v);
    return std::strtod(text.c_str(), nullptr);
}

// Two upper-case hex digits make one byte, lowest byte first: "0102" gives 0x0201. Reading stops
// at the first character that is no such digit, after eight bytes, or at a single digit left over;
// what was read until then is the result.
uint64_t ReadHexBytes(std::string_view token) {
    auto nibble = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    uint64_t v = 0;
    for (size_t i = 0; i + 1 < token.size() + 0 && i / 2 < 8; i += 2) {
        const int hi = nibble(token[i]), lo = nibble(token[i + 1]);
        if (hi < 0 || lo < 0) break;
        v |= uint64_t(hi * 16 + lo) << (8 * (i / 2));
    }
    return v;
}

// The result is a view into the caller's text, not a copy, so it lives only as long as that text
// does.
std::string_view TrimLeft(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    return s;
}

// A carriage return counts as trailing space, so that lines ended by CR and LF give the same names
// and annotation lines as lines ended by LF.
std::string_view TrimRight(std::string_view s) {
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

}  // namespace

// --- life ---

CFigureData::CFigureData(CDcvImage* image) : serial(NextFigureSerial()), m_image(image) {
    // Registered before the defaults are taken; the destructor undoes it. The image pointer is not
    // owned.
    if (m_image != nullptr) m_image->AddFigure(this);
    InitFromImage();
}

// Both the presentation state and the image may hold a pointer to this figure, so each is told
// before the object goes.
CFigureData::~CFigureData() {
    if (m_state != nullptr) m_state->RemoveFigure(this);
    if (m_image != nullptr) m_image->RemoveFigure(this);
}

// A null state only cuts the link: psName and psMark keep their values, and lookups by name in the
// study go on working.
void CFigureData::SetStateLink(CPSData* state, const std::string& label) {
    m_state = state;
    if (state == nullptr) return;
    psName = label;
    psMark = 1;
}

bool CFigureData::ListsCADEntry(int entry) const {
    return std::find(cadEntries.begin(), cadEntries.end(), entry) != cadEntries.end();
}

// The names change on the way: clipPos and clipSize become origin and viewSize, and the saved view
// becomes the alt fields. The position member is not handed over.
void CFigureData::GetDisplayState(SFigureDisplayState& out) const {
    out.light = light;
    out.invert = invert;
    out.greyscale = greyscale;
    out.orientation = orientation;
    out.zoomMode = zoomMode;
    out.zoomX = zoomX;
    out.zoomY = zoomY;
    out.origin = clipPos;
    out.viewSize = clipSize;
    out.overlayMirror = overlayMirror;
    out.pixelSpacingX = pixelSpacingX;
    out.pixelSpacingY = pixelSpacingY;
    out.roiSet = roiSet;
    out.roi = roi;
    out.altValid = savedViewValid;
    out.altZoomX = savedZoomX;
    out.altZoomY = savedZoomY;
    out.altOffset = savedPos;
    out.serial = serial;
}

// Negative sides are raised to 0, so callers need only test for a side that is not above 0; a
// figure without an image gives 0 by 0.
SIZE CFigureData::ImageSize() const {
    if (m_image == nullptr) return SIZE{0, 0};
    return SIZE{std::max(m_image->GetColumns(), 0), std::max(m_image->GetRows(), 0)};
}

// Sets the display fields to what the image and the tile host suggest. The serial, the figure id,
// the saved view, psName and both lists of annotation lines are left alone, so a caller who wants
// those empty must clear them itself.
void CFigureData::InitFromImage() {
    const ITileHost* host = GetTileHost();
    stretchMode = host != nullptr ? host->GetDefaultStretchMode() : 0;
    zoomMode = m_image != nullptr ? m_image->GetRenderFlags() : 0;
    zoomX = zoomY = 1.0;
    uiScale = 1.0;
    const int mammo = m_image != nullptr ? m_image->GetMammoTransform() : 0;
    orientation = SaneOrientation(mammo);
    overlayMirror = 0;
    position = POINT{0, 0};
    ResetLight();
    invert = m_image != nullptr && m_image->GetInverted() ? 1 : 0;
    greyscale = 0;
    figureNumber = 0;
    lastCadSr = false, lastCadVendor = 0;
    pixelSpacingX = pixelSpacingY = 0.0;
    clipPos = POINT{0, 0};
    // The clip starts as the whole image in its own, unturned axes.
    clipSize = ImageSize();
    midRatioX = midRatioY = 0.0;
    roiSet = false;
    roi = RECT{0, 0, 0, 0};
    lineRead = SLineRead{};
    roiValid = false;
    textChanged = false;
    psIconState = tileValue = psMark = 0;
    mammoCadMarkers = -1;
    showPsOverlays = -1;
    showAllPsOverlays = false;
    orientationFlag = 0;
    rowLetters.clear(), columnLetters.clear();
}

// The name is written again after the copy because OnInitialReset recognises the setting by
// exactly this name. Without such a setting in the image a fresh one with that name stands in.
void CFigureData::ResetLight() {
    light = CLightSetting("Initial");
    if (m_image != nullptr)
        if (const CLightSetting* initial = m_image->FindLightSetting("Initial")) {
            light = *initial;
            light.name = "Initial";
        }
}

// The cast gives null for a missing group and for one of another type alike, so GetStudy and its
// callers treat both as an image outside a study.
CDcvGroup* CFigureData::GetGroup() const {
    return m_image != nullptr ? dynamic_cast<CDcvGroup*>(m_image->GetGroup()) : nullptr;
}

CDcvStudy* CFigureData::GetStudy() const {
    const CDcvGroup* group = GetGroup();
    return group != nullptr ? group->study : nullptr;
}

// A code out of range leaves the orientation as it is, where SaneOrientation would turn it into 0.
void CFigureData::SetMammoTransform(int transform) {
    if (transform >= 0 && transform <= 7) orientation = transform;
}

void CFigureData::SetAutoFlip(int) {}

// Refreshes the light values only while the figure still shows the "Initial" setting; a setting
// chosen since then stays. If the image has no such setting the present values stay too, unlike in
// ResetLight.
void CFigureData::OnInitialReset() {
    if (m_image == nullptr || light.name != "Initial") return;
    if (const CLightSetting* initial = m_image->FindLightSetting("Initial")) {
        light = *initial;
        light.name = "Initial";
    }
}

// The copy goes through the text with its internal ids, and mode 1 takes over the figure id as
// well. The copy thus ends with this figure's serial instead of the new one its constructor drew.
// What the text does not carry, such as the link to a state, stays behind.
std::unique_ptr<CFigureData> CFigureData::Duplicate() {
    auto copy = std::make_unique<CFigureData>(m_image);
    std::string text;
    WriteFigureText(text, true);
    copy->SetFigureText(std::string_view(text), 1);
    return copy;
}

// The text is complete before anything here changes, so a figure may even be given itself. The
// mode decides in ReadHeaderLine whether the figure id comes along; whether the text was usable is
// not reported.
void CFigureData::CopyFromHolder(CFigureHolder& other, int mode) {
    std::string text;
    other.WriteFigureText(text, true);
    SetFigureText(std::string_view(text), mode);
}

// --- taking a tile's or another figure's state ---

bool CFigureData::CopyFromTile(CTileImg& tile, int mode) {
    // Tested before the first assignment, so a tile showing another image leaves this figure
    // unchanged.
    if (tile.GetImage() != m_image || m_image == nullptr) return false;
    savedViewValid = tile.m_bAltView;
    savedZoomX = tile.m_dAltZoomX, savedZoomY = tile.m_dAltZoomY;
    savedPos = tile.m_ptAltOffset;
    figureId = static_cast<uint64_t>(tile.GetFigureId());
    position = tile.m_ptOrigin;
    stretchMode = tile.m_nStretchMode;
    orientation = SaneOrientation(tile.m_nOrientation);
    overlayMirror = tile.m_bOverlayMirror;
    light = tile.m_light;
    invert = tile.m_bInvert;
    greyscale = tile.m_bGreyscale;
    zoomMode = tile.m_nZoomFlags;
    // The factors the tile shows the image at (its fit included).
    zoomX = tile.m_dDisplayFactorX;
    zoomY = tile.m_dDisplayFactorY;
    uiScale = tile.GetUIScale();
    pixelSpacingX = tile.m_dPixelSpacingX;
    pixelSpacingY = tile.m_dPixelSpacingY;
    // Emptied here because they are filled again only if the tile has an annotation set; otherwise
    // lines from an earlier copy would remain.
    importedLines.clear();
    annotationLines.clear();
    const int panelKind = tile.GetPanelKind();
    // In these panel kinds the clip is the tile's view with the image's origin in it; in the
    // others it is the whole image.
    if (panelKind == 3 || panelKind == 5 || panelKind == 7 || panelKind == 9) {
        // The view of the grid cell: the image's place in it.
        clipPos = tile.m_ptOrigin;
        clipSize = tile.m_sizeView;
    } else {
        clipPos = POINT{0, 0};
        clipSize = ImageSize();
        // The clip is measured in displayed axes, which needs the orientation taken above: a 512
        // by 256 image at orientation 1 gets a clip of 256 by 512.
        if (orientation & 1) std::swap(clipSize.cx, clipSize.cy);
    }
    // With both low bits set, the middle of the view is kept as a fraction of the displayed image.
    // A view 400 wide with its origin at -100 over an image displayed 1000 wide gives (200 + 100)
    // / 1000 = 0.3. Without a displayed size the fraction is the middle, 0.5.
    if ((zoomMode & 3) == 3) {
        const SIZE shown = tile.m_sizeDisplayed;
        if (shown.cx > 0 && shown.cy > 0) {
            midRatioX = double(tile.m_sizeView.cx / 2 - tile.m_ptOrigin.x) / shown.cx;
            midRatioY = double(tile.m_sizeView.cy / 2 - tile.m_ptOrigin.y) / shown.cy;
        } else {
            midRatioX = midRatioY = 0.5;
        }
    }
    roiSet = tile.m_bCropApplied;
    roi = tile.m_rcCropApplied;
    roiValid = true;
    // The tile completes the figure with its annotation set: letters and
    // the keyword lines of its imported and own objects.
    if (auto* set = dynamic_cast<CAnnotationSet*>(tile.GetAnnotations())) {
        orientationFlag = set->m_orientationColor;
        // At most three letters are kept for each direction, the same limit the reader of the text
        // applies.
        rowLetters = set->m_rowLetters.substr(0, 3);
        columnLetters = set->m_columnLetters.substr(0, 3);
        tile.StoreAnnotationLines(importedLines, annotationLines, mode == kCopyAsShown);
    } else {
        orientationFlag = 0;
    }
    return true;
}

// Null if the tile has no image. The figure is released from its unique_ptr on success, so nothing
// here deletes it any more; on failure it goes at once and its destructor takes it off the image's
// list.
CFigureData* CFigureData::FromTile(CTileImg& tile) {
    if (tile.GetImage() == nullptr) return nullptr;
    auto figure = std::make_unique<CFigureData>(tile.GetImage());
    return figure->CopyFromTile(tile, 1) ? figure.release() : nullptr;
}

void CFigureData::CopyFromFigure(const CFigureData& other) {
    // Only a figure without an image takes over the other's. It must then register itself, because
    // the destructor will unregister it, and the defaults of the new image come first so that the
    // copied fields below win.
    if (m_image == nullptr && other.m_image != nullptr) {
        m_image = other.m_image;
        m_image->AddFigure(this);
        InitFromImage();
    }
    savedViewValid = other.savedViewValid;
    savedZoomX = other.savedZoomX, savedZoomY = other.savedZoomY;
    savedPos = other.savedPos;
    // The serial is shared from here on, so it does not tell the two figures apart.
    serial = other.serial;
    figureId = other.figureId;
    position = other.position;
    tileKind = other.tileKind;
    stretchMode = other.stretchMode;
    orientation = other.orientation;
    overlayMirror = other.overlayMirror;
    light = other.light;
    // A setting name is looked up in this figure's own image, and that image's values replace the
    // copied ones: the same name may stand for other numbers there. The name as the other figure
    // had it is put back. A name this image does not know keeps the copied numbers.
    if (!light.name.empty() && m_image != nullptr)
        if (const CLightSetting* named = m_image->FindLightSetting(light.name)) {
            const std::string name = light.name;
            light = *named;
            light.name = name;
        }
    invert = other.invert;
    greyscale = other.greyscale;
    figureNumber = other.figureNumber;
    // A figure of a state made here keeps naming it.
    if (GetPSState() != CPSData::kMadeHere) psName = other.psName;
    lastCadSr = other.lastCadSr, lastCadVendor = other.lastCadVendor;
    mammoCadMarkers = other.mammoCadMarkers;
    showPsOverlays = other.showPsOverlays;
    showAllPsOverlays = other.showAllPsOverlays;
    // Imported lines are not taken from the other figure; ReloadImportedLines can fetch them from
    // the named state. The figure's own annotation lines stay untouched.
    importedLines.clear();
    zoomMode = other.zoomMode;
    zoomX = other.zoomX, zoomY = other.zoomY;
    uiScale = other.uiScale;
    clipPos = other.clipPos, clipSize = other.clipSize;
    midRatioX = other.midRatioX, midRatioY = other.midRatioY;
    roiSet = other.roiSet, roi = other.roi;
    roiValid = true;
    textChanged = other.textChanged;
    psIconState = other.psIconState, tileValue = other.tileValue, psMark = other.psMark;
}

// --- the named presentation state ---

CPSData* CFigureData::NamedState() const {
    CDcvStudy* study = GetStudy();
    return study != nullptr ? study->FindPresentationState(psName) : nullptr;
}

// The lines are cleared first, so without a named state, or without another figure of this image
// in it, the figure ends with none. Finding itself is excluded because its own list has just been
// emptied.
void CFigureData::ReloadImportedLines() {
    importedLines.clear();
    const CPSData* state = NamedState();
    if (state == nullptr || m_image == nullptr) return;
    if (const auto* figure = dynamic_cast<const CFigureData*>(state->FindFigureOfImage(m_image));
        figure != nullptr && figure != this)
        importedLines = figure->importedLines;
}

// 0 stands for no such state; otherwise it is the state's kind.
int CFigureData::GetPSState() const {
    const CPSData* state = NamedState();
    return state != nullptr ? state->kind : 0;
}

// A state that exists under the name but is not marked as CAD counts as not found.
CPSData* CFigureData::FindCadPresentationState(const std::string& name) const {
    CDcvStudy* study = GetStudy();
    CPSData* state = study != nullptr ? study->FindPresentationState(name) : nullptr;
    return state != nullptr && state->isCAD ? state : nullptr;
}

// The marks go to the named state, not to this figure, so other figures naming the same state see
// them; without one nothing happens.
void CFigureData::SetPSCadInfo(bool isCad, int vendor) {
    if (CPSData* state = NamedState()) {
        state->isCAD = isCad;
        state->cadVendor = vendor;
    }
}

// Gives the clip size if the text read last had a clip line. Otherwise the area is the 256 square,
// and both clip and display size are cleared so that later fitting starts afresh.
SIZE CFigureData::TakeReportArea() {
    SIZE area{kReportPictureSize, kReportPictureSize};
    if (lineRead.clip) {
        area = clipSize;
    } else {
        clipPos = POINT{0, 0};
        clipSize = SIZE{0, 0};
        hasDisplaySize = false;
        displaySize = SIZE{0, 0};
    }
    // The flag is used up by this call: a second call with no new text in between takes the other
    // branch and clears the clip.
    lineRead.clip = false;
    return area;
}

// Both sides must be above 0 or the size is forgotten altogether: 0 by 300 leaves the figure
// without a display size.
void CFigureData::SetDisplaySize(int width, int height) {
    hasDisplaySize = width > 0 && height > 0;
    displaySize = hasDisplaySize ? SIZE{width, height} : SIZE{0, 0};
}

// On false the two outputs keep what the caller had in them.
bool CFigureData::GetDisplaySize(int& width, int& height) const {
    if (!hasDisplaySize) return false;
    width = displaySize.cx, height = displaySize.cy;
    return true;
}

SIZE CFigureData::ReportSquare() const {
    return hasDisplaySize ? displaySize : SIZE{kReportPictureSize, kReportPictureSize};
}

// --- figure text ---

SIZE CFigureData::DisplayedImageSize() const {
    // Zooms apply to the image's own axes, and only then are the sides exchanged. 512 by 256 at
    // zoom 1.5 and orientation 1 is displayed 384 by 768. Zooms that are not above 0 leave the
    // image's size.
    const SIZE image = ImageSize();
    SIZE shown = image;
    if (zoomX > 0 && zoomY > 0) shown = SIZE{Trunc(image.cx * zoomX), Trunc(image.cy * zoomY)};
    if (orientation & 1) std::swap(shown.cx, shown.cy);
    return shown;
}

// A spacing of 0 in the figure means none of its own, and the image's is used.
double CFigureData::EffectiveSpacingX() const {
    if (pixelSpacingX != 0.0 || m_image == nullptr) return pixelSpacingX;
    return m_image->GetPixelSpacingX();
}

double CFigureData::EffectiveSpacingY() const {
    if (pixelSpacingY != 0.0 || m_image == nullptr) return pixelSpacingY;
    return m_image->GetPixelSpacingY();
}

// The lines are joined without a separator, so each stored line has to bring its own line end.
// Imported lines come first.
std::string CFigureData::GetAnnotationLines() const {
    std::string out;
    for (const std::string& line : importedLines) out += line;
    for (const std::string& line : annotationLines) out += line;
    return out;
}

// The sized and light lines must stand before the annotation lines, since SetFigureText skips
// annotations until it has both. The offset line must stand before clip, which keeps its saved
// zooms only if offset declared the saved view valid.
void CFigureData::WriteFigureText(std::string& out, bool withInternalIds) {
    out.clear();
    const SIZE image = ImageSize();
    POINT clip = clipPos;
    SIZE clipArea = clipSize;
    double zx = zoomX, zy = zoomY;
    // The fitting works on the local copies; the figure's own clip and zooms are the same after
    // writing as before.
    if (textChanged)
        FitViewToArea(ReportSquare(), 1.0, 1.0, clip, clipArea, zx, zy);
    RECT region = roi;
    // With no region set, the line still carries four usable coordinates, those of the whole
    // image, behind the flag 'n'.
    if (!roiSet) region = RECT{0, 0, image.cx, image.cy};

    // The displayed size from the zooms as the clip line carries them, so
    // that a figure read back writes the same size.
    SIZE shown = image;
    // At least a pixel each way: a size of 0 would leave the line unreadable.
    if (zx > 0 && zy > 0 && image.cx > 0 && image.cy > 0)
        shown = SIZE{std::max(1, Trunc(image.cx * AsWritten(zx))), std::max(1, Trunc(image.cy * AsWritten(zy)))};
    if (orientation & 1) std::swap(shown.cx, shown.cy);

    double rescaleLow = 0.0, rescaleSlope = 1.0;
    int valueMode = 0;
    if (m_image != nullptr) {
        // The image's minimum after rescaling: a minimum of 100 with slope 2 and intercept -1000
        // gives -800. The reader computes the same values again to compare them, so both places
        // must change together.
        rescaleLow = m_image->GetMinimum() * m_image->GetRescaleSlope() + m_image->GetRescaleIntercept();
        rescaleSlope = m_image->GetDirection() * m_image->GetRescaleSlope();
        valueMode = m_image->GetPixelValueShift();
    }
    out += Format("ID %s\n", m_image != nullptr ? m_image->GetObjectName().c_str() : "");
    // The lowest bit of the zoom mode is written inverted and the reader inverts it again: mode 1
    // is written as 0, mode 3 as 2.
    out += Format("sized %d %d %d %d\n", int(shown.cx), int(shown.cy), zoomMode ^ 1, orientation);
    out += Format("offset %d %d %d %d %d\n", int(position.x), int(position.y), savedViewValid ? 1 : 0,
                  int(savedPos.x), int(savedPos.y));
    out += Format("ovlmirror %d\n", overlayMirror != 0 ? 1 : 0);
    out += Format("rescale %f %f %d\n", rescaleLow, rescaleSlope, valueMode);
    out += Format("pixel %f %f\n", EffectiveSpacingX(), EffectiveSpacingY());
    out += Format("stretch %d\n", stretchMode);
    out += Format("clip %f %d %d %d %d %f %f %f\n", zx, int(clip.x), int(clip.y), int(clipArea.cx),
                  int(clipArea.cy), zy, savedZoomX, savedZoomY);
    // The whole numbers of the values as the dlight line carries them, so
    // that both lines read back the same.
    const double widthE = std::strtod(Format("%e", light.width).c_str(), nullptr);
    const double centreE = std::strtod(Format("%e", light.centre).c_str(), nullptr);
    // A width of 399.99999999 is written "4.000000e+02" in the dlight line. Truncating the
    // original would give 399 here, while truncating what that text says gives 400.
    out += Format("light %d %d %d %d\n", Trunc(widthE), Trunc(centreE), invert != 0 ? 1 : 0, greyscale != 0 ? 1 : 0);
    out += Format("dlight %e %e %d %d\n", light.width, light.centre, invert != 0 ? 1 : 0, greyscale != 0 ? 1 : 0);
    out += "setname " + light.name + "\n";
    out += "presname " + psName + "\n";
    out += Format("fignr %d\n", figureNumber);
    out += Format("mammocadmarkers %d\n", mammoCadMarkers);
    const CPSData* named = NamedState();
    // Comes from the named state, not from lastCadSr and lastCadVendor, which hold what was last
    // read or copied.
    out += Format("lastmammocadsr %d %d\n", named && named->isCAD ? 1 : 0, named ? named->cadVendor : 0);
    out += Format("showpsoverlays %d\n", showPsOverlays);
    out += Format("showallpsoverlays %d\n", showAllPsOverlays ? 1 : 0);
    out += Format("midrate %f %f\n", midRatioX, midRatioY);
    out += "origimagepos 0 1 1 0 0\n";
    out += "origviewmark empty\n";
    out += Format("roi %c %d %d %d %d\n", roiSet ? 'y' : 'n', int(region.left), int(region.top), int(region.right),
                  int(region.bottom));
    // Encoded so that each group of letters stays one token of the line; the reader takes them
    // apart at blanks and decodes them.
    out += Format("patient_orientation %d %s %s\n", orientationFlag, UrlEncode(rowLetters).c_str(),
                  UrlEncode(columnLetters).c_str());
    out += GetAnnotationLines();
    // Left out unless asked for, since a reader would take over the serial from them and so the
    // identity of this figure.
    if (withInternalIds) {
        out += "internal_id001 " + FormatId16Hex(serial) + " \n";
        out += "internal_id002 " + FormatId16Hex(figureId) + " \n";
        out += Format("internal_id003 %d \n", static_cast<int>(tileKind));
    }
}

// Returns false for a line whose values are missing or out of range; SetFigureText goes on with
// the next line then. The sized, clip, light and roi cases read all they require into locals
// first, so a broken line of these kinds leaves the former values. The lineRead flags record which
// lines were accepted.
bool CFigureData::ReadHeaderLine(int index, std::string_view values, int mode) {
    CLineTokens t(values);
    const SIZE image = ImageSize();
    const bool sized = image.cx > 0 && image.cy > 0;
    switch (index) {
        case kSized: {
            int32_t a = 0, b = 0, c = 0, d = 0;
            if (!sized || !t.Coordinate(a) || !t.Coordinate(b) || !t.Int(c) || !t.Int(d)) return false;
            if (d < 0 || d > 7) return false;
            const bool odd = (d & 1) != 0;
            // The sides in the text are displayed ones, so an odd orientation takes the image's
            // width from the second. For a 512 by 256 image, "384 768" at orientation 1 gives 768
            // / 512 = 1.5 and 384 / 256 = 1.5. A side of 0 gives zoom 0, which the next test
            // refuses.
            const double zx = double(odd ? b : a) / image.cx, zy = double(odd ? a : b) / image.cy;
            if (!InZoom(zx) || !InZoom(zy)) return false;
            zoomMode = c ^ 1;
            orientation = d;
            zoomX = zx, zoomY = zy;
            lineRead.sized = true;
            return true;
        }
        case kOffset: {
            int32_t x = 0, y = 0, valid = 0;
            if (!t.Coordinate(x) || !t.Coordinate(y)) return false;
            position = POINT{x, y};
            // Only the position is required. A line that ends here leaves the saved view as it
            // was, and of the values 1 alone makes it valid.
            if (!t.Int(valid)) return true;
            savedViewValid = valid == 1;
            int32_t sx = 0, sy = 0;
            if (t.Coordinate(sx)) savedPos.x = sx;
            if (t.Coordinate(sy)) savedPos.y = sy;
            return true;
        }
        case kOvlMirror: {
            int32_t v = 0;
            if (!t.Int(v)) return false;
            overlayMirror = v != 0 ? 1 : 0;
            return true;
        }
        case kRescale: {
            double low = 0, slope = 0;
            int32_t valueMode = 0;
            if (m_image == nullptr || !t.Double(low) || !t.Double(slope) || !t.Int(valueMode)) return false;
            // The line is only compared with the image; nothing is taken from it. Both expected
            // values pass through AsWritten because the text has just six decimals.
            const double wantLow = m_image->GetMinimum() * m_image->GetRescaleSlope() + m_image->GetRescaleIntercept();
            const double wantSlope = m_image->GetDirection() * m_image->GetRescaleSlope();
            lineRead.rescale = low == AsWritten(wantLow) && slope == AsWritten(wantSlope) &&
                               valueMode == m_image->GetPixelValueShift();
            return lineRead.rescale;
        }
        case kPixel: {
            double x = 0, y = 0;
            if (!t.Double(x) || !t.Double(y)) return false;
            // Also a comparison: the spacing in the text does not change the figure's own.
            lineRead.pixel = x == AsWritten(EffectiveSpacingX()) && y == AsWritten(EffectiveSpacingY());
            return lineRead.pixel;
        }
        case kParam: {
            if (!sized) return false;
            int32_t stretch = 0, x = 0, y = 0, w = 0, h = 0;
            double z = 0;
            if (!t.Int(stretch)) return false;
            // Each value is stored as soon as it is read, so a line that breaks off has already
            // changed the earlier fields; lineRead.param is set only when the required values were
            // all there. One zoom serves both axes unless a valid second one follows the clip.
            stretchMode = stretch;
            if (!t.Double(z) || !InZoom(z)) return false;
            zoomX = z;
            if (!t.Coordinate(x)) return false;
            clipPos.x = x;
            if (!t.Coordinate(y)) return false;
            clipPos.y = y;
            if (!t.Coordinate(w)) return false;
            clipSize.cx = w;
            if (!t.Coordinate(h)) return false;
            clipSize.cy = h;
            zoomY = zoomX;
            double z2 = 0;
            if (!t.AtEnd() && t.Double(z2) && InZoom(z2)) zoomY = z2;
            lineRead.param = true;
            return true;
        }
        case kStretch: {
            int32_t v = 0;
            if (!sized || !t.Int(v)) return false;
            stretchMode = v;
            lineRead.stretch = true;
            return true;
        }
        case kClip: {
            if (!sized) return false;
            double z1 = 0;
            int32_t x = 0, y = 0, w = 0, h = 0;
            if (!t.Double(z1) || !InZoom(z1) || !t.Coordinate(x) || !t.Coordinate(y) || !t.Coordinate(w) ||
                !t.Coordinate(h))
                return false;
            // The second zoom stands behind the clip and may be missing or out of range; the first
            // then counts for both axes.
            zoomX = zoomY = z1;
            clipPos = POINT{x, y};
            clipSize = SIZE{w, h};
            double z2 = 0;
            if (!t.AtEnd() && t.Double(z2) && InZoom(z2)) zoomY = z2;
            double s1 = 0, s2 = 0;
            const bool has1 = !t.AtEnd() && t.Double(s1);
            const bool has2 = has1 && !t.AtEnd() && t.Double(s2);
            // Relies on the offset line having been read before. A missing saved zoom becomes 1.0
            // across, and down it follows the one across.
            if (savedViewValid) {
                savedZoomX = has1 && InZoom(s1) ? s1 : 1.0;
                savedZoomY = has2 && InZoom(s2) ? s2 : savedZoomX;
            }
            CheckSavedView();
            lineRead.clip = true;
            return true;
        }
        case kLight:
        case kDLight: {
            double w = 0, c = 0;
            int32_t inv = 0, grey = 0;
            if (!t.Double(w) || !t.Double(c) || !t.Int(inv) || !t.Int(grey)) return false;
            light.width = w, light.centre = c;
            // Plain width and centre replace whatever setting was there, and its curve must go
            // with it: the renderer passes the curve along with these two numbers.
            light.SetCurve(nullptr);
            invert = inv != 0 ? 1 : 0;
            greyscale = grey != 0 ? 1 : 0;
            // Both keywords share this case. In written text the dlight line follows and its
            // fractions replace the whole numbers of the light line.
            lineRead.light = true;
            return true;
        }
        case kSetName:
            // The whole rest of the line is the name, so blanks inside it are kept. The light
            // values are not looked up from it.
            light.name = std::string(TrimRight(TrimLeft(values)));
            lineRead.setname = true;
            return true;
        case kPresName: psName = std::string(TrimRight(TrimLeft(values))); return true;
        case kFigNr: {
            int32_t v = 0;
            if (!sized || !t.Int(v)) return false;
            figureNumber = v;
            lineRead.fignr = true;
            return true;
        }
        case kMammoCadMarkers: {
            int32_t v = 0;
            if (!t.Int(v)) return false;
            mammoCadMarkers = v;
            return true;
        }
        case kLastMammoCadSr: {
            int32_t a = 0, b = 0;
            if (!t.Int(a) || !t.Int(b)) return false;
            lastCadSr = a != 0, lastCadVendor = b;
            return true;
        }
        case kShowPsOverlays: {
            int32_t v = 0;
            if (!t.Int(v)) return false;
            showPsOverlays = v;
            return true;
        }
        case kShowAllPsOverlays: {
            int32_t v = 0;
            if (!t.Int(v)) return false;
            showAllPsOverlays = v != 0;
            return true;
        }
        case kMidRate: {
            double x = 0, y = 0;
            if (!t.Double(x) || !t.Double(y)) return false;
            midRatioX = x, midRatioY = y;
            return true;
        }
        case kOrigImagePos: {
            int32_t v = 0;
            // The five numbers must be there but are not kept.
            for (int i = 0; i < 5; ++i)
                if (!t.Int(v)) return false;
            return true;
        }
        case kRoi: {
            std::string_view flag;
            int32_t l = 0, tp = 0, r = 0, b = 0;
            if (!t.Next(flag) || (flag != "y" && flag != "n")) return false;
            if (!t.Coordinate(l) || !t.Coordinate(tp) || !t.Coordinate(r) || !t.Coordinate(b)) return false;
            // The coordinates are stored for 'n' as well, and roiValid is set either way; roiSet
            // alone says whether the region is in use. They are not held against the image's size
            // here.
            roiSet = flag == "y";
            roi = RECT{l, tp, r, b};
            roiValid = true;
            return true;
        }
        case kPatientOrientation: {
            int32_t n = 0;
            if (!t.Int(n)) return false;
            orientationFlag = n;
            std::string_view row, column;
            // A missing token empties the letters, so that none remain from an earlier text.
            rowLetters = t.Next(row) ? UrlDecode(row).substr(0, 3) : std::string();
            columnLetters = t.Next(column) ? UrlDecode(column).substr(0, 3) : std::string();
            return true;
        }
        case kInternalId1:
        case kInternalId2: {
            std::string_view token;
            if (!t.Next(token)) return false;
            // The serial is taken in every mode, the figure id only in mode 1; a figure id ignored
            // in another mode still counts as read.
            if (index == kInternalId1)
                serial = ReadHexBytes(token);
            else if (mode == 1)
                figureId = ReadHexBytes(token);
            return true;
        }
        case kInternalId3: {
            int32_t v = 0;
            if (!t.Int(v)) return false;
            tileKind = static_cast<uint32_t>(v);
            return true;
        }
        // A keyword without a case above, kID among them, is accepted and changes nothing.
        default: return true;
    }
}

// Runs after a clip line and again at the end of the text, because the offset line may stand
// anywhere. Running it twice does no harm: a corrected or cleared view passes unchanged.
void CFigureData::CheckSavedView() {
    const SIZE image = ImageSize();
    if (savedViewValid) {
        // A saved position beyond the saved zoomed image (one pixel of
        // rounding allowed) is no saved view.
        auto check = [this](int32_t& pos, int side, double zoom) {
            // A side of 512 at zoom 1.5 gives a limit of 768. 768 stays, 769 becomes 768 and -769
            // becomes -768, while 770 makes the saved view invalid.
            const int32_t limit = Trunc(side * zoom);
            if (std::abs(pos) <= limit) return;
            if (std::abs(pos) == limit + 1)
                pos = pos < 0 ? -limit : limit;
            else
                savedViewValid = false;
        };
        check(savedPos.x, image.cx, savedZoomX);
        check(savedPos.y, image.cy, savedZoomY);
    }
    // An invalid view always holds the same neutral values, so text written from it does not
    // depend on what was there before.
    if (!savedViewValid) savedZoomX = savedZoomY = 1.0, savedPos = POINT{0, 0};
}

// The flags and both line lists start empty, but a display field for which no line comes keeps its
// present value. The result is true only if a sized line and a light or dlight line were accepted;
// the caller may find other fields changed even when it is false.
bool CFigureData::SetFigureText(std::string_view text, int mode) {
    figureText = std::string(text) + "\r\n";
    lineRead = SLineRead{};
    importedLines.clear();
    annotationLines.clear();
    for (std::string_view line : SplitFigureLines(text)) {
        line = TrimLeft(line);
        // Blank lines, lines starting with '#' and lines with an unknown keyword are passed over
        // and do not spoil the rest.
        if (line.empty() || line.front() == '#') continue;
        const int index = MatchFigureKeyword(line);
        if (index < 0) continue;
        const std::string_view values = line.substr(std::strlen(FigureKeyword(index).keyword));
        if (IsImportedKeyword(index) || IsOwnAnnotationKeyword(index)) {
            // An annotation line that comes before both headers is dropped, not kept for later.
            if (!lineRead.sized || !lineRead.light) continue;
            // The keyword as the table has it (its blank kept, so that the
            // line still matches when read again), then the values.
            std::string stored = std::string(FigureKeyword(index).keyword) + std::string(TrimRight(values));
            stored += "\n";
            (IsImportedKeyword(index) ? importedLines : annotationLines).push_back(std::move(stored));
            continue;
        }
        ReadHeaderLine(index, values, mode);
    }
    // The saved view is checked wherever its "offset" line stood; one that
    // is not valid keeps no values.
    CheckSavedView();
    return lineRead.sized && lineRead.light;
}

// Places the annotation itself before its line is written, so the object passed in is changed. The
// casts rest on GetKind naming the actual class. Annotations that are not imported, and kinds
// without a case here, add no line.
void CFigureData::AddAnnotationCopy(CAnnotation& annotation, int number) {
    if (!annotation.IsImported()) return;
    const SIZE image = ImageSize();
    const COLORREF colour = GetAnnotationSettings().annotation;
    switch (annotation.GetKind()) {
        case kAnnCadMark:
        case kAnnBitmapOverlay: annotation.Place(nullptr, number, colour, annotation.GetOrigin(), 0); break;
        case kAnnTextOverlay:
            annotation.Place(nullptr, number, colour, annotation.GetOrigin(), 0);
            static_cast<CAnnTextOverlay&>(annotation).PlaceOverlay(image);
            break;
        case kAnnGraphicOverlay:
            annotation.Place(nullptr, number, colour, POINT{0, 0}, 0);
            static_cast<CAnnGraphicOverlay&>(annotation).PlaceOverlay(image);
            break;
        default: return;
    }
    std::string line = annotation.WriteLine(false);
    if (!line.empty()) importedLines.push_back(std::move(line));
}

// Parses the lines into a temporary set at zoom 1 and offset 0 and writes them out again, so the
// result does not depend on the figure's zoom or position. MarkHeaderRead has to come before
// ParseText because these lines are given without their headers.
std::string CFigureData::GetNormalizedAnnotationText() {
    const std::string lines = GetAnnotationLines();
    if (lines.empty()) return lines;
    CAnnotationSet set;
    set.SetImageSize(ImageSize());
    set.SetPlacement(orientation, 1.0, 1.0, POINT{0, 0});
    set.MarkHeaderRead();
    set.ParseText(lines, true, false, false, false);
    return set.WriteText(false);
}

// The first line with a known keyword decides: if it is not the ID line, the search ends without a
// result. Comments, blank lines and unknown keywords before it are skipped. From "ID 1.2.3" the id
// is "1.2.3"; on false it is empty.
bool CFigureData::GetImageId(std::string_view text, std::string& id) {
    id.clear();
    for (std::string_view line : SplitFigureLines(text)) {
        line = TrimLeft(line);
        if (line.empty() || line.front() == '#') continue;
        if (MatchFigureKeyword(line) < 0) continue;
        if (!line.starts_with("ID ")) return false;
        CLineTokens t(line.substr(3));
        std::string_view token;
        if (!t.Next(token)) return false;
        id = std::string(token);
        return true;
    }
    return false;
}

// --- region and views ---

void CFigureData::SetDisplayedAreaBottomRight(int right, int bottom) {
    const SIZE image = ImageSize();
    // The other corner is what roi already holds, so it must be set before this call. The corners
    // may come in any order: left 300 with right 100 becomes 100 to 300.
    RECT r{roi.left, roi.top, right, bottom};
    if (r.left > r.right) std::swap(r.left, r.right);
    if (r.top > r.bottom) std::swap(r.top, r.bottom);
    r.left = std::max<int32_t>(r.left, 0), r.top = std::max<int32_t>(r.top, 0);
    r.right = std::min<int32_t>(r.right, image.cx), r.bottom = std::min<int32_t>(r.bottom, image.cy);
    roi = r;
    const bool whole = r.left == 0 && r.top == 0 && r.right == image.cx && r.bottom == image.cy;
    // A region covering the whole image is stored but does not switch the region on; a flag set
    // earlier is not cleared by it either.
    if (!whole) roiSet = roiValid = true;
}

// Finds where the region lies when the image is drawn at origin with the given size. It goes by
// roi alone and does not ask roiSet, so roi must hold usable coordinates.
RECT CFigureData::GetRoiDestRect(POINT origin, SIZE size) const {
    const RECT all{origin.x, origin.y, origin.x + size.cx, origin.y + size.cy};
    const SIZE image = ImageSize();
    if (m_image == nullptr || image.cx <= 0 || image.cy <= 0) return all;
    if (roi.left == 0 && roi.top == 0 && roi.right == image.cx && roi.bottom == image.cy) return all;
    // The region's corners turned with the image into displayed coordinates.
    auto turn = [&](int32_t x, int32_t y) {
        const int32_t w = image.cx, h = image.cy;
        switch (orientation) {
            case 1: return POINT{h - y, x};
            case 2: return POINT{w - x, h - y};
            case 3: return POINT{y, w - x};
            case 4: return POINT{w - x, y};
            case 5: return POINT{h - y, w - x};
            case 6: return POINT{x, h - y};
            case 7: return POINT{y, x};
            default: return POINT{x, y};
        }
    };
    // Turning may exchange the corners, hence the minimum and maximum below. For a 400 by 200
    // image at orientation 1, the region (100, 50) to (300, 150) gives the points (150, 100) and
    // (50, 300). Drawn 100 by 200 at origin 0, that is left 25, top 50, right 75, bottom 150.
    const POINT a = turn(roi.left, roi.top), b = turn(roi.right, roi.bottom);
    const double dw = (orientation & 1) ? image.cy : image.cx, dh = (orientation & 1) ? image.cx : image.cy;
    RECT out{origin.x + Trunc(std::min(a.x, b.x) * size.cx / dw + 0.5),
             origin.y + Trunc(std::min(a.y, b.y) * size.cy / dh + 0.5),
             origin.x + Trunc(std::max(a.x, b.x) * size.cx / dw + 0.5),
             origin.y + Trunc(std::max(a.y, b.y) * size.cy / dh + 0.5)};
    // A region too small for the scale still gets one pixel each way.
    out.right = std::max(out.right, out.left + 1);
    out.bottom = std::max(out.bottom, out.top + 1);
    return out;
}

// Works out the view for another area and leaves the figure unchanged. With bit 0 of zoomMode set
// the view is magnified and its clip is scaled; without it the image is fitted into the area. An
// area equal to the clip returns clip and zooms as they are.
void CFigureData::FitViewToArea(SIZE area, double sx, double sy, POINT& pos, SIZE& size, double& zx,
                                double& zy) const {
    zx = zoomX, zy = zoomY;
    if (area.cx == clipSize.cx && area.cy == clipSize.cy) {
        pos = clipPos, size = clipSize;
        return;
    }
    const SIZE image = ImageSize();
    const bool odd = (orientation & 1) != 0;
    pos = clipPos;
    if (zoomMode & 1) {
        // Without a clip there is nothing to scale: the zoom stays and the image is moved to the
        // middle. 100 pixels shown in an area of 256 add 128 - 50 = 78 to the position.
        if (clipSize.cx == 0 && clipSize.cy == 0) {
            SIZE shown{Trunc(image.cx * zoomX + 0.5), Trunc(image.cy * zoomY + 0.5)};
            if (odd) std::swap(shown.cx, shown.cy);
            pos.x += area.cx / 2 - shown.cx / 2;
            pos.y += area.cy / 2 - shown.cy / 2;
        } else {
            // The clip's longer side decides the factor. A clip of 512 by 400 for an area of 256
            // by 256 gives 0.5: zoom 2 becomes 1 and a position of -100, -40 becomes -50, -20.
            const double r = clipSize.cx > clipSize.cy ? double(area.cx) / clipSize.cx : double(area.cy) / clipSize.cy;
            zx *= r, zy *= r;
            pos = POINT{Trunc(clipPos.x * r), Trunc(clipPos.y * r)};
        }
    } else {
        double t = 0, v = 0;
        // With bit 1 the sides are measured by pixel spacing, so pixels that are not square keep
        // their true proportions; a zero divisor counts as 1. The zooms are left alone in this
        // mode.
        if (zoomMode & 2) {
            double spacingX = m_image != nullptr ? m_image->GetPixelSpacingX() : 0.0;
            double spacingY = m_image != nullptr ? m_image->GetPixelSpacingY() : 0.0;
            if (odd) std::swap(spacingX, spacingY);
            t = spacingX / (sx != 0 ? sx : 1.0) * (odd ? image.cy : image.cx);
            v = spacingY / (sy != 0 ? sy : 1.0) * (odd ? image.cx : image.cy);
        } else {
            t = odd ? image.cy : image.cx;
            v = odd ? image.cx : image.cy;
        }
        double w = area.cx, h = area.cy;
        if (t > 0 && v > 0) {
            // The products compare the two proportions without a division. Displayed sides of 512
            // and 256 in a 256 square fill the width: 256 by 128, zoom 0.5, at position 0, 64.
            if (area.cy * t >= area.cx * v)
                w = area.cx, h = area.cx * v / t;
            else
                h = area.cy, w = area.cy * t / v;
            if (!(zoomMode & 2)) zx = zy = area.cy * t >= area.cx * v ? area.cx / t : area.cy / v;
        }
        pos = POINT{area.cx / 2 - Trunc(w + 0.5) / 2, area.cy / 2 - Trunc(h + 0.5) / 2};
    }
    size = area;
}

// Applies to magnified views only and changes the figure, unlike FitViewToArea. The view it
// replaces is kept as the saved view.
void CFigureData::FitToReportArea(SIZE image, POINT at, SIZE area) {
    if (!(zoomMode & 1) || image.cx <= 0 || image.cy <= 0) return;
    double s = std::min(double(area.cx) / image.cx, double(area.cy) / image.cy);
    for (double zoom : {zoomX, zoomY}) {
        if (!(zoom > 0)) continue;
        // Holds the resulting zoom between 0.125 and 8. Zoom 2 with a fit of 10 would give 20, so
        // the factor becomes 4. Both axes share one factor, which keeps their ratio.
        if (zoom * s > 8) s = 8 / zoom;
        else if (zoom * s < 0.125) s = 0.125 / zoom;
    }
    // The saved values need the old zooms and the old clip size, so they must be taken before the
    // lines below overwrite them.
    savedZoomX = zoomX, savedZoomY = zoomY;
    savedPos = POINT{at.x - (clipSize.cx + 1) / 2, at.y - (clipSize.cy + 1) / 2};
    savedViewValid = true;
    zoomX *= s, zoomY *= s;
    clipSize = area;
    clipPos = POINT{(area.cx + 1) / 2 - Trunc(((image.cx + 1) / 2 - at.x) * s + 0.5),
                    (area.cy + 1) / 2 - Trunc(((image.cy + 1) / 2 - at.y) * s + 0.5)};
}

// --- drawing ---

void CFigureData::LayoutInRect(SIZE dest, POINT& pos, SIZE& size) const {
    // First fits the whole turned image into dest. Only the axis with room to spare gets a
    // position, so the caller must pass pos as 0, 0. 512 by 256 in a 300 square becomes 300 by 150
    // at y 75.
    const SIZE image = ImageSize();
    SIZE shown = image;
    if (orientation & 1) std::swap(shown.cx, shown.cy);
    if (shown.cx <= 0 || shown.cy <= 0 || dest.cx <= 0 || dest.cy <= 0) {
        size = SIZE{0, 0};
        return;
    }
    if (float(shown.cx) / float(shown.cy) > float(dest.cx) / float(dest.cy)) {
        size = SIZE{dest.cx, Trunc(double(shown.cy) / shown.cx * dest.cx + 0.5)};
        pos.y = (dest.cy - size.cy) / 2;
    } else {
        size = SIZE{Trunc(double(shown.cx) / shown.cy * dest.cy + 0.5), dest.cy};
        pos.x = (dest.cx - size.cx) / 2;
    }
    // A magnified view shows its clip: the clip fills the destination and
    // the image keeps the figure's zoom within it (each axis its own zoom).
    if ((zoomMode & 1) && clipSize.cx > 0 && clipSize.cy > 0 && zoomX > 0 && zoomY > 0) {
        const double cw = clipSize.cx, ch = clipSize.cy;
        // The smaller of the two possible factors, so that all of the clip is visible. A clip of
        // 400 by 200 in a 200 square gives 0.5; a clip position of -100, 0 then becomes -50, 50,
        // as the spare height is shared above and below.
        const double r = cw / ch > double(dest.cx) / dest.cy ? dest.cx / cw : dest.cy / ch;
        // Rounded to the nearest pixel both ways (a view panned left or up
        // has negative positions, which truncation would move by one).
        pos = POINT{Trunc(std::floor((dest.cx - cw * r) * 0.5 + clipPos.x * r + 0.5)),
                    Trunc(std::floor(clipPos.y * r + (dest.cy - ch * r) * 0.5 + 0.5))};
        const SIZE zoomed = DisplayedImageSize();
        size = SIZE{Trunc(zoomed.cx * r + 0.5), Trunc(zoomed.cy * r + 0.5)};
    }
}

// False means no usable picture. Pixels are drawn first, then annotations, overlays, labels and
// rulers, and the corner texts last, so each lies on top of the ones before.
bool CFigureData::RenderToBitmap(SIZE dest, double metricsSize, const SFigureRenderOptions& options,
                                 SOffscreenBitmap& out) {
    if (m_image == nullptr || dest.cx <= 0 || dest.cy <= 0) return false;
    CDicomImage* pixels = CDicomImagePixels::ImageOf(m_image->GetPixelObject());
    if (pixels == nullptr || pixels->GetWidth() <= 0 || pixels->GetHeight() <= 0) return false;

    // The figure's own inversion, turned once more by the caller's choice.
    const int shownInvert = (invert != 0) != options.invert ? 1 : 0;
    CLightCharacteristic::SValues values;
    if (!MakeImageLightValues(*m_image, shownInvert, false, light.width, light.centre, light.GetCurve(), values))
        return false;
    SharedLightPtr lookup(AcquireSharedLight(values));
    // The pixels need either a table or a colour mapping to be turned into display values.
    if (lookup == nullptr || (lookup->GetTable() == nullptr && lookup->ApplyColorize() == nullptr)) return false;
    const RECT rect{0, 0, dest.cx, dest.cy};
    if (!out.Create(rect, false)) return false;
    POINT at{0, 0};
    SIZE shown{0, 0};
    LayoutInRect(dest, at, shown);
    // Resampled as the tile it came from resamples (stretch mode 2 keeps the
    // pixels square), unless smoothing is asked for.
    m_renderInterpolation = options.smooth ? 3 : stretchMode == 2 ? 1 : 2;
    const bool drawn = shown.cx > 0 && shown.cy > 0 &&
                       pixels->RenderFigure(at, shown, dest, &rect, this, out, m_renderInterpolation, lookup.get(),
                                            POINT{}, SIZE{});
    // The shared light values are needed for the pixels only and are given back before the
    // annotations are drawn.
    lookup.reset();
    if (!drawn) return false;

    HDC dc = out.BeginPaint();
    // The image is already in the bitmap, so the call succeeds, though without annotations or
    // texts.
    if (dc == nullptr) return true;
    {
        gfx::CGraphics g(dc);
        if (g.Ok()) {
            g.SetSmoothingMode(gfx::SmoothingMode::AntiAlias);
            // A metrics size of 32 is scale 1, and 16 is 0.5; without a size the scale is 1.
            const double scale = metricsSize > 0 ? metricsSize / 32.0 : 1.0;
            const SIZE image = ImageSize();
            const bool odd = (orientation & 1) != 0;
            CAnnotationSet set;
            set.SetImageSize(image);
            set.SetImage(m_image);
            set.SetPixelSpacing(EffectiveSpacingX(), EffectiveSpacingY());
            // The set wants zooms along the image's own axes, while shown is already turned. A 400
            // by 200 image shown 100 by 200 at orientation 1 gives 200 / 400 and 100 / 200, both
            // 0.5. The divisors are above 0 here, since an image without sides gets no shown size
            // and returned earlier.
            set.SetPlacement(orientation, double(odd ? shown.cy : shown.cx) / image.cx,
                             double(odd ? shown.cx : shown.cy) / image.cy, at);
            set.SetDisplayedSize(shown);
            set.SetUIScale(scale);
            set.m_rowLetters = rowLetters, set.m_columnLetters = columnLetters;
            // The image's directions, with the figure's letters where it has them.
            if (m_image != nullptr) {
                const Vector3& row = m_image->GetRowDirection();
                const Vector3& column = m_image->GetColumnDirection();
                // A direction of three zeros means the image does not tell it; both must be known
                // before they are handed on.
                auto known = [](const Vector3& v) { return v[0] != 0 || v[1] != 0 || v[2] != 0; };
                if (known(row) && known(column)) set.SetOrientationVectors({rowLetters, columnLetters, row, column});
            }
            set.m_orientationColor = orientationFlag;
            set.MarkHeaderRead();
            set.ParseText(GetAnnotationLines(), true, true, false, false);
            for (const auto& group : set.Groups())
                if (group->GetKind() == 2) group->m_visible = true;
            // The lines are parsed even when annotations are not wanted, because the same set
            // draws the labels, the cube and the rulers below.
            if (options.showAnnotations) {
                set.UpdateMeasurements();
                set.DrawGroups(g, scale);
                set.Draw(g, scale);
            }
            if (options.showOverlays) {
                const RECT display{at.x, at.y, at.x + shown.cx, at.y + shown.cy};
                int number = 0;
                // The number goes up only for planes that are drawn, so overlays of another type
                // do not shift the colours.
                for (IImageOverlay* overlay : m_image->GetOverlayPlanes())
                    if (const auto* plane = dynamic_cast<const CDcvOverlay*>(overlay))
                        DrawOverlayPlane(g, *plane, OverlayPlaneColour(*plane, number++), display, rect, dest,
                                         orientation, options.smooth, image);
            }
            if (options.showOrientations) set.DrawOrientationLabels(g, m_image, dest, scale);
            if (options.showOrientationCube) set.DrawOrientationCube(g, m_image, dest, scale, 0);
            if (options.showScaleRuler) {
                const int mode = GetAnnotationSettings().scaleRulerMode;
                // A ruler asked for by the options is drawn even if the setting names no mode;
                // mode 1 is used then.
                set.DrawScaleRulers(g, scale, mode > 0 ? mode : 1, EffectiveSpacingX(), EffectiveSpacingY(), dest);
            }
        }
    }
    // Drawn after the block above has closed, so that the graphics object on the same device
    // context is gone. A metrics size of 32 gives a margin of 3 pixels.
    if (IFigureCornerText* text = GetFigureCornerText(); text != nullptr && options.showOverlayInfo) {
        const int margin = static_cast<int>(metricsSize * 0.1 + 0.5);
        // The texts stand where the figure's turn puts them, mirrored with
        // the overlays when the figure mirrors them.
        const int turned = overlayMirror != 0 ? CombineImageTransforms(orientation, 4) : orientation;
        IFigureCornerText::SInput input;
        input.image = m_image;
        input.light = &light;
        const SIZE image = ImageSize();
        const bool odd = (orientation & 1) != 0;
        if (image.cx > 0 && image.cy > 0)
            input.zoomX = double(odd ? shown.cy : shown.cx) / image.cx, input.zoomY = double(odd ? shown.cx : shown.cy) / image.cy;
        input.complete = pixels->IsPixelSourceComplete();
        input.margin = RECT{margin, margin, dest.cx - margin, dest.cy - margin};
        input.orientation = turned;
        input.metricsSize = metricsSize;
        input.showPrivate = options.showPrivateInfo;
        text->DrawFigureText(dc, input);
    }
    out.EndPaint(dc);
    return true;
}

// Draws at the size of dest into a bitmap first and then copies it, so a failure leaves the target
// untouched.
bool CFigureData::Render(const RECT& dest, double metricsSize, gfx::CGraphics& target,
                         const SFigureRenderOptions& options) {
    const SIZE size{dest.right - dest.left, dest.bottom - dest.top};
    SOffscreenBitmap drawn;
    if (!RenderToBitmap(size, metricsSize, options, drawn)) return false;
    // Opaque, top row first, one pixel for one pixel.
    gfx::CBitmap picture(size.cx, size.cy);
    const std::shared_ptr<CPixelSurface>& surface = picture.Surface();
    for (int y = 0; y < size.cy; ++y) {
        // The bitmap's rows run bottom up: in a height of 100, row 0 of the picture comes from row
        // 99.
        const uint8_t* from = drawn.bits + (static_cast<size_t>(drawn.height - 1 - y) * drawn.width) * 4;
        uint8_t* to = surface->Row(y);
        for (int x = 0; x < size.cx; ++x) {
            std::memcpy(to + 4 * x, from + 4 * x, 3);
            // The bitmap's fourth byte is no opacity, so it is set instead of copied; otherwise
            // parts could come out transparent.
            to[4 * x + 3] = 0xFF;
        }
    }
    // The rows were written directly, so the surface has to be told before it is drawn.
    surface->MarkDirty();
    target.DrawImage(picture, static_cast<float>(dest.left), static_cast<float>(dest.top));
    return true;
}

// False covers both a figure that did not render and a clipboard that did not take the picture.
bool CFigureData::RenderToClipboard(SIZE dest, double metricsSize, const SFigureRenderOptions& options) {
    SOffscreenBitmap drawn;
    if (!RenderToBitmap(dest, metricsSize, options, drawn)) return false;
    return drawn.CopyToClipboard();
}

namespace {
// The object is not owned: whoever registers it must keep it alive while figures may be drawn. The
// atomic covers the exchange of the pointer, not the object's own state.
std::atomic<IFigureCornerText*> g_figureCornerText{nullptr};
}  // namespace

// Null switches the corner texts off; RenderToBitmap loads the pointer once and tests that copy.
void SetFigureCornerText(IFigureCornerText* text) { g_figureCornerText.store(text); }
IFigureCornerText* GetFigureCornerText() { return g_figureCornerText.load(); }

bool CFigureData::RenderToFile(SIZE dest, double metricsSize, const SFigureRenderOptions& options,
                                const SImageFileRequest& request) {
    // This text is reported when the size is refused or rendering fails; SaveImageFile receives it
    // to put its own reason in.
    std::string error = "nothing to draw";
    bool saved = false;
    if (dest.cx > 0 && dest.cy > 0 && dest.cx <= CTileImg::kMaxImageSide && dest.cy <= CTileImg::kMaxImageSide) {
        // One picture only: the writers read the drawn bitmap's rows where
        // they are (bottom up, the fourth byte ignored). A 10000-pixel square
        // is 400 MB; a copy for a target and an opaque copy of it tripled it.
        SOffscreenBitmap drawn;
        if (RenderToBitmap(dest, metricsSize, options, drawn) && drawn.bits != nullptr && !drawn.grey) {
            // The surface reads the bitmap's memory in place, so drawn must live until the file is
            // written. The negative row step matches the bottom-up rows.
            const CPixelSurface rows(drawn.bits, dest.cx, dest.cy, -drawn.width * 4, true);
            saved = SaveImageFile(rows, request, error);
        }
    }
    // Every failure ends here with a log entry; the message to the user needs a tile host and is
    // skipped without one.
    if (!saved) {
        DicomLog("figure export to " + request.path + " failed: " + error);
        if (ITileHost* host = GetTileHost()) host->ShowMessage(kSaveFailedString, "Couldn't save images.");
    }
    return saved;
}
