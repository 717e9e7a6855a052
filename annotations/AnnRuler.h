#pragma once
// The length measurement: a segment between two image points with end bars,
// optional tick marks, an index badge and a value label ("23.4 mm") that the
// user can drag anywhere; a dashed leader joins a label moved away from the
// segment. In edge mode it is the scale ruler along a side of the view.
// CAnnCalib is the calibration ruler: its value is the length the user
// typed, from which the tile derives the image's calibrated spacing.
#include <string>
#include <string_view>

#include "annotations/Annotation.h"
#include "annotations/FigureText.h"

class CAnnRuler : public CAnnotation {
public:
    // Parts of the ruler's own grips.
    static constexpr int kPartFirst = 4, kPartSecond = 5;

    CAnnRuler();
    int GetKind() const override { return kAnnRuler; }
    void Draw(gfx::CGraphics& g, double scale) override;
    POINT GetPoint1() const override;
    void SetPoint1(POINT p) override;
    POINT GetPoint2(int which) const override { return GetLabelAnchor(which != 0); }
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
    std::string WriteLine(bool relative) override { return WriteRulerLine(relative, "ruler_x "); }
    bool ReadLine(int version, std::string_view line, bool notify) override;
    bool UsesPixelSpacing() const override { return true; }
    int GetTicksMenuTextId() const override { return 42231; }

    std::string WriteRulerLine(bool relative, const char* keyword);
    POINT GetLabelAnchor(bool raw) const;
    POINT GetSecondPoint() const { return m_secondPoint; }
    void SetSecondPoint(POINT p) { m_secondPoint = p; }
    bool GetShowTicks() const override { return m_showTicks; }
    void SetShowTicks(bool on) override { m_showTicks = on; }
    bool GetKeepLabelClear() const { return m_keepLabelClear; }
    // Edge mode: the screen side (1 left, 2 top, 4 right, 8 bottom) the
    // ruler runs along, whatever the display orientation; the view's size.
    void SetEdge(int side, SIZE view) { m_tickNumberSide = side, m_viewSize = view; }
    // The tick step in measured units for a measured length per minimum
    // tick spacing, and every how many ticks one is major.
    static double TickStep(double perSpacing, int& majorEvery);

protected:
    // The head of the family's lines: prefix, second point and value text.
    std::string WriteSegmentLine(bool relative, const char* keyword);
    bool ReadSegmentLine(int version, std::string_view line, CLineTokens& tokens, std::string& valueText);
    RECT GetValueHitRect() const override;
    RECT GetSegmentBounds() const;
    void DrawRuler(gfx::CGraphics& g, double scale, bool ticks, bool scaledMargin);

    POINT m_secondPoint{};
    POINT m_savedSecondPoint{};
    bool m_showTicks = false;
    POINT m_boundsMargin{};
    int m_tickNumberSide = 0;
    SIZE m_viewSize{};
    float m_labelParam = 21.0f;
    float m_labelOffset = 0.0f;
    float m_labelMargin = 10.0f;
    SIZE m_labelExtent{};
    bool m_keepLabelClear = true;
    POINT m_savedShownLabelPoint{};
    POINT m_badgeOffset{};
    POINT m_savedBadgePoint{};
    POINT m_savedRawLabel{};
    // The label point as last placed, while the segment it was placed
    // against stands unchanged (so that it reads back exactly).
    POINT m_rawLabel{};
    POINT m_rawLabelA{}, m_rawLabelB{};
    bool m_hasRawLabel = false;
};

class CAnnCalib final : public CAnnRuler {
public:
    CAnnCalib();
    int GetKind() const override { return kAnnCalibration; }
    void Draw(gfx::CGraphics& g, double scale) override;
    void UpdateMeasurement() override {}
    int FinishCreation() override;
    std::string WriteLine(bool relative) override;
    bool ReadLine(int version, std::string_view line, bool notify) override;
    bool IsCalibration() const override { return true; }
    int GetTicksMenuTextId() const override { return 0; }
    int GetEditMenuTextId() const override { return 42233; }
    bool Edit() override;
    bool GetShowTicks() const override { return false; }
    bool IsCalibrated() const { return m_calibrated; }
    // The entered length: a positive value calibrates, else "? mm".
    void SetValueText(const std::string& text);
    // Runs the value dialog of the host from the proposed length.
    bool EditValue();
    // Drawn on a view, the ruler waits for its value dialog, which runs
    // once the mouse handling is over.
    bool IsAwaitingValue() const { return m_awaitingValue; }
    void SetAwaitingValue(bool on) { m_awaitingValue = on; }

private:
    // The length the ruler measures with the image's spacing, proposed in
    // the dialog.
    void ProposeValue();

    bool m_calibrated = false;
    bool m_awaitingValue = false;
};
