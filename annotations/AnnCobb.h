#pragma once
// The Cobb angle: the angle between two separately drawn straight lines, as
// read between two vertebral end plates. Each line stays symmetric about its
// midpoint (moved by the midpoint, turned and stretched by either end). The
// value "%.1f deg" sits between the two midpoints; the external angle draws
// its construction (line B continued, a perpendicular on each line).
#include <string>
#include <string_view>

#include "annotations/Annotation.h"

class CAnnAngle;

// The cosine of the angle between two lines, each first run from its end
// nearer the other line to its farther end (swapA, swapB tell which were
// reversed). The nearness is judged with the spacing, 1 x 1 when a spacing is
// 0, so that the drawing direction never changes the answer.
double CobbCosine(POINT a1, POINT a2, POINT b1, POINT b2, double sx, double sy, bool* swapA, bool* swapB);
// The perpendiculars of the external-angle construction, at 80 % of each
// line, as long as its last fifth, turning in opposite senses.
void CobbPerpendiculars(POINT a1, POINT a2, POINT b1, POINT b2, POINT* footA, POINT* tipA, POINT* footB, POINT* tipB);

// Which side of a box of `box` centred on `centre` a line from `from` crosses
// first: 0 inside, 1 top, 2 left, 3 bottom, 4 right; `entry` gets the point
// where it enters (unchanged for 0).
int GetBoxEntrySide(POINT from, POINT centre, SIZE box, POINT* entry);

class CAnnCOBBAngle final : public CAnnotation {
public:
    static constexpr int kPartLineA = 28, kPartLineB = 29, kPartStartA = 30, kPartStartB = 31, kPartEndA = 32,
                         kPartEndB = 33;

    int GetKind() const override { return kAnnCobbAngle; }
    void Draw(gfx::CGraphics& g, double scale) override;
    POINT GetPoint1() const override { return POINT{m_origin.x + m_rel1.x, m_origin.y + m_rel1.y}; }
    void SetPoint1(POINT p) override { m_rel1 = POINT{p.x - m_origin.x, p.y - m_origin.y}; }
    POINT GetPoint2(int which) const override;
    void SetPoint2(POINT p) override;
    void UpdateMeasurement() override;
    RECT GetBounds() const override;
    void BeginDrag(int part) override;
    int HitTestPart(POINT screen, bool select, bool create) override;
    void DragTo(POINT screen, int part, RECT& dirty) override;
    int FinishCreation() override;
    bool IsEmpty() const override { return m_value == 0.0; }
    void SaveState() override;
    void RestoreState() override;
    std::string WriteLine(bool relative) override;
    bool ReadLine(int version, std::string_view line, bool notify) override;
    // The value follows the pixel spacing (a calibration changes it).
    bool UsesPixelSpacing() const override { return true; }
    bool HasExternalAngle() const override { return true; }
    bool GetExternalAngle() const override { return m_externalAngle; }
    void SetExternalAngle(bool on) override { m_externalAngle = on; }

    // Line A from `start` through the origin; line B through its midpoint.
    void SetLine1(POINT start);
    void SetLine2(POINT start);
    void SetLineBMid(POINT mid) { m_lineBMid = mid; }
    // A new Cobb angle at p: two horizontal lines 100 pixels long on p.
    void StartAt(POINT p);
    // The Cobb form of an angle whose second arm was drawn apart from it.
    void InitFromAngle(const CAnnAngle& angle);
    POINT GetLabelAnchor() const;
    POINT GetLineAStart() const { return m_lineAStart; }
    POINT GetLineAEnd() const { return m_lineAEnd; }
    POINT GetLineBStart() const { return m_lineBStart; }
    POINT GetLineBEnd() const { return m_lineBEnd; }
    POINT GetLineBMid() const { return m_lineBMid; }
    POINT GetPerpAEnd() const { return m_perpAEnd; }
    POINT GetGuideEnd() const { return m_guideEnd; }

protected:
    RECT GetValueHitRect() const override;

private:
    RECT GetLineBounds() const;
    // The far end of the label segment: line B's midpoint, or the guide's.
    POINT LabelSegmentEnd() const;

    POINT m_lineBMid{}, m_savedLineBMid{};
    POINT m_lineAStart{}, m_lineAEnd{};
    POINT m_savedLineAStart{}, m_savedLineAEnd{};
    POINT m_lineBStart{}, m_lineBEnd{};
    POINT m_savedLineBStart{}, m_savedLineBEnd{};
    POINT m_guideStart{}, m_guideEnd{};
    float m_labelParam = 0.5f;
    float m_labelOffset = 0.1f;
    SIZE m_labelExtent{};
    bool m_keepLabelClear = true;
    bool m_externalAngle = false;
    POINT m_perpAStart{}, m_perpAEnd{};
    POINT m_perpBStart{}, m_perpBEnd{};
    POINT m_savedLabelPoint{};
    POINT m_savedBadge{};
};
