/*
 * Converts presentation state values between their DICOM form and the viewer's own: unit and
 * justification words, rotation with flip, display fractions, labels and private text. Display
 * points pass through the displayed area and the orientation code to become image pixels. The
 * orientation pair and the private text pair are inverses, so a change to one side must be matched
 * in the other.
 */
#include "annotations/PresentationRecord.h"

#include <algorithm>
#include <cctype>
#include <utility>

#include "settings/TextHelpers.h"

namespace {

// The size test comes first because std::equal reads as many characters from b as a has. The casts
// matter too: toupper is undefined for negative char values.
bool SameText(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::toupper(static_cast<unsigned char>(x)) == std::toupper(static_cast<unsigned char>(y));
           });
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

}  // namespace

int PsUnitsCode(std::string_view text) {
    if (SameText(text, "PIXEL")) return kPsPixel;
    if (SameText(text, "DISPLAY")) return kPsDisplay;
    return kPsOtherUnits;
}

int PsJustificationCode(std::string_view text) {
    if (SameText(text, "CENTER")) return 0;
    if (SameText(text, "LEFT")) return 1;
    if (SameText(text, "RIGHT")) return 2;
    return 3;
}

size_t SPresentationRecord::FigureCount() const {
    size_t n = 0;
    for (const SPsFigureList& list : figureLists) n += list.size();
    return n;
}

int PsOrientationCode(int rotationDegrees, bool flip) {
    int r = rotationDegrees % 360;
    // The remainder keeps the sign in C++, so -90 stays -90 and becomes 270 here.
    if (r < 0) r += 360;
    // Angles between quarter turns snap to a near one: 45 gives 0, 46 and 135 give 1, 136 gives 2,
    // 226 and 315 give 3, and 316 gives 0 again.
    const int quarters = (r < 46 || r > 315) ? 0 : r <= 135 ? 1 : r <= 225 ? 2 : 3;
    if (!flip) return quarters;
    // DICOM flips after it turns: mirrored left-right (4), then about the
    // main diagonal (7), top-bottom (6) and the anti-diagonal (5).
    static constexpr int kFlipped[4] = {4, 7, 6, 5};
    return kFlipped[quarters];
}

// Undoes PsOrientationCode: code 5 yields 270 degrees with a flip, code 7 yields 90 with a flip.
// Codes out of range count as 0.
void PsRotationAndFlip(int orientation, int& rotationDegrees, bool& flip) {
    orientation = (orientation >= 0 && orientation <= 7) ? orientation : 0;
    flip = orientation >= 4;
    static constexpr int kQuarters[8] = {0, 1, 2, 3, 0, 3, 2, 1};
    rotationDegrees = 90 * kQuarters[orientation];
}

// An empty or reversed area counts as none. The fallback is at least 1 x 1, so width and height
// are positive on both paths.
void PsDisplayedArea(const SPsFigureRecord& figure, int& left, int& top, int& right, int& bottom) {
    if (figure.hasRoi && figure.roiRight > figure.roiLeft && figure.roiBottom > figure.roiTop) {
        left = figure.roiLeft, top = figure.roiTop, right = figure.roiRight, bottom = figure.roiBottom;
        return;
    }
    left = 0, top = 0, right = std::max(figure.imageColumns, 1), bottom = std::max(figure.imageRows, 1);
}

SPsPoint DisplayToImage(const SPsFigureRecord& figure, SPsPoint display) {
    int left, top, right, bottom;
    PsDisplayedArea(figure, left, top, right, bottom);
    const double w = right - left, h = bottom - top;
    // The displayed area as the viewer shows it: turned, then flipped.
    int rotation = 0;
    bool flip = false;
    PsRotationAndFlip(figure.orientation, rotation, flip);
    const bool odd = (rotation / 90) % 2 == 1;
    const double sw = odd ? h : w, sh = odd ? w : h;
    double x = display.x * sw, y = display.y * sh;  // on the shown area
    // The flip was applied last, so it is undone first, while x still runs along the shown width.
    if (flip) x = sw - x;
    // Undo the turns: a clockwise quarter turn maps (u, v) of a W x H area to
    // (H - v, u) of the H x W result, so its inverse takes (x, y) to
    // (y, width of the result - x).
    double curW = sw, curH = sh;
    // Example: a 200 x 100 area at the origin with code 1 is shown 100 wide and 200 high. Display
    // (0.25, 0.5) is (25, 100) there, and one step back gives (100, 75).
    for (int q = rotation / 90; q > 0; --q) {
        const double u = y, v = curW - x;
        x = u, y = v;
        // Each undone turn trades the sides, and the next step needs the width of the area it
        // starts from.
        std::swap(curW, curH);
    }
    return SPsPoint{static_cast<float>(left + x), static_cast<float>(top + y)};
}

void ResolveDisplayUnits(SPsFigureRecord& figure) {
    // With neither an area nor an image size the fractions have nothing to scale by, so the
    // objects keep their DISPLAY units.
    if (!figure.hasRoi && (figure.imageColumns <= 0 || figure.imageRows <= 0)) return;
    for (SPsGraphicObject& g : figure.graphics) {
        if (g.units != kPsDisplay) continue;
        for (SPsPoint& p : g.points) p = DisplayToImage(figure, p);
        // Changing the units with the points keeps a second call from converting them again.
        g.units = kPsPixel;
    }
    for (SPsTextObject& t : figure.texts) {
        if (t.hasBox && t.boxUnits == kPsDisplay) {
            // The corners as shown: the box in pixels spans both.
            const SPsPoint a = DisplayToImage(figure, t.boxTopLeft), b = DisplayToImage(figure, t.boxBottomRight);
            // Turns and flips can swap the corners. In a 100 x 100 area at the origin under a half
            // turn, (0.1, 0.2) and (0.4, 0.5) become (90, 80) and (60, 50), so the smaller and
            // larger values are sorted out per axis.
            t.boxTopLeft = SPsPoint{std::min(a.x, b.x), std::min(a.y, b.y)};
            t.boxBottomRight = SPsPoint{std::max(a.x, b.x), std::max(a.y, b.y)};
            t.boxUnits = kPsPixel;
        }
        // Box and anchor carry their own units, so one may be converted while the other stays.
        if (t.hasAnchor && t.anchorUnits == kPsDisplay) {
            t.anchor = DisplayToImage(figure, t.anchor);
            t.anchorUnits = kPsPixel;
        }
    }
}

std::string MakeShortLabel(std::string_view label) {
    std::string text(label);
    while (!text.empty() && IsBlank(text.back())) text.pop_back();
    size_t at = 0;
    while (at < text.size() && IsBlank(text[at])) ++at;
    // Every leading "#nnn " number, with white space after it.
    for (;;) {
        if (at + 4 < text.size() + 1 && text.size() - at >= 5 && text[at] == '#' &&
            std::isdigit(static_cast<unsigned char>(text[at + 1])) &&
            std::isdigit(static_cast<unsigned char>(text[at + 2])) &&
            std::isdigit(static_cast<unsigned char>(text[at + 3])) && text[at + 4] == ' ') {
            at += 5;
            while (at < text.size() && IsBlank(text[at])) ++at;
            continue;
        }
        break;
    }
    std::string out;
    // The limit counts kept characters, not those read: "#012 #3 left-breast cc" gives "3
    // LEFTBREAST CC".
    for (; at < text.size() && out.size() < 16; ++at) {
        const unsigned char c = static_cast<unsigned char>(text[at]);
        if (std::isalnum(c) || c == ' ' || c == '_') out.push_back(static_cast<char>(std::toupper(c)));
    }
    return out;
}

std::string ComposePrivateText(std::string_view shortLabel, const std::vector<std::string>& figureTexts) {
    std::string figures;
    for (const std::string& text : figureTexts) {
        // Figures without text leave no gap, so a piece's position does not tell which figure it
        // came from.
        if (text.empty()) continue;
        if (!figures.empty()) figures.push_back('\\');
        figures += UrlEncode(text);
    }
    if (figures.empty()) return {};
    return std::string(shortLabel) + "\\" + figures;
}

// The text must not view `label` or a string in `figureTexts`, since both are overwritten before
// the rest is read. Without a backslash the whole text is the label and the list ends up empty.
void SplitPrivateText(std::string_view text, std::string& label, std::vector<std::string>& figureTexts) {
    figureTexts.clear();
    const size_t first = text.find('\\');
    label = std::string(text.substr(0, first));
    if (first == std::string_view::npos) return;
    std::string_view rest = text.substr(first + 1);
    while (true) {
        const size_t next = rest.find('\\');
        std::string decoded = UrlDecode(rest.substr(0, next));
        // Pieces past kPsMaxFigures are dropped, which bounds the list whatever the input holds.
        if (!decoded.empty() && figureTexts.size() < kPsMaxFigures) figureTexts.push_back(std::move(decoded));
        if (next == std::string_view::npos) break;
        rest = rest.substr(next + 1);
    }
}
