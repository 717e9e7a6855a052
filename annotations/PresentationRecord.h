#pragma once
// What a presentation state says about each image it shows, in a plain form
// shared by the state writer, the two readers (presentation states and
// mammography CAD reports) and the figures: the grey-scale window or VOI
// table, inversion, rotation and flip, the displayed area, graphic and text
// objects, overlay planes and the figure's own keyword text.
//
// Coordinates are image coordinates as the annotation set keeps them: the
// origin is the top-left corner of the first pixel, so a pixel's centre is
// at (column + 0.5, row + 0.5), which is also DICOM's PIXEL convention.
// Objects in DISPLAY units keep their fractions here; DisplayToImage turns
// them into image coordinates through the figure's displayed area.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Limits on what outside objects may ask for before anything is allocated.
inline constexpr size_t kPsMaxGraphicPoints = 65536;
inline constexpr size_t kPsMaxUidLength = 64;
inline constexpr size_t kPsMaxObjectsPerFigure = 4096;
inline constexpr size_t kPsMaxFigures = 4096;
inline constexpr int kPsMaxOverlaySide = 16384;
inline constexpr size_t kPsMaxVoiLutEntries = 65536;

// Annotation units: "PIXEL" 0, "DISPLAY" 1, anything else 2 (not compared by case).
enum EPsUnits : int { kPsPixel = 0, kPsDisplay = 1, kPsOtherUnits = 2 };
int PsUnitsCode(std::string_view text);
// Horizontal justification: "CENTER" 0, "LEFT" 1, "RIGHT" 2, anything else 3.
int PsJustificationCode(std::string_view text);

struct SPsPoint {
    float x = 0;
    float y = 0;
    bool operator==(const SPsPoint&) const = default;
};

struct SPsGraphicObject {
    int layer = 0;
    int units = kPsPixel;
    std::string type = "POLYLINE";  // POINT, POLYLINE, INTERPOLATED, CIRCLE, ELLIPSE
    std::vector<SPsPoint> points;
    bool filled = false;
    bool operator==(const SPsGraphicObject&) const = default;
};

struct SPsTextObject {
    int layer = 0;
    std::string text;
    bool hasBox = false;
    int boxUnits = kPsPixel;
    SPsPoint boxTopLeft, boxBottomRight;
    int justification = 1;
    bool hasAnchor = false;
    int anchorUnits = kPsPixel;
    SPsPoint anchor;
    bool anchorVisible = false;
    bool operator==(const SPsTextObject&) const = default;
};

// One overlay plane (60xx) of the state, its bits one byte (0 or 1) per cell.
struct SPsOverlay {
    uint16_t group = 0x6000;
    int rows = 0;
    int columns = 0;
    int originRow = 1;
    int originColumn = 1;
    char type = 'G';
    std::string label;
    std::string description;
    std::vector<uint8_t> bits;
    bool operator==(const SPsOverlay&) const = default;
};

// One finding of a CAD report on this image.
struct SPsCadFinding {
    int kind = 0;  // 1 calcification, 2 density
    SPsPoint centre;
    std::string text;
    bool operator==(const SPsCadFinding&) const = default;
};

struct SPsFigureRecord {
    // The image shown: its SOP class and instance, the frame (0 any) and series.
    std::string sopClassUid;
    std::string sopInstanceUid;
    int frame = 0;
    std::string seriesInstanceUid;
    int imageColumns = 0;
    int imageRows = 0;

    // Grey scale: a window, or a VOI table (first mapped value, bits, entries).
    bool hasWindow = false;
    double windowCentre = 0;
    double windowWidth = 0;
    std::string lightName;
    std::vector<uint16_t> voiLut;
    int voiLutFirst = 0;
    int voiLutBits = 16;
    bool invert = false;

    // Display orientation code 0-7 (bits 0-1 quarter turns clockwise, bit 2
    // mirrored; see PsOrientationCode).
    int orientation = 0;

    // Displayed area in image pixels: left/top 0-based, right/bottom past
    // the last shown pixel; the whole image when hasRoi is false.
    bool hasRoi = false;
    int roiLeft = 0, roiTop = 0, roiRight = 0, roiBottom = 0;
    // 0 scale to fit, 1 magnify, 3 true size; -1 not given.
    int zoomMode = -1;
    double magnification = 1.0;
    double pixelSpacingX = 0, pixelSpacingY = 0;

    std::vector<SPsGraphicObject> graphics;
    std::vector<SPsTextObject> texts;
    std::vector<SPsOverlay> overlays;

    // The figure's keyword text, carried whole in the state's private text.
    std::string figureText;
    // A text whose ID line names its image by file name (the part of the
    // image's object name after its first slash) rather than by a UID that
    // the standard modules list: the study finds the image by that name.
    std::string imageFileName;

    // CAD report results for this image.
    std::vector<int> cadEntries;
    std::vector<SPsCadFinding> cadFindings;
    std::string cadVersion;
    std::string cadText;

    bool operator==(const SPsFigureRecord&) const = default;
};

using SPsFigureList = std::vector<SPsFigureRecord>;

struct SPresentationRecord {
    std::string sopClassUid;
    std::string sopInstanceUid;
    std::string name;  // Content Label
    std::string description;
    bool isCAD = false;
    int cadVendor = 0;  // 0 none, 1 R2/HOLOGIC, 2 iCAD, 3 VuCOMP, 4 cmAssist
    bool displayContent = false;
    std::vector<SPsFigureList> figureLists;

    size_t FigureCount() const;
    bool operator==(const SPresentationRecord&) const = default;
};

// Orientation code of a DICOM rotation (degrees clockwise) and horizontal
// flip. DICOM flips after it turns, so 90 degrees with a flip shows the
// image mirrored about its main diagonal (code 7), 270 with a flip about its
// anti-diagonal (code 5); dciodvfy checks the displayed area that way.
int PsOrientationCode(int rotationDegrees, bool flip);
// The rotation (0, 90, 180, 270) and flip that show an orientation code.
void PsRotationAndFlip(int orientation, int& rotationDegrees, bool& flip);

// A point in DISPLAY units (fractions of the displayed area as the viewer
// shows it, after flip and rotation) in image coordinates of the figure.
SPsPoint DisplayToImage(const SPsFigureRecord& figure, SPsPoint display);

// Every DISPLAY-unit point of the figure's graphic and text objects in
// image coordinates (PIXEL units); needs the image size when the figure has
// no displayed area. Points in other units are left as they are.
void ResolveDisplayUnits(SPsFigureRecord& figure);

// The displayed area of a figure, the whole image when none is set.
void PsDisplayedArea(const SPsFigureRecord& figure, int& left, int& top, int& right, int& bottom);

// "#%03d %s" without the number: upper case, leading "#nnn " numbers and
// white space gone, only letters, digits, blanks and underscores, 16 at most.
std::string MakeShortLabel(std::string_view label);

// The private text: the short label, then a backslash and the URL-encoded
// figure text of every figure that has one. Empty when no figure has text.
std::string ComposePrivateText(std::string_view shortLabel, const std::vector<std::string>& figureTexts);
// Splits a private text into its label and decoded figure texts (empty
// pieces skipped).
void SplitPrivateText(std::string_view text, std::string& label, std::vector<std::string>& figureTexts);
