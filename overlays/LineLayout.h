#pragma once
// A template's tags grouped into lines of text items, laid out for one
// corner (top corners grow down from the anchor, bottom corners up; right
// corners end each line at the anchor), cut to width and height limits, and
// drawn over a dark four-way outline.
#include <memory>
#include <string>
#include <vector>

#include "overlays/OverlayTags.h"

struct ColorSet;
namespace gfx {
class CGraphics;
}

// The sizes a layout uses: the overlay font size in pixels and the unit of
// the user-interface scale (line gaps are multiples of it).
struct SOverlayMetrics {
    float fontSize = 13.0f;
    float unit = 1.0f;
    const ColorSet* colors = nullptr;  // the configurable colours; null: white
};

// One run of text with one format.
struct STextItem {
    STagTextFormat format;
    std::vector<CTagString*> tags;  // owned by the template
};

struct CLineDrawer {
    std::vector<STextItem> items;
};

struct SLineDrawers {
    int32_t generation = 0;  // new (unique) at every build from tags
    std::vector<CLineDrawer> lines;
};

class ILineLayout {
public:
    virtual void StartLine(double& x, double& y, double ascent, double descent, double width) const = 0;
    virtual void EndLine(double& y, double spacing) const = 0;
    virtual bool IsBottom() const = 0;
    virtual bool IsRight() const = 0;
    // The line's rectangle (x, y, w, h) for a pen at (x, y).
    virtual void GetLineRect(double x, double y, double ascent, double descent, double w, double rect[4]) const = 0;

protected:
    ~ILineLayout() = default;
};
// The four corner layouts: 0 top-left, 1 top-right, 2 bottom-left, 3 bottom-right.
const ILineLayout& CornerLayout(int corner);

// A string measurer and drawer bound to one font.
class ITextDrawer {
public:
    virtual ~ITextDrawer() = default;
    virtual void Init(const STagTextFormat& format, const SOverlayMetrics& metrics, const ILineLayout& layout) = 0;
    // The width of the text, shortened with "…" to fit `maximum` (< 0: no limit).
    virtual float Fit(std::string& text, float maximum) = 0;
    virtual void Draw(gfx::CGraphics* graphics, float x, float y, const std::string& text) = 0;
    virtual float GetAscent() const = 0;
    virtual float GetDescent() const = 0;
    virtual float GetLineSpacing() const = 0;
};

class ITextGraphics {
public:
    virtual gfx::CGraphics* GetNativeGraphics() = 0;
    virtual std::unique_ptr<ITextDrawer> CreateTextDrawer() = 0;
    // Whether a font family is installed.
    virtual bool KnowsFace(const std::string& face) = 0;

protected:
    ~ITextGraphics() = default;
};

struct SDrawingString {
    std::unique_ptr<ITextDrawer> drawer;
    std::string text;
    float width = 0;  // 0: not drawn
    float x = 0, y = 0;  // relative to the anchor; y is the baseline
};

struct SDrawingStringLine {
    std::vector<SDrawingString> strings;
    double rect[4] = {0, 0, -1, -1};
    float ascent = 0, descent = 0, spacing = 0;
};

struct SDrawingBlock {
    std::vector<SDrawingStringLine> lines;
    int32_t generation = -1;
    double bounds[4] = {0, 0, -1, -1};
    double gap = 0;
    double widthLimit = -1, heightLimit = -1;
    const ILineLayout* layout = nullptr;
    int32_t showIdentity = 1;
    double anchorX = 0, anchorY = 0;
};

void ClearDrawingStringLines(SDrawingBlock& block);

// Groups the tags into lines; the lines get a new generation when there were tags.
void BuildLines(SLineDrawers& lines, const std::vector<std::unique_ptr<CTagString>>& tags, const STagTextFormat& base,
                bool (*knownFace)(const std::string&));
// Lays the lines out into the block (which is cleared first).
void LayoutLines(const SLineDrawers& lines, SDrawingBlock& block, ITextGraphics& graphics,
                 const SOverlayMetrics& metrics, const ILineLayout& layout, const STagTextContext& context,
                 int32_t showIdentity, double gapFactor, double widthLimit, double heightLimit);
// Draws every laid-out string of the block at the anchor.
void PlaceLineStrings(const SLineDrawers& lines, ITextGraphics& graphics, const SDrawingBlock& block, double anchorX,
                      double anchorY);

// The text graphics over a drawing surface, measuring and drawing with Pango.
class CPangoTextGraphics final : public ITextGraphics {
public:
    explicit CPangoTextGraphics(gfx::CGraphics* graphics) : m_graphics(graphics) {}
    gfx::CGraphics* GetNativeGraphics() override { return m_graphics; }
    std::unique_ptr<ITextDrawer> CreateTextDrawer() override;
    bool KnowsFace(const std::string& face) override;

private:
    gfx::CGraphics* m_graphics;
};
// Whether fontconfig knows the family (cached per name).
bool IsOverlayFaceInstalled(const std::string& face);
