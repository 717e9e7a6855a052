#pragma once
// CAnnGraphicOverlay: one graphic object that came with the image from
// elsewhere (a presentation state's graphic, a CAD report's outline): a
// point, a polyline, an interpolated curve, a circle or an ellipse given by
// its points, with an optional text centred beneath it. It is imported: it
// is drawn, written and read, never hit, selected or dragged. Shapes are
// drawn as DICOM defines them: a polyline is open unless its last point is
// its first (or it is filled), an interpolated curve passes smoothly through
// its points, an ellipse keeps the direction of its major axis, and every
// point given is drawn.
#include <string>
#include <string_view>
#include <vector>

#include "annotations/Annotation.h"

class CAnnGraphicOverlay final : public CAnnotation {
public:
    enum EType : int { kPoint = 0, kPolyline = 1, kInterpolated = 2, kCircle = 3, kEllipse = 4, kUnknown = 5 };
    enum EUnits : int { kPixel = 0, kDisplay = 1, kOtherUnits = 2 };
    // More points than this are refused (a line or a reader never allocates
    // beyond it).
    static constexpr int kMaxPoints = 65536;

    CAnnGraphicOverlay();
    int GetKind() const override { return kAnnGraphicOverlay; }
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
    bool IsEmpty() const override { return !FitsType(); }
    void SaveState() override {}
    void RestoreState() override {}
    bool UsesPixelSpacing() const override { return true; }
    std::string WriteLine(bool relative) override;
    // False (the object unchanged) for a line short of its fill flag, a
    // point count beyond the points given or the limit, numbers that are not
    // finite or beyond the figure's coordinate limit, or a point count the
    // type does not take.
    bool ReadLine(int version, std::string_view line, bool notify) override;

    // The type from its DICOM name (any case); 0 when the name is known.
    int SetGraphicType(std::string_view name);
    // The points from the source values: `dimensions` numbers a point, x and
    // y the first two (y 0 with one number). False when the values are too
    // few for the count or the count is beyond the limit.
    bool SetGraphicData(const std::vector<float>& values, int dimensions, int count, const std::string& text);
    // DISPLAY points become image pixels of that image size (once).
    void PlaceOverlay(SIZE imageSize);
    // The point count suits the type (1 point, at least 2 along a line, 2 for
    // a circle, 4 for an ellipse).
    bool FitsType() const;
    // The outline drawn, in image coordinates (closed shapes end where they
    // start); empty for a point.
    std::vector<std::pair<double, double>> Outline() const;
    bool IsClosed() const;

    int m_units = kPixel;
    int m_graphicType = kUnknown;
    std::vector<std::pair<float, float>> m_points;
    std::string m_graphicText;
    bool m_filled = false;
    SIZE m_imageSize{0, 0};
};
