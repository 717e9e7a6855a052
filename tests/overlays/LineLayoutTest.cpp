// Grouping tags into lines, laying lines out in the four corners with width
// and height limits, and the per-tile layout's corners, limits and cache,
// measured with a drawer whose characters are all 10 pixels wide.
#include <gtest/gtest.h>

#include "overlays/TileTextLayout.h"

namespace {

// Each character 10 pixels; ascent 8, descent 2, line spacing 12. A near
// string is cut at the end, a far one at the start, with "…" (10 pixels).
class CFixedDrawer final : public ITextDrawer {
public:
    void Init(const STagTextFormat& format, const SOverlayMetrics&, const ILineLayout& layout) override {
        m_far = layout.IsRight();
        bold = format.bold;
    }
    static size_t Count(const std::string& text) {
        size_t n = 0;
        for (unsigned char c : text) n += (c & 0xC0) != 0x80;
        return n;
    }
    float Fit(std::string& text, float maximum) override {
        const float extent = 10.0f * static_cast<float>(Count(text));
        if (maximum < 0) return extent;
        if (!m_far) {
            if (extent + 0.5f <= maximum) return extent + 0.5f;
            const size_t keep = static_cast<size_t>(std::max(0.0f, (maximum - 10) / 10));
            text = text.substr(0, keep) + "\xE2\x80\xA6";
        } else {
            if (extent <= maximum) return extent;
            const size_t keep = static_cast<size_t>(std::max(0.0f, (maximum - 10) / 10));
            text = "\xE2\x80\xA6" + text.substr(text.size() - keep);
        }
        return 10.0f * static_cast<float>(Count(text));
    }
    void Draw(gfx::CGraphics*, float x, float y, const std::string& text) override { drawn.push_back({x, y, text}); }
    float GetAscent() const override { return 8; }
    float GetDescent() const override { return 2; }
    float GetLineSpacing() const override { return 12; }

    struct SDrawn {
        float x, y;
        std::string text;
    };
    static inline std::vector<SDrawn> drawn;
    int bold = 0;

private:
    bool m_far = false;
};

class CFixedGraphics final : public ITextGraphics {
public:
    gfx::CGraphics* GetNativeGraphics() override { return nullptr; }
    std::unique_ptr<ITextDrawer> CreateTextDrawer() override { return std::make_unique<CFixedDrawer>(); }
    bool KnowsFace(const std::string& face) override { return face == "Known"; }
};

std::vector<std::unique_ptr<CTagString>> Tags(std::initializer_list<CTagString*> list) {
    std::vector<std::unique_ptr<CTagString>> tags;
    for (CTagString* t : list) tags.emplace_back(t);
    return tags;
}

CTagString* Text(const char* s) { return new CConstTag(s); }
CTagString* Tag(ETagKind kind) { return new CTagString(kind); }

std::vector<std::vector<std::string>> Texts(const SDrawingBlock& block) {
    std::vector<std::vector<std::string>> out;
    for (const SDrawingStringLine& line : block.lines) {
        out.emplace_back();
        for (const SDrawingString& s : line.strings) out.back().push_back(s.text);
    }
    return out;
}

struct SLaidOut {
    SLineDrawers lines;
    SDrawingBlock block;
};

SLaidOut Lay(const std::vector<std::unique_ptr<CTagString>>& tags, int corner, double width = -1, double height = -1) {
    SLaidOut out;
    STagTextFormat base;
    BuildLines(out.lines, tags, base, nullptr);
    CFixedGraphics graphics;
    LayoutLines(out.lines, out.block, graphics, SOverlayMetrics{}, CornerLayout(corner), STagTextContext{}, 1, 0,
                width, height);
    return out;
}

TEST(OverlayLines, GroupingIntoLinesAndItems) {
    auto threeLines = Tags({Text("A"), Tag(kTagEOL), Tag(kTagEOL), Text("B")});
    SLaidOut a = Lay(threeLines, 0);
    ASSERT_EQ(a.lines.lines.size(), 3u);
    EXPECT_EQ(a.lines.lines[1].items.size(), 1u);
    EXPECT_TRUE(a.lines.lines[1].items[0].tags.empty());
    EXPECT_GT(a.lines.generation, 0);

    auto oneLine = Tags({Text("A"), Tag(kTagEOL)});
    EXPECT_EQ(Lay(oneLine, 0).lines.lines.size(), 1u);

    auto split = Tags({Text("A"), Tag(kTagBoldStart), Text("B")});
    SLaidOut b = Lay(split, 0);
    ASSERT_EQ(b.lines.lines.size(), 1u);
    ASSERT_EQ(b.lines.lines[0].items.size(), 2u);
    EXPECT_EQ(b.lines.lines[0].items[1].format.bold, 1);

    auto leading = Tags({Tag(kTagBoldStart), Text("A")});
    SLaidOut c = Lay(leading, 0);
    ASSERT_EQ(c.lines.lines[0].items.size(), 1u);
    EXPECT_EQ(c.lines.lines[0].items[0].format.bold, 1);

    std::vector<std::unique_ptr<CTagString>> none;
    SLaidOut empty = Lay(none, 0);
    EXPECT_TRUE(empty.lines.lines.empty());
    EXPECT_EQ(empty.lines.generation, 0);
    EXPECT_EQ(empty.block.bounds[2], -1);
}

TEST(OverlayLines, BottomCornersStartWithTheLastLineAndDropTheFirst) {
    auto tags = Tags({Text("one"), Tag(kTagEOL), Text("two"), Tag(kTagEOL), Text("three")});
    SLaidOut all = Lay(tags, 2);
    ASSERT_EQ(Texts(all.block).size(), 3u);
    EXPECT_EQ(Texts(all.block)[0][0], "one");
    // The last line is nearest the anchor (its baseline just above it).
    EXPECT_EQ(all.block.lines[2].strings[0].y, -2);
    EXPECT_LT(all.block.lines[0].strings[0].y, all.block.lines[1].strings[0].y);
    // Room for two lines of 12: the first line goes.
    SLaidOut cut = Lay(tags, 2, -1, 25);
    ASSERT_EQ(Texts(cut.block).size(), 2u);
    EXPECT_EQ(Texts(cut.block)[0][0], "two");
    // A top corner keeps the first lines.
    SLaidOut top = Lay(tags, 0, -1, 25);
    ASSERT_EQ(Texts(top.block).size(), 2u);
    EXPECT_EQ(Texts(top.block)[0][0], "one");
}

TEST(OverlayLines, WidthLimitCutsTheStringThatCrossesIt) {
    // Strings 60 and 70 wide at a limit of 100.
    auto tags = Tags({Text("aaaaaa"), Tag(kTagBoldStart), Text("bbbbbbb"), Tag(kTagBoldStop), Text("cc")});
    SLaidOut left = Lay(tags, 0, 100);
    const auto& s = left.block.lines[0].strings;
    ASSERT_EQ(s.size(), 3u);
    EXPECT_EQ(s[0].width, 60);
    EXPECT_EQ(s[0].text, "aaaaaa");
    EXPECT_EQ(s[1].text, "bbb\xE2\x80\xA6");
    EXPECT_EQ(s[1].width, 40);
    EXPECT_EQ(s[2].width, 0) << "a string past the limit is not drawn";

    auto two = Tags({Text("aaaaaa"), Tag(kTagBoldStart), Text("bbbbbbb")});
    SLaidOut right = Lay(two, 1, 100);
    const auto& r = right.block.lines[0].strings;
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0].text, "\xE2\x80\xA6" "aa");
    EXPECT_EQ(r[0].x + r[0].width, -70) << "the cut string still ends where it ended";
    EXPECT_EQ(r[1].width, 70);
    EXPECT_EQ(r[1].x, -70);
}

TEST(OverlayLines, HalfPixelRuleOfNearStrings) {
    CFixedDrawer drawer;
    drawer.Init(STagTextFormat{}, SOverlayMetrics{}, CornerLayout(0));
    std::string fits = "abcde";  // 50 wide
    EXPECT_EQ(drawer.Fit(fits, 50.5f), 50.5f);
    EXPECT_EQ(fits, "abcde");
    std::string cut = "abcde";
    drawer.Fit(cut, 50.0f);
    EXPECT_NE(cut, "abcde") << "an extent equal to the maximum is shortened";
}

TEST(OverlayLines, BreaksInsideATagTextBecomeBlanksAndPlacingDrawsAtTheBaseline) {
    auto tags = Tags({Text("a\r\nb\nc")});
    SLaidOut out = Lay(tags, 0);
    EXPECT_EQ(Texts(out.block)[0][0], "a b c");
    CFixedDrawer::drawn.clear();
    CFixedGraphics graphics;
    PlaceLineStrings(out.lines, graphics, out.block, 100, 50);
    ASSERT_EQ(CFixedDrawer::drawn.size(), 1u);
    EXPECT_EQ(CFixedDrawer::drawn[0].x, 100);
    EXPECT_EQ(CFixedDrawer::drawn[0].y, 50) << "the top of the first line at the anchor";
}

// --- the per-tile layout ---

class TileLayoutTest : public ::testing::Test {
protected:
    void SetUp() override {
        set.LoadDefaults();
        // Each corner of the Default row: one short text naming it.
        const char* names[4] = {"TL", "TR", "BL", "BR"};
        for (int s = 0; s < 4; ++s)
            set.GetTemplate(0, s)->ParseLegacyText(std::string("0 100 2 2 ") + names[s] + (s == 3 ? "3 4 " : ""));
    }
    // The corner template drawn at each screen corner, found by its text.
    std::array<std::string, 4> Screen(CTileTextLayout& layout, int orientation) {
        CFixedDrawer::drawn.clear();
        layout.Draw(STagTextContext{}, graphics, rect, orientation, SOverlayMetrics{}, 0, 1);
        std::array<std::string, 4> at;
        for (const auto& d : CFixedDrawer::drawn) {
            if (d.text.size() != 2) continue;
            const int corner = (d.x > 500 ? 1 : 0) + (d.y > 300 ? 2 : 0);
            at[static_cast<size_t>(corner)] = d.text;
        }
        return at;
    }
    CTagTextCreatorSet set;
    CFixedGraphics graphics;
    const STextRectangle rect{10, 10, 990, 10, 10, 590};
};

TEST_F(TileLayoutTest, CornersFollowTheEightOrientations) {
    const char* expected[8][4] = {
        {"TL", "TR", "BL", "BR"}, {"BL", "TL", "BR", "TR"}, {"BR", "BL", "TR", "TL"}, {"TR", "BR", "TL", "BL"},
        {"TR", "TL", "BR", "BL"}, {"BR", "TR", "BL", "TL"}, {"BL", "BR", "TL", "TR"}, {"TL", "BL", "TR", "BR"},
    };
    auto layout = CTileTextLayout::Create(set, 0);
    ASSERT_NE(layout, nullptr);
    for (int o = 0; o < 8; ++o) {
        SCOPED_TRACE(o);
        const auto at = Screen(*layout, o);
        for (int c = 0; c < 4; ++c) EXPECT_EQ(at[static_cast<size_t>(c)], expected[o][c]) << "screen corner " << c;
    }
}

TEST_F(TileLayoutTest, LimitsComeFromTheOnScreenNeighboursOnEveryTurn) {
    auto layout = CTileTextLayout::Create(set, 0);
    for (int o = 0; o < 8; ++o) {
        SCOPED_TRACE(o);
        Screen(*layout, o);
        for (int t = 0; t < 4; ++t) {
            EXPECT_EQ(layout->Slot(t).widthLimit, 485) << "half the width less the margin, never negative";
            EXPECT_EQ(layout->Slot(t).heightLimit, 285);
        }
    }
    // Without a Top-Right text the Top-Left line is not limited in width.
    set.GetTemplate(0, 1)->ParseLegacyText("0 100 ");
    Screen(*layout, 0);
    EXPECT_EQ(layout->Slot(0).widthLimit, -1);
    EXPECT_EQ(layout->Slot(0).heightLimit, 285);
}

TEST_F(TileLayoutTest, LaysOutOnlyWhatChanged) {
    auto layout = CTileTextLayout::Create(set, 0);
    Screen(*layout, 0);
    EXPECT_EQ(layout->LayoutCount(), 4);
    Screen(*layout, 0);
    EXPECT_EQ(layout->LayoutCount(), 4) << "unchanged inputs lay out nothing";
    // Only the Bottom-Right template shows the window.
    EXPECT_TRUE(layout->InvalidateLine(kDependencyWindow));
    Screen(*layout, 0);
    EXPECT_EQ(layout->LayoutCount(), 5);
    EXPECT_FALSE(layout->InvalidateLine(kDependencyZoom)) << "no corner shows the zoom";
    // The zoom only in the Study Header: invalidated, but not drawn here.
    set.GetTemplate(0, 4)->ParseLegacyText("0 80 7 ");
    EXPECT_FALSE(layout->InvalidateLine(kDependencyZoom));
    // Identity and the font size lay every corner out again.
    CFixedDrawer::drawn.clear();
    layout->Draw(STagTextContext{}, graphics, rect, 0, SOverlayMetrics{}, 0, 0);
    EXPECT_EQ(layout->LayoutCount(), 9);
    SOverlayMetrics larger;
    larger.fontSize = 26;
    layout->Draw(STagTextContext{}, graphics, rect, 0, larger, 0, 0);
    EXPECT_EQ(layout->LayoutCount(), 13);
    // A template edited gets a new generation: its slot alone is laid out.
    set.GetTemplate(0, 2)->ParseLegacyText("0 100 2 2 bl");
    layout->Draw(STagTextContext{}, graphics, rect, 0, larger, 0, 0);
    EXPECT_EQ(layout->LayoutCount(), 14);
    // Rows without a template make no layout.
    EXPECT_EQ(CTileTextLayout::Create(set, 55), nullptr);
}

TEST_F(TileLayoutTest, ATemplateThatStopsInheritingShowsItsOwnLines) {
    auto layout = CTileTextLayout::Create(set, 5);
    ASSERT_TRUE(set.GetTemplate(5, 0)->Inherits());
    EXPECT_EQ(Screen(*layout, 0)[0], "TL");
    // Its own list built once: its first generation must not pass for the parent's.
    set.GetTemplate(5, 0)->ParseLegacyText("0 100 2 2 xy");
    EXPECT_EQ(Screen(*layout, 0)[0], "xy");
}

}  // namespace

// The places a line repaint needs: the lines of the drawn corners that show
// the value, each where the last draw put it, also when a height limit left
// a bottom block's first lines out.
TEST_F(TileLayoutTest, DrawnLineRectsAreTheLinesThatShowTheValue) {
    // Bottom-left: "aa", the window, "cc"; bottom-right: "BR", the window.
    set.GetTemplate(0, 2)->ParseLegacyText("0 100 2 2 aa3 4 3 2 2 cc");
    struct SCase {
        const char* name;
        STextRectangle rect;
        size_t bottomLeftLines;
        size_t windowLineOfBottomLeft;
    };
    const SCase cases[] = {
        {"every line fits", STextRectangle{10, 10, 990, 10, 10, 590}, 3, 1},
        {"the height limit leaves the first line out", STextRectangle{10, 10, 990, 10, 10, 80}, 2, 0},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto layout = CTileTextLayout::Create(set, 0);
        ASSERT_NE(layout, nullptr);
        layout->Draw(STagTextContext{}, graphics, c.rect, 0, SOverlayMetrics{}, 0, 1);
        const SDrawingBlock& bottomLeft = layout->Slot(2).block;
        const SDrawingBlock& bottomRight = layout->Slot(3).block;
        ASSERT_EQ(bottomLeft.lines.size(), c.bottomLeftLines);
        ASSERT_EQ(bottomRight.lines.size(), 2u);
        const std::vector<std::array<double, 4>> rects = layout->GetDrawnLineRects(kDependencyWindow);
        ASSERT_EQ(rects.size(), 2u) << "one line in each of the two corners";
        auto at = [](const SDrawingBlock& block, size_t line) {
            const double* r = block.lines[line].rect;
            return std::array<double, 4>{block.anchorX + r[0], block.anchorY + r[1], r[2], r[3]};
        };
        EXPECT_EQ(rects[0], at(bottomLeft, c.windowLineOfBottomLeft));
        EXPECT_EQ(rects[1], at(bottomRight, 1));
        EXPECT_GT(rects[0][1], c.rect[5] - 40) << "near the bottom edge";
        EXPECT_TRUE(layout->GetDrawnLineRects(kDependencyZoom).empty()) << "no corner shows the zoom";
    }
}

// Which template's block each screen corner reports for the texts' extents
// (the stack ruler keeps clear of them), for the eight orientations.
TEST_F(TileLayoutTest, EachScreenCornerReportsTheBlockDrawnThereOnEveryTurn) {
    // Rows: orientation; columns: top-left, top-right, bottom-left, bottom-right.
    const int group[8][4] = {
        {0, 1, 2, 3}, {2, 0, 3, 1}, {3, 2, 1, 0}, {1, 3, 0, 2},
        {1, 0, 3, 2}, {3, 1, 2, 0}, {2, 3, 0, 1}, {0, 2, 1, 3},
    };
    auto layout = CTileTextLayout::Create(set, 0);
    ASSERT_NE(layout, nullptr);
    for (int o = 0; o < 8; ++o) {
        SCOPED_TRACE(o);
        Screen(*layout, o);
        for (int corner = 0; corner < 4; ++corner) {
            double top = 0, bottom = 0;
            ASSERT_TRUE(layout->GetScreenCornerBlock(corner, top, bottom));
            const SDrawingBlock& block = layout->Slot(group[o][corner]).block;
            EXPECT_EQ(top, block.anchorY + block.bounds[1]) << "screen corner " << corner;
            EXPECT_EQ(bottom, top + block.bounds[3]);
            // A top corner's block lies in the upper half, a bottom one's in the lower.
            EXPECT_EQ(top < 300, corner < 2) << "screen corner " << corner;
        }
    }
}
