/*
 * Holds a graphic object given by its points, draws it and turns it into a text line and back.
 * SetGraphicType and SetGraphicData fill the object, and PlaceOverlay then turns display fractions
 * into image pixels, so it has to run before anything uses the coordinates. FitsType is the common
 * gate: Outline and Draw yield nothing and ReadLine refuses the line unless the point count suits
 * the type. Outline computes the shape in image coordinates, and both GetBounds and Draw build on
 * it, so the bounds follow the curve that is drawn.
 */
#include "annotations/AnnGraphicOverlay.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "annotations/AnnotationSet.h"
#include "annotations/FigureText.h"
#include "layout/GridHost.h"
#include "settings/TextCase.h"
#include "settings/TextHelpers.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
// Steps of a drawn curve: per interpolated segment, around an ellipse.
constexpr int kCurveSteps = 12, kEllipseSteps = 96;

// The finite test comes first, so NaN and infinities are refused as well as values beyond the
// limit on either side.
bool InLimit(double v) { return std::isfinite(v) && std::fabs(v) <= kFigureCoordinateLimit; }

gfx::Color ColourOf(COLORREF c) { return gfx::Color::FromCOLORREF(c); }

}  // namespace

// The flags start at 1 and ReadLine never lets them become 0, so the object counts as imported for
// its whole life.
CAnnGraphicOverlay::CAnnGraphicOverlay() {
    m_sourceFlags = 1;
    m_showValue = false;
    m_showIndex = false;
    m_showHandles = false;
}

// Compares without regard to case and stores the index, so the order of kNames must match the
// numbers of EType. An unknown name answers 1 and leaves kUnknown, for which FitsType is false, so
// such an object is not drawn.
int CAnnGraphicOverlay::SetGraphicType(std::string_view name) {
    static const char* const kNames[] = {"POINT", "POLYLINE", "INTERPOLATED", "CIRCLE", "ELLIPSE"};
    for (int i = 0; i < 5; ++i)
        if (EqualNoCase(name, kNames[i])) {
            m_graphicType = i;
            return 0;
        }
    m_graphicType = kUnknown;
    return 1;
}

// Checks everything and fills a local vector first, so a refusal leaves the points and the text as
// they were. The point count is not compared with the type here; FitsType does that later.
bool CAnnGraphicOverlay::SetGraphicData(const std::vector<float>& values, int dimensions, int count,
                                        const std::string& text) {
    if (count < 0 || count > kMaxPoints) return false;
    // The distance between the starts of two points in the values. With 3 numbers a point, points
    // 0 and 1 start at values 0 and 3 and the third number is skipped. A dimension of 0 or below
    // is taken as 2.
    const int step = dimensions == 1 ? 1 : dimensions >= 3 ? dimensions : 2;
    // Multiplied in 64 bits, because a large dimension times the count could overflow an int and
    // slip past the test.
    if (static_cast<int64_t>(count) * step > static_cast<int64_t>(values.size())) return false;
    std::vector<std::pair<float, float>> points(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        const size_t at = static_cast<size_t>(i) * static_cast<size_t>(step);
        const float x = values[at], y = step == 1 ? 0.0f : values[at + 1];
        if (!InLimit(x) || !InLimit(y)) return false;
        points[static_cast<size_t>(i)] = {x, y};
    }
    m_points = std::move(points);
    m_graphicText = text;
    return true;
}

// Scales only kDisplay points, which are fractions of the image: x 0.5 on an image 512 wide
// becomes 256. Because m_units stays kDisplay, a second call would scale again, to 131072, so call
// it once for each set of points.
void CAnnGraphicOverlay::PlaceOverlay(SIZE imageSize) {
    m_imageSize = imageSize;
    m_origin = POINT{0, 0};
    if (m_units != kDisplay) return;
    for (auto& [x, y] : m_points) x *= static_cast<float>(imageSize.cx), y *= static_cast<float>(imageSize.cy);
    // The points are image pixels now; the units stay as read.
}

// The exact counts matter because Outline indexes the points directly: q[1] for a circle, q[3] for
// an ellipse. A new type needs its count here before Outline may rely on it.
bool CAnnGraphicOverlay::FitsType() const {
    const size_t n = m_points.size();
    switch (m_graphicType) {
        case kPoint: return n == 1;
        case kPolyline:
        case kInterpolated: return n >= 2;
        case kCircle: return n == 2;
        case kEllipse: return n == 4;
        default: return false;
    }
}

// Fewer than three points along a line never close, even when filled. The comparison is exact, so
// (1, 1) and (1, 1.0001) count as different ends.
bool CAnnGraphicOverlay::IsClosed() const {
    if (m_graphicType == kCircle || m_graphicType == kEllipse) return true;
    if (m_points.size() < 3) return false;
    // DICOM closes a polyline or curve by repeating its first point; a filled
    // one is closed by its fill.
    return m_points.front() == m_points.back() || m_filled;
}

// Points are widened to double before any arithmetic. An empty result stands for a plain point or
// for a count that does not fit the type.
std::vector<std::pair<double, double>> CAnnGraphicOverlay::Outline() const {
    std::vector<std::pair<double, double>> out;
    if (!FitsType()) return out;
    switch (m_graphicType) {
        case kPolyline:
            for (const auto& [x, y] : m_points) out.emplace_back(x, y);
            // A filled polyline need not repeat its first point, so the closing point is added
            // here; one that already repeats it gets no second copy.
            if (IsClosed() && m_points.front() != m_points.back()) out.push_back(out.front());
            break;
        case kInterpolated: {
            // A Catmull-Rom curve through every point (closed ones wrap round).
            std::vector<std::pair<double, double>> p;
            for (const auto& [x, y] : m_points) p.emplace_back(x, y);
            const bool closed = IsClosed();
            // The repeated point would make a segment of no length and a kink at the join, because
            // wrapping round already leads back to the start.
            if (closed && p.front() == p.back()) p.pop_back();
            const int n = static_cast<int>(p.size());
            // Supplies the neighbours beyond both ends. With n = 3, index -1 becomes ((-1 % 3) +
            // 3) % 3 = 2 on a closed curve, while an open one clamps it to 0 and so doubles its
            // end point.
            auto at = [&](int i) {
                if (closed) return p[static_cast<size_t>(((i % n) + n) % n)];
                return p[static_cast<size_t>(std::clamp(i, 0, n - 1))];
            };
            // An open curve through 4 points has 3 segments and gives 3 * 12 + 1 = 37 outline
            // points; a closed one has a further segment back to its start.
            const int segments = closed ? n : n - 1;
            for (int s = 0; s < segments; ++s) {
                const auto p0 = at(s - 1), p1 = at(s), p2 = at(s + 1), p3 = at(s + 2);
                // Stops short of t = 1, since the next segment begins with that very point: at t =
                // 0 the blend reduces to p1. The last point is added once after the loop.
                for (int k = 0; k < kCurveSteps; ++k) {
                    const double t = double(k) / kCurveSteps, t2 = t * t, t3 = t2 * t;
                    auto blend = [&](double a, double b, double c, double d) {
                        return 0.5 * (2 * b + (-a + c) * t + (2 * a - 5 * b + 4 * c - d) * t2 +
                                      (-a + 3 * b - 3 * c + d) * t3);
                    };
                    out.emplace_back(blend(p0.first, p1.first, p2.first, p3.first),
                                     blend(p0.second, p1.second, p2.second, p3.second));
                }
            }
            out.push_back(closed ? p.front() : p.back());
            break;
        }
        case kCircle:
        case kEllipse: {
            // (ux, uy) is the unit vector of the major axis. It starts as (1, 0), which serves
            // circles and also an ellipse whose major axis has no length.
            double cx = 0, cy = 0, a = 0, b = 0, ux = 1, uy = 0;
            const auto& q = m_points;
            if (m_graphicType == kCircle) {
                cx = q[0].first, cy = q[0].second;
                // The second point lies on the circle, so its distance from the centre is the
                // radius.
                a = b = std::hypot(double(q[1].first) - q[0].first, double(q[1].second) - q[0].second);
            } else {
                // The ends of the major axis, then of the minor one; the
                // ellipse lies along its major axis.
                cx = (double(q[0].first) + q[1].first) / 2, cy = (double(q[0].second) + q[1].second) / 2;
                const double dx = double(q[1].first) - q[0].first, dy = double(q[1].second) - q[0].second;
                a = std::hypot(dx, dy) / 2;
                // Only the length of the minor axis is used; its direction is taken at right
                // angles to the major one. Major ends (0, 0) and (10, 0) with minor ends (5, -2)
                // and (5, 2) give centre (5, 0), a = 5 and b = 2.
                b = std::hypot(double(q[3].first) - q[2].first, double(q[3].second) - q[2].second) / 2;
                if (a > 0) ux = dx / (2 * a), uy = dy / (2 * a);
            }
            // Runs to kEllipseSteps inclusive, so 97 points are made and the last falls on the
            // first, which closes the outline.
            for (int k = 0; k <= kEllipseSteps; ++k) {
                const double t = 2 * kPi * k / kEllipseSteps, c = std::cos(t) * a, s = std::sin(t) * b;
                out.emplace_back(cx + c * ux - s * uy, cy + c * uy + s * ux);
            }
            break;
        }
        default: break;
    }
    return out;
}

// Rounds outwards, so that fractions of a pixel stay inside the rectangle.
RECT CAnnGraphicOverlay::GetBounds() const {
    if (m_points.empty()) return RECT{0, 0, 0, 0};
    double l = 1e300, t = 1e300, r = -1e300, b = -1e300;
    const auto outline = Outline();
    auto grow = [&](double x, double y) { l = std::min(l, x), t = std::min(t, y), r = std::max(r, x), b = std::max(b, y); };
    for (const auto& [x, y] : outline) grow(x, y);
    // The given points are added to the outline: for a single point, whose outline is empty, they
    // are all there is, and without them the start values of 1e300 would reach the integer casts.
    for (const auto& [x, y] : m_points) grow(x, y);
    return RECT{int32_t(std::floor(l)), int32_t(std::floor(t)), int32_t(std::ceil(r)), int32_t(std::ceil(b))};
}

// Needs an owner, because the owner maps image coordinates to the screen. Each part is drawn first
// as a shadow one pixel right and down, then in its own colour on top.
void CAnnGraphicOverlay::Draw(gfx::CGraphics& g, double scale) {
    if (m_owner == nullptr || !FitsType()) return;
    // A scale that is not finite or not positive would spoil the line width, the arm length and
    // the text gap, so 1 takes its place.
    if (!std::isfinite(scale) || scale <= 0) scale = 1.0;
    const COLORREF c = WorkingColor(false);
    const COLORREF shadow = ShadowColorOf(c);
    const float width = std::max(1.0f, std::round(static_cast<float>(scale)));
    // Takes x and y by value because ImageToScreenF changes its arguments in place; the stored
    // points must not move.
    auto screen = [this](double x, double y) {
        m_owner->ImageToScreenF(x, y);
        return gfx::PointF{static_cast<float>(x), static_cast<float>(y)};
    };
    float textX = 0, textY = 0;
    if (m_graphicType == kPoint) {
        // A small cross on the point, its arms 6 units long.
        const gfx::PointF p = screen(m_points[0].first, m_points[0].second);
        const float arm = static_cast<float>(6 * scale);
        // Pass 0 draws both arms as the shadow and pass 1 draws them in colour, so no shadow falls
        // over a coloured arm.
        for (int pass = 0; pass < 2; ++pass) {
            const float d = pass == 0 ? 1.0f : 0.0f;
            const gfx::Color colour = ColourOf(pass == 0 ? shadow : c);
            g.DrawLine(colour, width, {p.X - arm + d, p.Y + d}, {p.X + arm + d, p.Y + d});
            g.DrawLine(colour, width, {p.X + d, p.Y - arm + d}, {p.X + d, p.Y + arm + d});
        }
        textX = p.X, textY = p.Y + arm;
    } else {
        std::vector<gfx::PointF> points;
        for (const auto& [x, y] : Outline()) points.push_back(screen(x, y));
        if (points.size() < 2) return;
        // The fill goes first so that the shadow and the outline stay visible over it.
        if (m_filled && IsClosed()) g.FillPolygon(gfx::Color::FromCOLORREF(c, 96), points.data(), int(points.size()));
        std::vector<gfx::PointF> shifted(points);
        for (gfx::PointF& p : shifted) p.X += 1, p.Y += 1;
        g.DrawPolyline(ColourOf(shadow), width, shifted.data(), int(shifted.size()));
        g.DrawPolyline(ColourOf(c), width, points.data(), int(points.size()));
        // Finds the middle of the screen width and the lowest edge, under which the text is
        // placed. Measuring on the screen keeps the text beneath the shape when the view is
        // turned.
        float l = points[0].X, r = l, b = points[0].Y;
        for (const gfx::PointF& p : points) l = std::min(l, p.X), r = std::max(r, p.X), b = std::max(b, p.Y);
        textX = (l + r) / 2, textY = b;
    }
    if (m_graphicText.empty()) return;
    // The text centred beneath the shape, with its shadow.
    const gfx::CFont font = MakeAnnotationFont(400, scale, AnnotationFontSize());
    gfx::StringFormat format;
    format.align = gfx::StringAlignment::Center;
    format.lineAlign = gfx::StringAlignment::Near;
    const float gap = static_cast<float>(2 * scale);
    g.DrawStringAt(m_graphicText, font, {textX + 1, textY + gap + 1}, format, ColourOf(shadow));
    g.DrawStringAt(m_graphicText, font, {textX, textY + gap}, format, ColourOf(c));
}

// Writes units, type, text, point count, the coordinates, the fill flag and the source flags, in
// the order ReadLine takes them. An unfilled two-point polyline in pixels without text ends as "0
// 1 <empty> 2 1.000000 2.000000 3.000000 4.000000 0 1".
std::string CAnnGraphicOverlay::WriteLine(bool relative) {
    std::string line = WriteText("free_overlay_ex ", relative);
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%d %d ", m_units, m_graphicType);
    line += buffer;
    // The reader takes the text as a single token, so it is encoded, and an empty one needs a word
    // to stand for it.
    line += m_graphicText.empty() ? std::string("<empty>") : UrlEncode(m_graphicText);
    std::snprintf(buffer, sizeof buffer, " %d ", static_cast<int>(m_points.size()));
    line += buffer;
    for (const auto& [x, y] : m_points) {
        std::snprintf(buffer, sizeof buffer, "%f %f ", double(x), double(y));
        line += buffer;
    }
    std::snprintf(buffer, sizeof buffer, "%d %d\n", m_filled ? 1 : 0, m_sourceFlags);
    line += buffer;
    return line;
}

// Parses into locals first and stores the figure's fields only once the tokens up to the fill flag
// have been read.
bool CAnnGraphicOverlay::ReadLine(int version, std::string_view line, bool notify) {
    if (!ReadText(version, line)) return false;
    CLineTokens t(line);
    int32_t units = 0, type = 0, count = 0, filled = 0;
    std::string_view text;
    if (!t.Int(units) || !t.Int(type) || !t.Next(text) || !t.Int(count, kMaxPoints) || count < 0) return false;
    // Every point needs two tokens: a count beyond what the line holds is
    // refused before anything is allocated.
    if (static_cast<size_t>(count) * 2 > line.size()) return false;
    std::vector<std::pair<float, float>> points;
    points.reserve(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) {
        double x = 0, y = 0;
        if (!t.Double(x) || !t.Double(y) || !InLimit(x) || !InLimit(y)) return false;
        points.emplace_back(static_cast<float>(x), static_cast<float>(y));
    }
    if (!t.Int(filled)) return false;
    int32_t flags = m_sourceFlags;
    // The source flags are optional: a line that ends at the fill flag, or has something
    // unreadable there, keeps the present ones.
    if (!t.AtEnd() && !t.Int(flags)) flags = m_sourceFlags;
    const int oldType = m_graphicType;
    // FitsType looks at the members, so the new type and points are put in place for the test and
    // the old ones kept aside to go back if it fails.
    std::vector<std::pair<float, float>> oldPoints = std::move(m_points);
    // A type outside 0 to 4 becomes kUnknown, which FitsType turns down, so the line is refused.
    m_graphicType = type >= 0 && type <= 4 ? type : kUnknown;
    m_points = std::move(points);
    if (!FitsType()) {
        m_graphicType = oldType;
        m_points = std::move(oldPoints);
        return false;
    }
    m_units = units >= 0 && units <= 2 ? units : kOtherUnits;
    m_graphicText = text == "<empty>" ? std::string() : UrlDecode(text);
    m_filled = filled != 0;
    // An imported object stays one whatever the line says.
    m_sourceFlags = flags != 0 ? flags : 1;
    // Comes last, when type, points, text and flags are all in place.
    ApplyReadPoints(notify);
    return true;
}
