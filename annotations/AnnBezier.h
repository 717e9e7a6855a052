#pragma once
// CAnnBezierLine: one cubic Bezier segment drawn over the image, given by its
// four control points in image pixels (start, two controls, end). The
// mammography skin line is a group of them. It is made by the viewer, never
// by the mouse: it is drawn, not hit, dragged or written.
#include <array>
#include <string>
#include <string_view>
#include <utility>

#include "annotations/Annotation.h"

class CAnnBezierLine final : public CAnnotation {
public:
    CAnnBezierLine();
    int GetKind() const override { return kAnnBezier; }
    void Draw(gfx::CGraphics& g, double scale) override;
    POINT GetPoint1() const override { return m_origin; }
    void SetPoint1(POINT) override {}
    POINT GetPoint2(int) const override { return m_origin; }
    void SetPoint2(POINT) override {}
    void UpdateMeasurement() override {}
    RECT GetBounds() const override;
    void BeginDrag(int) override {}
    int HitTestPart(POINT, bool, bool) override { return 0; }
    void DragTo(POINT, int, RECT&) override {}
    int FinishCreation() override { return 0; }
    bool IsEmpty() const override { return !m_valid; }
    void SaveState() override {}
    void RestoreState() override {}
    std::string WriteLine(bool) override { return {}; }
    bool ReadLine(int, std::string_view, bool) override { return false; }

    // False (the line unchanged) unless every coordinate is finite and
    // within the figure's coordinate limit.
    bool SetControlPoints(const std::array<std::pair<double, double>, 4>& points);
    const std::array<std::pair<double, double>, 4>& ControlPoints() const { return m_points; }
    // The curve as drawn, in image pixels: kSteps + 1 points from start to end.
    static constexpr int kSteps = 24;
    std::array<std::pair<double, double>, kSteps + 1> Samples() const;

private:
    std::array<std::pair<double, double>, 4> m_points{};
    bool m_valid = false;
};
