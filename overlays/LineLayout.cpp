/*
 * Turns a template's tags into lines of formatted text, lays them out around an anchor point and
 * draws them. BuildLines splits the tags at breaks and format changes and stamps the result with a
 * generation. LayoutLines measures and cuts the strings into a block, with positions relative to
 * the anchor, and copies that stamp; PlaceLineStrings adds the anchor and draws. The corner
 * layouts decide whether lines grow down or up and whether they start or end at the anchor. Every
 * laid-out string keeps the drawer that measured it, so drawing can reuse its Pango line.
 */
#include "overlays/LineLayout.h"

#include <algorithm>
#include <cmath>
#include <atomic>
#include <map>
#include <mutex>

#include "platform/Graphics.h"
#include "settings/ColorSettings.h"

namespace {

// The pen's y is the outer edge of the next line, not its baseline: the top edge in top corners,
// the bottom edge in bottom corners.
template <bool Right, bool Bottom>
class CCornerLayout final : public ILineLayout {
public:
    void StartLine(double& x, double& y, double ascent, double descent, double width) const override {
        // Goes from the edge to the baseline: with ascent 12 and descent 3, a top line at y 0 gets
        // baseline 12 and a bottom line gets -3.
        y += Bottom ? -descent : ascent;
        if (Right) x -= width;
    }
    void EndLine(double& y, double spacing) const override { y += Bottom ? -spacing : spacing; }
    bool IsBottom() const override { return Bottom; }
    bool IsRight() const override { return Right; }
    void GetLineRect(double x, double y, double ascent, double descent, double w, double rect[4]) const override {
        rect[0] = Right ? x - w : x;
        rect[1] = Bottom ? y - ascent - descent : y;
        rect[2] = w;
        rect[3] = ascent + descent;
    }
};

// Laid-out blocks keep a pointer to their layout, so these objects live as long as the program.
// They hold no data and can be shared.
const CCornerLayout<false, false> kTopLeft;
const CCornerLayout<true, false> kTopRight;
const CCornerLayout<false, true> kBottomLeft;
const CCornerLayout<true, true> kBottomRight;

// Line breaks inside a tag's text become blanks: a line is one line.
void AppendOneLine(std::string& line, const std::string& text) {
    for (size_t i = 0; i < text.size(); ++i) {
        // A CR LF pair is one break and gives one blank, not two.
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            line += ' ';
            ++i;
        } else if (text[i] == '\n') {
            line += ' ';
        } else {
            line += text[i];
        }
    }
}

}  // namespace

const ILineLayout& CornerLayout(int corner) {
    switch (corner) {
        case 1: return kTopRight;
        case 2: return kBottomLeft;
        case 3: return kBottomRight;
        default: return kTopLeft;
    }
}

void ClearDrawingStringLines(SDrawingBlock& block) {
    block.lines.clear();
    // BuildLines counts generations up from 1, so -1 marks a block that matches no built lines.
    block.generation = -1;
    block.bounds[0] = block.bounds[1] = 0;
    // A negative width means that there is no rectangle yet; Unite tests for it.
    block.bounds[2] = block.bounds[3] = -1;
    block.gap = 0;
    block.widthLimit = block.heightLimit = -1;
    block.layout = nullptr;
    block.showIdentity = 1;
}

// Walks the tags once and carries the running format from line to line. The tags A, BoldBeg, B,
// EOL, EOL, C give a line with the items A and bold B, a line with one empty item, and a line with
// C, still bold. The items hold bare tag pointers, so the tags must outlive the lines.
void BuildLines(SLineDrawers& lines, const std::vector<std::unique_ptr<CTagString>>& tags, const STagTextFormat& base,
                bool (*knownFace)(const std::string&)) {
    lines.lines.clear();
    if (tags.empty()) return;
    STagTextFormat running = base;
    size_t next = 0;
    do {
        CLineDrawer& line = lines.lines.emplace_back();
        STextItem item;
        bool ended = false;
        while (next < tags.size() && !ended) {
            CTagString* tag = tags[next++].get();
            if (tag->Kind() == kTagEOL) {
                // When the break is the last tag, the outer loop ends too, so no empty line
                // follows it.
                ended = true;
                break;
            }
            if (tag->GeneratesText()) {
                if (item.tags.empty()) item.format = STagTextFormat::Merge(running, base, knownFace);
                item.tags.push_back(tag);
            }
            // ApplyFormat must be called before the test for collected text: the other way round,
            // a format tag at the start of a line would have no effect.
            if (tag->ApplyFormat(running) && !item.tags.empty()) {
                line.items.push_back(std::move(item));
                item = STextItem{};
            }
        }
        // A line that ends without open text still gets an item, whose font gives an empty line
        // its height.
        if (item.tags.empty()) item.format = STagTextFormat::Merge(running, base, knownFace);
        line.items.push_back(std::move(item));
    } while (next < tags.size());
    // Generations are unique across all templates: a tile's laid-out slot
    // never mistakes the lines of a template for the parent's it used before.
    static std::atomic<int32_t> generations{0};
    lines.generation = ++generations;
}

namespace {

// Measures all strings before placing any, because the shared baseline needs the largest ascent
// and right corners need the total width. penY moves on to the next line's edge. A widthLimit of 0
// or less sets no limit.
void LayoutLine(const CLineDrawer& drawer, SDrawingStringLine& line, ITextGraphics& graphics,
                const STagTextContext& context, const SOverlayMetrics& metrics, const ILineLayout& layout, double& penX,
                double& penY, int32_t showIdentity, double widthLimit) {
    double total = 0;
    std::string text;
    for (const STextItem& item : drawer.items) {
        SDrawingString& s = line.strings.emplace_back();
        s.drawer = graphics.CreateTextDrawer();
        s.drawer->Init(item.format, metrics, layout);
        for (CTagString* tag : item.tags) {
            tag->GetText(showIdentity != 0, context, text, &item.format);
            AppendOneLine(s.text, text);
        }
        s.width = s.drawer->Fit(s.text, -1);
        total += s.width;
        line.ascent = std::max(line.ascent, s.drawer->GetAscent());
        line.descent = std::max(line.descent, s.drawer->GetDescent());
        line.spacing = std::max(line.spacing, s.drawer->GetLineSpacing());
    }
    const double w = widthLimit > 0 && total > widthLimit ? widthLimit : total;
    layout.GetLineRect(penX, penY, line.ascent, line.descent, w, line.rect);
    double x = penX, y = penY;
    // Uses the uncut total, not w, so that in a right corner the excess sticks out on the left,
    // where it is cut.
    layout.StartLine(x, y, line.ascent, line.descent, total);
    const double left = penX - (layout.IsRight() ? w : 0), right = penX + (layout.IsRight() ? 0 : w);
    for (SDrawingString& s : line.strings) {
        s.x = static_cast<float>(x);
        s.y = static_cast<float>(y);
        const double x0 = x, x1 = x + s.width;
        // Advances by the uncut width, so shortening one string does not move its neighbours.
        x = x1;
        // With limit 100 and strings 60 and 70 wide, a left corner refits the second, from 60 to
        // 130, into 40. A right corner starts at -130, refits the first, from -130 to -70, into 30
        // and leaves the second whole.
        if (!layout.IsRight()) {
            // Left corners run from 0 to W: cut at the right limit.
            if (x0 < right && right < x1) s.width = s.drawer->Fit(s.text, static_cast<float>(right - x0));
            else if (x1 > right) s.width = 0;
        } else {
            // Right corners run from -W to 0: cut at the left limit, keeping the end.
            if (x0 < left && left < x1) {
                s.width = s.drawer->Fit(s.text, static_cast<float>(x1 - left));
                s.x = static_cast<float>(x1 - s.width);
            } else if (x1 < left || (x0 < left && x1 <= left)) {
                s.width = 0;
            }
        }
    }
    layout.EndLine(penY, line.spacing);
}

void Unite(double into[4], const double rect[4]) {
    // The first rectangle replaces the empty bounds; a union with them would count their zeros as
    // a real position.
    if (into[2] < 0) {
        std::copy(rect, rect + 4, into);
        return;
    }
    const double x0 = std::min(into[0], rect[0]), y0 = std::min(into[1], rect[1]);
    const double x1 = std::max(into[0] + into[2], rect[0] + rect[2]), y1 = std::max(into[1] + into[3], rect[1] + rect[3]);
    into[0] = x0, into[1] = y0, into[2] = x1 - x0, into[3] = y1 - y0;
}

}  // namespace

void LayoutLines(const SLineDrawers& lines, SDrawingBlock& block, ITextGraphics& graphics,
                 const SOverlayMetrics& metrics, const ILineLayout& layout, const STagTextContext& context,
                 int32_t showIdentity, double gapFactor, double widthLimit, double heightLimit) {
    ClearDrawingStringLines(block);
    block.gap = gapFactor;
    block.widthLimit = widthLimit;
    block.heightLimit = heightLimit;
    block.layout = &layout;
    block.showIdentity = showIdentity;
    double x = 0, y = 0;
    const bool bottom = layout.IsBottom();
    // The unit is rounded before it is multiplied: unit 1.25 with factor 2 gives a gap of 2, not
    // 2.5.
    const double gap = std::round(metrics.unit) * gapFactor;
    const size_t count = lines.lines.size();
    for (size_t k = 0; k < count; ++k) {
        // Bottom corners put the last line at the anchor and work upwards; inserting at the front
        // below keeps the block in reading order.
        const CLineDrawer& drawer = lines.lines[bottom ? count - 1 - k : k];
        SDrawingStringLine line;
        LayoutLine(drawer, line, graphics, context, metrics, layout, x, y, showIdentity, widthLimit);
        // The pen is already past this line, so a line that does not fit whole is dropped with
        // those still to come. With limit 40, spacing 15 and gap 2 the pen reaches 15, 32 and 49,
        // and two lines stay. Top corners lose their last lines, bottom corners their first. Here
        // 0 is a real limit and a negative value is none.
        if (heightLimit >= 0 && (bottom ? -y : y) > heightLimit) break;
        Unite(block.bounds, line.rect);
        if (bottom) block.lines.insert(block.lines.begin(), std::move(line));
        else block.lines.push_back(std::move(line));
        y += bottom ? -gap : gap;
    }
    block.generation = lines.generation;
}

// s.y is a baseline while Draw takes the top of the text, so each string's own ascent is
// subtracted; strings of different sizes then stand on one baseline.
void PlaceLineStrings(const SLineDrawers& lines, ITextGraphics& graphics, const SDrawingBlock& block, double anchorX,
                      double anchorY) {
    const size_t count = std::min(block.lines.size(), lines.lines.size());
    for (size_t i = 0; i < count; ++i)
        for (const SDrawingString& s : block.lines[i].strings)
            if (s.width > 0)
                s.drawer->Draw(graphics.GetNativeGraphics(), static_cast<float>(anchorX + s.x),
                               static_cast<float>(anchorY + s.y - s.drawer->GetAscent()), s.text);
}

// --- the Pango drawer ---

namespace {

const char* const kEllipsis = "\xE2\x80\xA6";  // "…"

// The byte offsets at which each character of a UTF-8 text starts.
std::vector<size_t> CharacterStarts(const std::string& text) {
    // Continuation bytes look like 10xxxxxx and start no character: the bytes 61 C3 A9 give the
    // offsets 0 and 1.
    std::vector<size_t> starts;
    for (size_t i = 0; i < text.size(); ++i)
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) starts.push_back(i);
    return starts;
}

class CPangoTextDrawer final : public ITextDrawer {
public:
    void Init(const STagTextFormat& format, const SOverlayMetrics& metrics, const ILineLayout& layout) override {
        int style = 0;
        if (format.bold) style |= gfx::FontStyleBold;
        if (format.italic) style |= gfx::FontStyleItalic;
        if (format.underline) style |= gfx::FontStyleUnderline;
        if (format.strikethrough) style |= gfx::kFontStyleStrikeout;
        // A factor of 0 or less is unset and counts as 1; font size 13 with factor 1.5 gives 19.5.
        m_size = std::max(1.0f, metrics.fontSize * (format.size > 0 ? format.size : 1.0f));
        m_font = std::make_unique<gfx::CFont>(format.face.empty() ? std::string("Microsoft Sans Serif") : format.face,
                                              m_size, style);
        const gfx::SFontMetrics m = gfx::GetFontMetrics(*m_font);
        m_ascent = m.ascent;
        m_descent = m.descent;
        m_spacing = m.lineSpacing;
        COLORREF c = 0xFFFFFF;
        // Without a colour index the colour is a 0xRRGGBB number, or white when negative. With an
        // index but no colour set, c stays white.
        if (format.colorIndex < 0) {
            const uint32_t rgb = static_cast<uint32_t>(format.color < 0 ? 0xFFFFFF : format.color);
            c = RGB(rgb >> 16 & 0xFF, rgb >> 8 & 0xFF, rgb & 0xFF);
        } else if (metrics.colors != nullptr) {
            c = GetModalityColor(*metrics.colors, format.row, format.colorIndex);
        }
        m_color = gfx::Color::FromCOLORREF(c, format.opacity);
        m_far = layout.IsRight();
        m_opaque = format.outline != 0 && format.opacity == 255;
    }

    float Fit(std::string& text, float maximum) override {
        if (text.empty()) return 0;
        // The line measured last is the one drawn: the draw takes it as it is.
        const gfx::CTextLine& line = LineOf(text);
        const float extent = Extent(line);
        if (maximum < 0) return extent;
        if (!m_far) {
            if (extent + 0.5f <= maximum) return extent + 0.5f;
            const float e = EllipsisWidth();
            // With characters 8 wide, an ellipsis of 10 and maximum 40, x is 30 and falls in
            // character 3. That character may cross the limit and is dropped; three characters and
            // the ellipsis take 34.
            const size_t n = CharIndexAt(line, std::floor(maximum - e));
            text = Prefix(text, n) + kEllipsis;
        } else {
            const float w0 = std::floor(extent);
            if (w0 <= maximum) return w0;
            const float e = EllipsisWidth();
            // The same numbers with a text 80 wide give target 50, inside character 6. The suffix
            // starts at character 7, so again three characters and the ellipsis remain.
            const float target = w0 + std::floor(e - maximum);
            const size_t n = CharIndexAt(line, target) + 1;
            text = kEllipsis + Suffix(text, n);
        }
        // Measuring the shortened text also makes it the kept line that Draw uses. The reference
        // taken above is no longer valid after this call.
        return Extent(LineOf(text));
    }

    void Draw(gfx::CGraphics* graphics, float x, float y, const std::string& text) override {
        if (graphics == nullptr) return;
        // A drawer belongs to one laid-out string: its Pango line is made once.
        LineOf(text);
        const gfx::CTextLine& line = *m_line;
        const float d = std::max(1.0f, std::round(m_size / 12.0f));
        const gfx::Color outline(m_opaque ? 0xE0 : 0x80, 0, 0, 0);
        // The outline: the letters moved by d each way, in black; laid out
        // once and drawn from the line's kept mask.
        line.DrawOutlined(*graphics, gfx::PointF{x, y}, m_color, outline, d);
    }

    float GetAscent() const override { return m_ascent; }
    float GetDescent() const override { return m_descent; }
    float GetLineSpacing() const override { return m_spacing; }

private:
    // The Pango line of the text, kept for the next measure or draw of the same text.
    const gfx::CTextLine& LineOf(const std::string& text) {
        // The key is the text alone, so the font must be set before the first measure, as
        // LayoutLine does. The returned reference lasts until a call with another text.
        if (m_line == nullptr || m_lineText != text) {
            m_line = std::make_unique<gfx::CTextLine>(text, *m_font);
            m_lineText = text;
        }
        return *m_line;
    }
    static float Extent(const gfx::CTextLine& line) {
        const auto& boxes = line.Characters();
        if (boxes.empty()) return 0;
        float right = 0;
        for (const gfx::RectF& b : boxes) right = std::max(right, b.X + b.Width);
        return right;
    }
    float EllipsisWidth() const { return Extent(gfx::CTextLine(kEllipsis, *m_font)); }
    // The character whose box holds x (binary search over the boxes).
    static size_t CharIndexAt(const gfx::CTextLine& line, float x) {
        const auto& boxes = line.Characters();
        if (boxes.empty()) return 0;
        size_t low = 0, high = boxes.size() - 1;
        size_t middle = boxes.size() / 2;
        // The search relies on boxes ordered from left to right. An x that hits no box gives the
        // box probed last, or 0 when x is not positive.
        for (size_t probes = 0; probes < boxes.size() && low <= high; ++probes) {
            middle = std::min((low + high) / 2, boxes.size() - 1);
            const gfx::RectF& b = boxes[middle];
            if (x >= b.X && x <= b.X + b.Width) {
                // An edge shared by two boxes belongs to the left one, whichever is hit first:
                // with boxes 8 wide, x 24 gives 2.
                if (x == b.X && middle > 0) --middle;
                return middle;
            }
            if (x > b.X + b.Width) low = middle + 1;
            else if (middle == 0) break;
            else high = middle - 1;
        }
        return x <= 0 ? 0 : middle;
    }
    static std::string Prefix(const std::string& text, size_t characters) {
        const std::vector<size_t> starts = CharacterStarts(text);
        return characters >= starts.size() ? text : text.substr(0, starts[characters]);
    }
    static std::string Suffix(const std::string& text, size_t from) {
        const std::vector<size_t> starts = CharacterStarts(text);
        return from >= starts.size() ? std::string() : text.substr(starts[from]);
    }

    std::unique_ptr<gfx::CFont> m_font;
    std::unique_ptr<gfx::CTextLine> m_line;
    std::string m_lineText;
    float m_size = 13, m_ascent = 0, m_descent = 0, m_spacing = 0;
    gfx::Color m_color;
    bool m_far = false, m_opaque = true;
};

}  // namespace

std::unique_ptr<ITextDrawer> CPangoTextGraphics::CreateTextDrawer() { return std::make_unique<CPangoTextDrawer>(); }

bool CPangoTextGraphics::KnowsFace(const std::string& face) { return IsOverlayFaceInstalled(face); }

// An answer is kept as long as the program runs, so a font installed later goes unnoticed for a
// name already asked.
bool IsOverlayFaceInstalled(const std::string& face) {
    static std::mutex lock;
    static std::map<std::string, bool> known;
    std::lock_guard<std::mutex> hold(lock);
    // The false stored here is a placeholder; the lock is held until the real answer replaces it,
    // so no other thread sees it.
    auto [at, added] = known.try_emplace(face, false);
    if (added) at->second = gfx::IsFontFamilyInstalled(face);
    return at->second;
}
