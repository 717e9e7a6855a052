/*
 * Draws a ruler at the left or right edge of a view showing where its image stands in the panel's
 * stack, and turns presses and drags on it into scrolling. Draw works out the rectangles of the
 * body, the position label and the CAD markers and stores them with the tile count. ClassifyRect,
 * HitTest and OnMessage answer from these stored values, so they follow the last drawing. Draw
 * tells the tracker manager when the visibility or a rectangle has changed.
 */
#include "viewport/StackRuler.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "dicom/DcvImage.h"
#include "dicom/OrientationLetters.h"
#include "platform/Graphics.h"
#include "settings/ColorSettings.h"
#include "viewport/ImagePanel.h"
#include "viewport/LocalizerLines.h"
#include "viewport/TileHost.h"
#include "viewport/TileImg.h"
#include "viewport/TileView.h"
#include "viewport/TrackerManager.h"
#include "widgets/ToolbarMetrics.h"

namespace {

// A COLORREF keeps blue in its high byte and red in its low one, so this is a light blue.
constexpr COLORREF kDefaultRulerColour = 0xFF8080;

bool Touches(const RECT& a, const RECT& b) {
    // Edges included.
    return a.left <= b.right && b.left <= a.right && a.top <= b.bottom && b.top <= a.bottom;
}

bool SameRect(const RECT& a, const RECT& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// Right and bottom edges are excluded here, unlike in Touches.
bool Inside(const RECT& r, POINT p) { return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom; }

int32_t Truncate(double v) {
    // std::clamp would let a NaN through, and casting that to an integer is undefined.
    if (!std::isfinite(v)) return 0;
    return static_cast<int32_t>(std::clamp(v, -1e9, 1e9));
}

// Left squared, since the caller only compares two distances.
double SquaredDistance(const SImagePlane& a, const SImagePlane& b) {
    const double x = a.position.x - b.position.x, y = a.position.y - b.position.y, z = a.position.z - b.position.z;
    return x * x + y * y + z * z;
}

// The letters of the direction from image a to image b (the way the index
// grows), or empty when the two share no space or no direction.
std::string StackDirectionLetters(const CDcvImage& a, const CDcvImage& b) {
    SImagePlane pa, pb;
    if (&a == &b || !a.GetImagePlane(pa) || !b.GetImagePlane(pb)) return {};
    const std::string& fa = a.GetFrameOfReferenceUid();
    const std::string& fb = b.GetFrameOfReferenceUid();
    SVector3 q = pb.position;
    if (fa.empty() || fb.empty()) return {};
    // Positions in different frames of reference cannot be subtracted, so b's position is first
    // mapped into a's frame. Without a registration between the two there is no direction.
    if (fa != fb) {
        FramePointMap map;
        ILocalizerHost* host = GetLocalizerHost();
        if (host == nullptr || !host->FindRegistration(fb, fa, map)) return {};
        q = map(q);
    }
    SVector3 d{q.x - pa.position.x, q.y - pa.position.y, q.z - pa.position.z};
    // Two images at the same place have no direction. The finite test is needed as well, because a
    // NaN length is not below 1e-5.
    if (NormalizeVector3(d) < 1e-5 || !std::isfinite(d.x + d.y + d.z)) return {};
    return GetOrientationLetters({d.x, d.y, d.z});
}

}  // namespace

// The inverse of yAt in Draw: the first index lies at the top, the last at the bottom, and a y
// beyond either end counts as that end. Adding half the span rounds to the nearest index. With 5
// images between 100 and 200, y = 130 gives (4 * 30 + 50) / 100 = 1 and y = 140 gives 2. An empty
// span or stack gives -1, which Show ignores.
int CStackRuler::IndexAt(int y, int top, int bottom, int count) {
    const int64_t span = int64_t{bottom} - top;
    if (span < 1 || count < 1) return -1;
    const int64_t at = std::clamp<int64_t>(int64_t{y} - top, 0, span);
    return static_cast<int>(((count - 1) * at + span / 2) / span);
}

void CStackRuler::EndLetters(const std::string& bottomText, std::string& top, std::string& bottom) {
    bottom = bottomText;
    top = InvertOrientationLetters(bottomText);
    // Both ends turn to a question mark together, so a letter never stands without its opposite.
    if (top.empty() || bottom.empty() || top[0] == ' ' || bottom[0] == ' ') top = bottom = "?";
}

// Joins neighbouring tiles that show the same figure into one marker. A tile without findings ends
// the run, so figures A, A, none, A give the runs 0-1 and 3-3. A marker keeps the counts and
// source of its first tile.
std::vector<CStackRuler::SCadMarker> CStackRuler::CadMarkers(const std::vector<SCadTileMark>& tiles) {
    std::vector<SCadMarker> markers;
    const void* previous = nullptr;
    for (size_t k = 0; k < tiles.size(); ++k) {
        const SCadTileMark& mark = tiles[k];
        const bool findings = mark.figure != nullptr && (mark.calcifications > 0 || mark.densities > 0);
        if (!findings) {
            previous = nullptr;
            continue;
        }
        const int index = static_cast<int>(k);
        if (mark.figure == previous && !markers.empty()) {
            SCadMarker& run = markers.back();
            run.last = index;
            // The middle of the run, the earlier of two for an even length: 2 to 5 gives 5 - 4 / 2
            // = 3. It uses run.last, so that must be updated first.
            run.tile = index - (run.last - run.first + 1) / 2;
            continue;
        }
        markers.push_back(SCadMarker{index, index, index, mark.calcifications, mark.densities, mark.source, RECT{}});
        previous = mark.figure;
    }
    return markers;
}

CImagePanel* CStackRuler::Panel() const { return m_pView != nullptr ? m_pView->GetPanel() : nullptr; }

namespace {
// In toolbar units: the gap between the view's edge and the body, and the
// body's width; the end boxes reach 0.4 widths past the body on either side.
constexpr double kEdgeGap = 0.3, kBodyWidth = 0.5;
// Adding 0.5 before the cast rounds to the nearest pixel for the positive sizes used here.
int ScaledUnit(float unit, double k) { return int(unit * k + 0.5); }
}  // namespace

// The width the ruler takes at the view's edge: gap, body, the end boxes' overhang and a small
// margin. A unit of 32 gives a gap of 10 and a body of 16, so ceil(10 + 22.4) + 3 = 36. A unit
// that is not finite, not positive or above 1e4 gives 0.
int CStackRuler::EdgeBand(float unit) {
    if (!std::isfinite(unit) || unit <= 0 || unit > 1e4f) return 0;
    const float w = float(ScaledUnit(unit, kBodyWidth));
    return int(std::ceil(float(ScaledUnit(unit, kEdgeGap)) + 1.4f * w)) + ScaledUnit(unit, 0.1);
}

void CStackRuler::Draw(HDC dc, CTileImg& tile, float unit, int viewWidth, int spanTop, int spanBottom) {
    CImagePanel* panel = tile.GetPanel();
    // The state before this drawing is kept for done() to compare with the new one.
    const RECT oldBody = m_rcBody, oldLabel = m_rcLabel;
    const char wasVisible = m_bVisible;
    const std::vector<SCadMarker> oldMarkers = std::move(m_markers);
    m_markers.clear();
    m_nMode = panel != nullptr ? panel->m_nStackRulerMode : 0;
    m_bVisible = m_nMode != 0 && tile.GetView() != nullptr;
    const int n = panel != nullptr ? panel->GetTileCount() : 0;
    // Run once the new rectangles are stored. It calls the tracker manager only when something
    // moved, appeared or vanished, so a plain repaint costs no update.
    auto done = [&] {
        bool moved = wasVisible != m_bVisible || !SameRect(oldBody, m_rcBody) || !SameRect(oldLabel, m_rcLabel) ||
                     oldMarkers.size() != m_markers.size();
        for (size_t k = 0; !moved && k < m_markers.size(); ++k) moved = !SameRect(oldMarkers[k].rect, m_markers[k].rect);
        if (moved && m_pManager != nullptr) m_pManager->UpdateTracker(this);
    };
    if (!m_bVisible || n < 2 || (m_nMode != kStackRulerLeft && m_nMode != kStackRulerRight) || dc == nullptr ||
        !std::isfinite(unit) || unit <= 0) {
        // One tile leaves nowhere to scroll, and yAt divides by n - 1.
        if (n < 2) m_bVisible = 0;
        done();
        return;
    }
    // OnMessage needs the count to turn a pointer position into an index.
    m_nCount = n;
    int i = 0;
    // Copied to a vector so that the neighbours of a tile can be reached by index.
    std::vector<CTileImg*> tiles(panel->GetTiles().begin(), panel->GetTiles().end());
    for (int k = 0; k < n; ++k)
        if (tiles[size_t(k)] == &tile) i = k;
    // Gives null for an index out of range and for a tile without an image, so the code below can
    // ask for neighbours past either end.
    auto groupOf = [&](int k) -> IImageGroup* {
        return k >= 0 && k < n && tiles[size_t(k)]->GetImage() != nullptr ? tiles[size_t(k)]->GetImage()->GetGroup()
                                                                         : nullptr;
    };

    // The end letters, from the neighbours of the same series.
    CDcvImage* image = tile.GetImage();
    IImageGroup* group = groupOf(i);
    // While a and b are the same image, StackDirectionLetters returns nothing and the fallback
    // below applies.
    CDcvImage* a = image;
    CDcvImage* b = image;
    if (image != nullptr && group != nullptr) {
        const bool previous = groupOf(i - 1) == group, next = groupOf(i + 1) == group;
        if (previous) {
            a = tiles[size_t(i - 1)]->GetImage();
            b = image;
            SImagePlane pp, pt, pn;
            // The pair is normally previous and current. When the next image lies no farther from
            // the previous one than the current does, the positions turn back here, and current
            // and next are used instead. Positions 0, 5, 10 compare 25 with 100 and keep the first
            // pair; 0, 10, 5 compare 100 with 25 and take the second.
            if (next && a->GetImagePlane(pp) && image->GetImagePlane(pt) &&
                tiles[size_t(i + 1)]->GetImage()->GetImagePlane(pn) && SquaredDistance(pp, pt) >= SquaredDistance(pn, pp)) {
                a = image;
                b = tiles[size_t(i + 1)]->GetImage();
            }
        } else if (next) {
            a = image;
            b = tiles[size_t(i + 1)]->GetImage();
        }
    }
    std::string bottomText = a != nullptr && b != nullptr ? StackDirectionLetters(*a, *b) : std::string();
    // Without a direction from the neighbours, the image's own normal supplies the letters.
    if (bottomText.empty() && image != nullptr) bottomText = image->GetNormalLetters();
    EndLetters(bottomText, m_topLetters, m_bottomLetters);

    // Colours and pens.
    COLORREF colour = kDefaultRulerColour;
    const IToolbarMetrics* metrics = panel->m_pMetrics;
    if (metrics != nullptr && metrics->GetColorSettings() != nullptr && metrics->GetColorSettings()->loaded)
        colour = GetModalityColor(*metrics->GetColorSettings(), 0, ColorIndexOfKey("StackRulerCol"));
    const gfx::Color line = gfx::Color::FromCOLORREF(colour);
    const gfx::Color tick = gfx::Color::FromCOLORREF(colour, 0x80);
    // A quarter of the ruler's colour, partly transparent, so the lines stand out and the image
    // still shows through.
    const gfx::Color back(0xAF, GetRValue(colour) / 4, GetGValue(colour) / 4, GetBValue(colour) / 4);
    const float pw = 1.5f * unit / 32.0f;
    gfx::CGraphics g(dc);
    if (!g.Ok()) return;
    g.SetSmoothingMode(gfx::SmoothingMode::AntiAlias);

    // Geometry.
    auto scaled = [unit](double k) { return ScaledUnit(unit, k); };
    // The inset at each end leaves room for the letter boxes, which reach 1.2 body widths past the
    // body: with a unit of 32, 24 pixels against 19.2.
    const float y0 = float(spanTop + scaled(0.75));
    const float h = float(spanBottom - spanTop - scaled(1.5));
    const float w = float(scaled(kBodyWidth));
    const bool left = m_nMode == kStackRulerLeft;
    const float x0 = left ? float(scaled(kEdgeGap)) : float(viewWidth - scaled(kEdgeGap)) - w;
    // A view too low for a body hides the ruler, which also stops it from taking the mouse.
    if (h < 1 || w < 1) {
        m_bVisible = 0;
        done();
        return;
    }
    auto yAt = [&](int k) { return y0 + float(k) / float(n - 1) * h; };

    // Body.
    g.FillRectangle(back, gfx::RectF{x0, y0, w, h});
    g.DrawLine(line, pw, {x0, y0}, {x0 + w, y0});
    g.DrawLine(line, pw, {x0, y0 + h}, {x0 + w, y0 + h});
    const float outer = left ? x0 : x0 + w;
    g.DrawLine(line, pw, {outer, y0}, {outer, y0 + h});
    m_rcBody = RECT{Truncate(x0 + 0.5), Truncate(y0), Truncate(x0 + w), Truncate(y0 + h)};

    // Ticks, or one band when they crowd.
    const float tx = left ? x0 : x0 + 0.6f * w, tl = 0.4f * w;
    // Less than about two pixels per tile would blur the ticks together. At a height of 300, 200
    // tiles give a band and 100 give ticks.
    if (h / 2 < float(n)) {
        g.FillRectangle(tick, gfx::RectF{tx, y0, tl, h});
    } else {
        // The first and last tiles are left out because the next loop draws a full line for them.
        for (int k = 1; k <= n - 2; ++k) g.DrawLine(tick, pw, {tx, yAt(k)}, {tx + tl, yAt(k)});
    }
    // Series ends and the current series' bar.
    for (int k = 0; k < n; ++k) {
        // Where two series meet, both the last tile of one and the first of the next get a line.
        // Neighbouring tiles without a group count as one series.
        const bool starts = k == 0 || groupOf(k - 1) != groupOf(k);
        const bool ends = k == n - 1 || groupOf(k + 1) != groupOf(k);
        if (starts || ends) g.DrawLine(line, pw, {x0, yAt(k)}, {x0 + w, yAt(k)});
    }
    // Widens from the current tile while the neighbours share its group. The range also supplies
    // the default numbers of the label.
    int first = i, last = i;
    while (first > 0 && groupOf(first - 1) == group) --first;
    while (last < n - 1 && groupOf(last + 1) == group) ++last;
    // A series of one image would give a bar of no height.
    if (first < last) {
        const float bx = left ? x0 : x0 + 0.8f * w;
        g.FillRectangle(line, gfx::RectF{bx, yAt(first), 0.2f * w, yAt(last) - yAt(first)});
    }

    // CAD markers: one per run of tiles showing a report's findings.
    const gfx::CFont font = metrics != nullptr ? metrics->GetSmallFont() : gfx::CFont("Sans", 9.0f * unit / 32.0f);
    gfx::StringFormat centred;
    centred.align = centred.lineAlign = gfx::StringAlignment::Center;
    centred.noWrap = true;
    const ITileHost* host = GetTileHost();
    if (host != nullptr && host->IsMammoCadShown()) {
        std::vector<SCadTileMark> marks(static_cast<size_t>(n));
        for (int k = 0; k < n; ++k) {
            CTileImg* each = tiles[size_t(k)];
            IPSFigure* figure = each->GetCADFigure();
            ITileAnnotations* set = each->GetAnnotations();
            SCadTileMark& mark = marks[size_t(k)];
            // The figure is set only when counts were obtained; CadMarkers reads a null figure as
            // no findings.
            if (figure != nullptr && set != nullptr && set->GetCadCounts(mark.calcifications, mark.densities, mark.source))
                mark.figure = figure;
        }
        m_markers = CadMarkers(marks);
        ITileAnnotations* glyphs = tile.GetAnnotations();
        // Markers grow from the body towards the middle of the view, so on the right side the
        // offsets change sign.
        const float dir = left ? 1.0f : -1.0f;
        const float mx = left ? x0 + 0.4f * w : x0 + 0.6f * w;
        // A count box holds a square of side H for the symbol and leaves the rest for the number.
        // With w = 16 and pw = 1.5, H is 19 and 13 of the 32 pixels remain.
        const float H = w + 2 * pw, cell = 2 * w;
        for (SCadMarker& marker : m_markers) {
            const float ya = yAt(marker.first), yb = yAt(marker.last), ym = (ya + yb) / 2;
            if (marker.last > marker.first)
                g.FillRectangle(line, gfx::RectF{left ? mx : mx - 0.2f * w, ya, 0.2f * w, yb - ya});
            const float start = mx + dir * 0.8f * w;
            g.DrawLine(line, pw, {mx, ym}, {start, ym});
            float x = start;
            // Each call takes the next strip outwards and moves x past it, so the order of the
            // calls is the order on screen. On the right side the strip lies to the left of x.
            auto box = [&](float width) {
                const gfx::RectF r{left ? x : x - width, ym - H / 2, width, H};
                x += dir * width;
                return r;
            };
            g.FillRectangle(line, box(2 * pw));
            for (const auto& [kind, count] : {std::pair{1, marker.calcifications}, std::pair{2, marker.densities}}) {
                // A kind without findings takes no room, so the other moves up to the body.
                if (count < 1) continue;
                const gfx::RectF r = box(cell);
                g.FillRectangle(back, r);
                const float d = 0.6f * H;
                if (glyphs != nullptr) glyphs->DrawCadSymbol(g, marker.source, kind, r.X + H / 2, ym, d);
                char number[16];
                std::snprintf(number, sizeof number, "%d", count);
                g.DrawString(number, font, gfx::RectF{r.X + H, r.Y, std::max(1.0f, r.Width - H), r.Height}, centred, line);
            }
            // The half disc that closes the label.
            gfx::PointF half[17];
            // Seventeen points from -90 to 90 degrees; k = 8 is the tip, H / 2 beyond x, which is
            // also where the marker's rectangle ends.
            for (int k = 0; k <= 16; ++k) {
                const double a = -M_PI / 2 + M_PI * k / 16;
                half[k] = {x + dir * float(H / 2 * std::cos(a)), ym + float(H / 2 * std::sin(a))};
            }
            g.FillPolygon(back, half, 17);
            const float end = x + dir * H / 2;
            // On the right side end lies left of start, so the two are put in order; Inside would
            // otherwise never match.
            marker.rect = RECT{Truncate(std::min(start, end)), Truncate(ym - H / 2), Truncate(std::max(start, end)),
                               Truncate(ym + H / 2)};
        }
    }

    // The current position and its label.
    const float yi = yAt(i);
    // The label stands on the inner side of the body with its bottom edge at the current position.
    const gfx::RectF label{left ? x0 + 1.5f * w : x0 - 4.5f * w, yi - 1.5f * w, 4 * w, 1.5f * w};
    g.FillRectangle(back, label);
    m_rcLabel = RECT{Truncate(label.X), Truncate(label.Y), Truncate(label.X + label.Width), Truncate(label.Y + label.Height)};
    const float lx1 = left ? x0 - 2 : x0 - 4.5f * w, lx2 = left ? x0 + 5.5f * w : x0 + w + 2;
    g.DrawLine(line, pw, {lx1, yi - pw}, {lx2, yi - pw});
    g.DrawLine(line, pw, {lx1, yi + pw}, {lx2, yi + pw});
    // OnMessage measures a grab of the label from this y.
    m_ptMarker = POINT{Truncate(x0), Truncate(yi + pw)};
    int number = i - first + 1, count = last - first + 1;
    // A tile run that covers the current tile overrides the numbers counted from the group: tile
    // 12 in a run of 8 starting at 10 shows 3/8.
    for (const STileImgSeqData& run : panel->GetTileRuns())
        if (i >= run.m_nFirst && i < run.m_nFirst + run.m_nCount) number = i - run.m_nFirst + 1, count = run.m_nCount;
    char text[32];
    std::snprintf(text, sizeof text, "%d/%d", number, count);
    g.DrawString(text, font, label, centred, line);

    // The direction letters at both ends.
    const gfx::RectF topBox{x0 - 0.4f * w, y0 - w - 0.2f * w, 1.8f * w, w};
    const gfx::RectF bottomBox{x0 - 0.4f * w, y0 + h + 0.2f * w, 1.8f * w, w};
    g.FillRectangle(back, topBox);
    g.FillRectangle(back, bottomBox);
    g.DrawString(m_topLetters, font, topBox, centred, line);
    g.DrawString(m_bottomLetters, font, bottomBox, centred, line);
    // Comes last, when the body, label and marker rectangles are final.
    done();
}

// Answers crossing or outside, even when the rectangle encloses the whole ruler.
int CStackRuler::ClassifyRect(const RECT& rect) const {
    if (!m_bVisible) return kTrackerOutside;
    if (Touches(m_rcBody, rect) || Touches(m_rcLabel, rect)) return kTrackerCrossing;
    for (const SCadMarker& marker : m_markers)
        if (Touches(marker.rect, rect)) return kTrackerCrossing;
    return kTrackerOutside;
}

ITrackerObjectAction* CStackRuler::HitTest(int, POINT point, int64_t, int& score, bool& setCursor) {
    if (!m_bVisible) return nullptr;
    // The label and the markers reach beyond the body, so each is tested by itself.
    if (!Inside(m_rcBody, point) && !Inside(m_rcLabel, point) && MarkerAt(point) == nullptr) return nullptr;
    // Above the cine margin that may lie beneath the ruler.
    score = 2;
    setCursor = true;
    return this;
}

void CStackRuler::Show(int index) {
    // An index of -1 from IndexAt, or a ruler without a panel, scrolls nothing.
    CImagePanel* panel = Panel();
    if (panel != nullptr && index >= 0) panel->ScrollToImage(index, true, 0, false);
}

const CStackRuler::SCadMarker* CStackRuler::MarkerAt(POINT p) const {
    for (const SCadMarker& marker : m_markers)
        if (Inside(marker.rect, p)) return &marker;
    return nullptr;
}

void CStackRuler::EndDrags() { m_bDraggingLabel = m_bDraggingBody = 0; }

// A press starts one of two drags: the label moves relative to where it was gripped, the body
// follows the pointer itself. The result is false when a press starts a drag, while a drag moves,
// and for a hidden ruler; otherwise it is true.
bool CStackRuler::OnMessage(int code, POINT p, int64_t) {
    if (!m_bVisible) return false;
    const int top = m_rcBody.top, bottom = m_rcBody.bottom, n = m_nCount;
    switch (code) {
        case kTrackLeftDown:
            if (Inside(m_rcLabel, p)) {
                m_bDraggingLabel = 1;
                // Keeps the label from jumping to the pointer. With the marker at 200 and a press
                // at 190 the offset is 10, so a move to 240 shows the image at 250.
                m_nGrabOffset = m_ptMarker.y - p.y;
                m_nCursor = 49;
                return false;
            }
            // A press on a CAD marker starts no drag; its image is shown when the button comes up.
            if (!Inside(m_rcBody, p)) return true;
            m_bDraggingBody = 1;
            Show(IndexAt(p.y, top, bottom, n));
            return false;
        case kTrackLeftUp:
            // The moves of a label drag have already scrolled the stack, so its release only ends
            // the drag. Otherwise a release on the body shows the image there, and one on a marker
            // shows the middle tile of its run.
            if (m_bDraggingLabel) {
                m_bDraggingLabel = 0;
            } else {
                m_bDraggingBody = 0;
                if (Inside(m_rcBody, p)) Show(IndexAt(p.y, top, bottom, n));
                else if (const SCadMarker* marker = MarkerAt(p)) Show(marker->tile);
            }
            return true;
        case kTrackMove:
            // A repaint in the middle of a drag may leave a body of no height:
            // both drags then wait for the next drawing.
            if (m_bDraggingLabel) {
                if (bottom - top >= 1) Show(IndexAt(m_nGrabOffset + p.y, top, bottom, n));
                return false;
            }
            if (m_bDraggingBody) {
                // The height test must come first, because std::clamp is undefined when top lies
                // below bottom.
                if (bottom - top >= 1) Show(IndexAt(std::clamp(p.y, top, bottom), top, bottom, n));
                return false;
            }
            // The label is tested before the body and the markers, so its cursor wins where they
            // overlap.
            m_nCursor = Inside(m_rcLabel, p) ? 49 : Inside(m_rcBody, p) || MarkerAt(p) != nullptr ? 2 : 1;
            return true;
        case kTrackCaptureEnded:
        case kTrackLeave:
            // Losing the capture or the pointer ends both drags, so a later move without a press
            // cannot scroll.
            m_nCursor = 1;
            EndDrags();
            return true;
        default: return true;
    }
}
