/*
 * Implements free text on an image, with two variants: a figure number and an overlay text placed
 * from a given box or anchor point. Draw measures the text, and GetTextRect turns that extent into
 * the screen box used by the bounds, the hit test and the creation check. Dragging goes through
 * HitTestPart, BeginDrag and DragTo, with SaveState holding the start positions. A text is stored
 * as one line of common prefix, orientation and encoded text.
 */
#include "annotations/AnnText.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "annotations/AnnotationHost.h"
#include "annotations/AnnotationSet.h"
#include "annotations/FigureText.h"
#include "settings/TextHelpers.h"
#include "viewport/TileImg.h"

namespace {

POINT Add(POINT a, POINT b) { return POINT{a.x + b.x, a.y + b.y}; }
POINT Sub(POINT a, POINT b) { return POINT{a.x - b.x, a.y - b.y}; }
RECT Grow(RECT r, int d) { return RECT{r.left - d, r.top - d, r.right + d, r.bottom + d}; }
bool Inside(const RECT& r, POINT p) { return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom; }

int32_t Truncated(double v) {
    // Casting a double outside the integer's range is undefined, so infinities and NaN become 0
    // and large values are clamped before the cast; -2.7 gives -2.
    if (!std::isfinite(v)) return 0;
    return static_cast<int32_t>(std::clamp(std::trunc(v), double(-kFigureCoordinateLimit), double(kFigureCoordinateLimit)));
}

}  // namespace

void CAnnText::UpdateMeasurement() {
    // Texts show no value label.
    m_value = 0.0;
    m_valueText.clear();
}

int CAnnText::GetTextRect(RECT* out) const {
    const POINT o = ToScreen(m_origin);
    const int w = m_textExtent.cx, h = m_textExtent.cy;
    POINT shift{0, 0};
    // The box keeps its width and height; only its centre is turned or mirrored about the anchor.
    // For a 40 by 10 text, orientation 1 shifts by (-25, 15), which takes the centre from (20, 5)
    // to (-5, 20), a quarter turn. Orientation 4 shifts by (-40, 0) and mirrors it to (-20, 5).
    switch (m_owner != nullptr ? m_owner->GetOrientation() : 0) {
        case 1: shift = POINT{-(w + h) / 2, (w - h) / 2}; break;
        case 2: shift = POINT{-w, -h}; break;
        case 3: shift = POINT{-(w - h) / 2, -(w + h) / 2}; break;
        case 4: shift = POINT{-w, 0}; break;
        case 5: shift = POINT{-(w + h) / 2, -(w + h) / 2}; break;
        case 6: shift = POINT{0, -h}; break;
        case 7: shift = POINT{(h - w) / 2, (w - h) / 2}; break;
        default: break;
    }
    if (out != nullptr) *out = RECT{o.x + shift.x, o.y + shift.y, o.x + shift.x + w, o.y + shift.y + h};
    return 0;
}

RECT CAnnText::GetBounds() const {
    RECT r{};
    GetTextRect(&r);
    return AddLabelRects(Grow(r, 1), false);
}

void CAnnText::Draw(gfx::CGraphics& g, double scale) {
    if (!std::isfinite(scale) || scale <= 0) scale = 1.0;
    // Measured before GetTextRect is called, which would otherwise use the extent of the previous
    // text or scale.
    m_textExtent = MeasureLabel(m_text, 700, scale);
    RECT r{};
    GetTextRect(&r);
    COLORREF c = m_highlighted ? GetAnnotationSettings().selection : m_color;
    if (m_selected && m_tracking && m_dragPart == kPartWhole) c = ContrastColorOf(c);
    if (!m_text.empty()) {
        const gfx::CFont font = MakeAnnotationFont(700, scale, AnnotationFontSize());
        gfx::StringFormat f;
        f.noWrap = true;
        const float w = float(r.right - r.left) + 2, h = float(r.bottom - r.top) + 2;
        // The shadow, one pixel right and down, goes first so that the text covers it.
        g.DrawString(m_text, font, gfx::RectF{float(r.left + 1), float(r.top + 1), w, h}, f,
                     gfx::Color::FromCOLORREF(ShadowColorOf(c)));
        g.DrawString(m_text, font, gfx::RectF{float(r.left), float(r.top), w, h}, f, gfx::Color::FromCOLORREF(c));
    }
    DrawIndexBadge(g, ToScreen(GetPoint1()), scale, c);
}

void CAnnText::SaveState() {
    m_savedP1 = GetPoint1();
    m_savedOrigin = m_origin;
    m_stateSaved = true;
}

void CAnnText::RestoreState() {
    // A saved state serves once: the flag is cleared below, so a second restore does nothing until
    // the next SaveState.
    if (!m_stateSaved) return;
    m_origin = m_savedOrigin;
    SetPoint1(m_savedP1);
    UpdateMeasurement();
    m_stateSaved = false;
}

void CAnnText::BeginDrag(int part) {
    SaveState();
    AnchorDrag(part == kPartIndex ? m_savedP1 : m_savedOrigin, part);
}

// The badge is tested before the text, so it can still be grabbed where the two overlap.
int CAnnText::HitTestPart(POINT screen, bool select, bool create) {
    int part = kPartNone;
    if (create) {
        m_beingCreated = true;
        part = kPartWhole;
        SaveState();
    } else if (m_indexSize.cx > 0 && Inside(GetIndexRect(), screen)) {
        part = kPartIndex;
    } else {
        RECT r{};
        GetTextRect(&r);
        if (Inside(r, screen)) part = kPartWhole;
    }
    return NoteHit(screen, part, select, create);
}

void CAnnText::DragTo(POINT screen, int part, RECT& dirty) {
    const POINT d = Sub(ToImage(screen), m_dragAnchor);
    RECT before{}, after{};
    if (part == kPartWhole) {
        // The badge keeps its offset from the text.
        const POINT badge = Sub(GetPoint1(), m_origin);
        before = GetBounds();
        // Starting from the saved origin keeps mouse moves from adding up: with drag anchor and
        // origin at (10, 10), the mouse at (14, 9) and then (16, 9) leaves the origin at (16, 9).
        m_origin = Add(m_savedOrigin, d);
        SetPoint1(Add(m_origin, badge));
        after = GetBounds();
    } else if (part == kPartIndex) {
        before = GetIndexHitRect();
        SetPoint1(Add(m_savedP1, d));
        after = GetIndexHitRect();
    } else {
        return;
    }
    dirty = UnionOfRects(dirty, UnionOfRects(before, after));
    UpdateMeasurement();
    if (m_tile != nullptr) m_tile->UpdateInfoTextLine(2);
}

int CAnnText::FinishCreation() {
    EndCreation();
    // The editor must not run inside the mouse handling: the set runs it
    // from the message loop and drops the text when it stays empty.
    if (m_text.empty()) {
        m_awaitingText = true;
        return 0;
    }
    RECT r{};
    GetTextRect(&r);
    // The centre decides, so a text may hang over the image edge. With no owner the size is 0 by 0
    // and the result is 1.
    const POINT centre = ToImage(POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2});
    const SIZE image = m_owner != nullptr ? m_owner->GetImageSize() : SIZE{0, 0};
    return centre.x >= 0 && centre.y >= 0 && centre.x < image.cx && centre.y < image.cy ? 0 : 1;
}

bool CAnnText::Edit() {
    if (m_tile == nullptr || !CanEditText()) return false;
    return RunTextEditor(m_text);
}

std::string CAnnText::WriteTextLine(const char* keyword, bool relative) {
    std::string line = WriteText(keyword, relative);
    line += std::to_string(m_orientation) + " ";
    // The placeholder stands in for an empty text, because ReadLine fails when the text token is
    // missing.
    line += m_text.empty() ? std::string("<empty>") : UrlEncode(m_text);
    line += "\n";
    return line;
}

std::string CAnnText::WriteLine(bool relative) { return WriteTextLine("text_x ", relative); }

bool CAnnText::ReadLine(int version, std::string_view line, bool notify) {
    if (!ReadText(version, line)) return false;
    CLineTokens tokens(line);
    int32_t orientation = 0;
    std::string_view text;
    if (!tokens.Int(orientation) || !tokens.Next(text)) return false;
    // The tail's orientation replaces the prefix's.
    m_orientation = orientation >= 0 && orientation <= 7 ? orientation : 0;
    m_text = text == "<empty>" ? std::string() : UrlDecode(text);
    m_beingCreated = false;
    ApplyReadPoints(notify);
    return true;
}

void CAnnFignr::SetFigureNumber(int n) {
    // Noting the number keeps NextFigureNumber above it.
    NoteFigureNumber(n);
    m_text = std::to_string(n);
    m_showIndex = false;
    m_showHandles = false;
}

CAnnTextOverlay::CAnnTextOverlay() {
    m_sourceFlags = 1;
    m_showValue = false;
    m_showIndex = false;
    m_showHandles = false;
}

std::string CAnnTextOverlay::WriteLine(bool relative) { return WriteTextLine("text_overlay_ex ", relative); }

void CAnnTextOverlay::PlaceOverlay(SIZE imageSize) {
    // Units of 1 are fractions of the image: 0.25 of a width of 512 becomes 128. Switching to 2
    // marks the values as scaled, so a second call does not scale them again.
    if (m_boxUnits == 1) {
        m_boxTopLeft[0] *= imageSize.cx, m_boxTopLeft[1] *= imageSize.cy;
        m_boxBottomRight[0] *= imageSize.cx, m_boxBottomRight[1] *= imageSize.cy;
        m_boxUnits = 2;
    }
    if (m_anchorUnits == 1) {
        m_anchorPoint[0] *= imageSize.cx, m_anchorPoint[1] *= imageSize.cy;
        m_anchorUnits = 2;
    }
    // A box wins over an anchor point, and its top left corner becomes the text position.
    if (m_hasBox)
        m_origin = POINT{Truncated(m_boxTopLeft[0]), Truncated(m_boxTopLeft[1])};
    else if (m_hasAnchor)
        m_origin = POINT{Truncated(m_anchorPoint[0]), Truncated(m_anchorPoint[1])};
    else
        m_origin = POINT{0, 0};
}

namespace {
int g_lastFigureNumber = 0;
}  // namespace

// This reserves nothing: two calls without NoteFigureNumber between them give the same number.
// After 7 and then 3 are noted, the next is 8.
int NextFigureNumber() { return g_lastFigureNumber + 1; }
void NoteFigureNumber(int n) { g_lastFigureNumber = std::max(g_lastFigureNumber, n); }
