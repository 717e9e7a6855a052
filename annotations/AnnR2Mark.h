#pragma once
// CAnnR2Mark: a result of a mammography CAD report shown on the image. A
// summary mark is a black box near the top of the image with the CAD
// vendor's logo (a neutral picture of our own), the algorithm version and
// the numbers of calcification and density findings; a finding mark is a
// small half-transparent glyph at the finding's centre, its text under it
// while only graphic marks are shown. Marks are imported: they are drawn,
// written and read, never hit, selected or dragged.
#include <string>
#include <string_view>

#include "annotations/Annotation.h"

class CDcvImage;

// The marker glyphs, centred on (x, y) at a nominal size and a scale (also
// the stack ruler's CAD legend).
void DrawCadTriangle(gfx::CGraphics& g, int x, int y, float size, double scale);
void DrawCadStar(gfx::CGraphics& g, int x, int y, float size, double scale);
void GetCadStarOutline(gfx::PointF out[18], float radius, int x, int y);
void DrawCadSquare(gfx::CGraphics& g, int x, int y, float size, double scale);
void DrawCadCircle(gfx::CGraphics& g, int x, int y, float size, double scale);
void DrawCadDoubleTriangle(gfx::CGraphics& g, float x, float y, float size, double scale);
void DrawCadDoubleCircle(gfx::CGraphics& g, float x, float y, float size, double scale);
// The legend glyph of a report source (1-4) for its findings of a kind (1
// calcification, 2 density), `diameter` across: the glyphs the source's
// marks draw on the image, and the outline forms for the sources that mark
// findings by outlines only.
void DrawCadLegendGlyph(gfx::CGraphics& g, int source, int kind, float x, float y, float diameter);

// The CAD display flags under which finding texts show (only graphic marks).
constexpr int kCadGraphicMarksOnly = 256;
// The classes of CAD marks, as the CAD display masks name them: the summary
// box (header), the finding glyphs (graphic) and the outlines (geometric,
// also the outlines' source flags). Every class together is the default.
constexpr int kCadHeaderClass = 0x80, kCadGraphicClass = 0x100, kCadGeometricClass = 0x200;
constexpr int kCadOutlineSource = kCadGeometricClass;
constexpr int kCadAllClasses = kCadHeaderClass | kCadGraphicClass | kCadGeometricClass;
// The class of an object of a CAD report's group; 0 for anything else.
int CadMarkClass(const CAnnotation& annotation);

class CAnnR2Mark final : public CAnnotation {
public:
    // Glyph sizes of the marks.
    static constexpr float kGlyphSize = 32.16614f, kSmallGlyphSize = 22.516298f;

    CAnnR2Mark();
    int GetKind() const override { return kAnnCadMark; }
    void Draw(gfx::CGraphics& g, double scale) override;
    POINT GetPoint1() const override { return m_p1; }
    void SetPoint1(POINT) override {}
    POINT GetPoint2(int) const override { return m_p2; }
    void SetPoint2(POINT) override {}
    void UpdateMeasurement() override {}
    // The 10 x 10 screen square round the origin (the summary's anchor).
    RECT GetBounds() const override;
    void BeginDrag(int) override {}
    int HitTestPart(POINT, bool, bool) override { return 0; }
    void DragTo(POINT, int, RECT&) override {}
    int FinishCreation() override;
    bool IsEmpty() const override { return false; }
    void SaveState() override;
    void RestoreState() override;
    std::string WriteLine(bool relative) override;
    bool ReadLine(int version, std::string_view line, bool notify) override;

    bool IsSummary() const { return m_markType >= 0 && (m_markType & 15) == 0 && m_markType <= 48; }
    // The summary box's texts (line feeds between the lines).
    std::string SummaryText() const;
    // The summary box on the screen: the box and the logo's rectangle.
    void SummaryLayout(gfx::CGraphics& g, double scale, RECT& box, RECT& logo) const;
    // The summary anchor P and the direction point Q, in image pixels, for
    // the image the mark is drawn on (null: the set's tile's).
    static void SummaryAnchor(const CDcvImage* image, SIZE imageSize, POINT& p, POINT& q);
    // The logo size of the vendor at a scale.
    static gfx::RectF LogoSize(int markType, double scale);

    int m_markType = -1;
    std::string m_versionText = "n/a";
    std::string m_extraText = "n/a";
    bool m_summaryFlagA = false, m_summaryFlagB = false;
    int m_calcCount = 0, m_densityCount = 0;
    int m_calcTally = -1, m_densityTally = -1;
    std::string m_findingText;
    // The image the mark belongs to (for the summary's place); may be null.
    const CDcvImage* m_image = nullptr;

private:
    void DrawFindingText(gfx::CGraphics& g, COLORREF colour, float factor, double scale);
    void DrawSummary(gfx::CGraphics& g, double scale);
};
