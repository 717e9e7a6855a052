#pragma once
// The ellipse measurements: CAnnOval is a centre (the origin), two radii
// along its own axes and a rotation, with grips at the two radii and the
// corner (Shift on the corner rotates). CAnnArea shows its area, CAnnLight
// the statistics of the modality values inside (Hounsfield units on CT):
// mean, deviation, minimum, maximum and the area.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "annotations/Annotation.h"
#include "annotations/FigureText.h"
#include "dicom/RegionMask.h"

class CAnnOval : public CAnnotation {
public:
    static constexpr int kPartRadiusX = 9, kPartCorner = 10, kPartRadiusY = 11, kPartRotate = 34;

    int GetKind() const override { return 0; }
    void Draw(gfx::CGraphics& g, double scale) override;
    POINT GetPoint1() const override;
    void SetPoint1(POINT p) override;
    POINT GetPoint2(int which) const override;
    void SetPoint2(POINT p) override;
    void UpdateMeasurement() override {}
    RECT GetBounds() const override;
    void BeginDrag(int part) override;
    int HitTestPart(POINT screen, bool select, bool create) override;
    void DragTo(POINT screen, int part, RECT& dirty) override;
    int FinishCreation() override;
    bool IsEmpty() const override { return false; }
    void SaveState() override;
    void RestoreState() override;
    std::string WriteLine(bool relative) override { return WriteOvalLine("", relative) + '\n'; }
    bool ReadLine(int version, std::string_view line, bool notify) override;
    void ExpectRotation() override { m_rotation = 360.0; }

    POINT GetRadii() const { return m_radii; }
    void SetRadii(POINT r) { m_radii = r; }
    double GetRotation() const { return m_rotation; }
    void SetRotation(double degrees);
    // A point of the oval's own frame (image pixels from the centre, along
    // its axes) in image pixels, and back.
    void LocalToImage(double lx, double ly, double& x, double& y) const;
    void ImageToLocal(double x, double y, double& lx, double& ly) const;
    // The 1-bit mask of the filled ellipse: 2R + 1 rows (R the larger
    // radius) of 32-bit padded bits, top row first; a pixel is set when its
    // centre lies inside the rotated ellipse. Empty when the row length would
    // pass 32766 pixels.
    std::vector<uint8_t> BuildMask() const;

protected:
    std::string WriteOvalLine(const char* keyword, bool relative);
    // The prefix, the radii and the value text; false when a token is missing.
    bool ReadOvalLine(int version, std::string_view& line, std::string& valueText);
    POINT AxisEnd() const;
    POINT LabelOffset() const;
    // The ellipse on the screen as a closed polygon.
    std::vector<gfx::PointF> ScreenOutline() const;
    POINT GripScreen(int part) const;
    bool ReadRotation(CLineTokens& tokens);
    // Moves the value label out along the line from the centre until it no
    // longer covers the ellipse on the screen.
    void PushLabelClear();

    POINT m_radii{};
    POINT m_savedRadii{};
    double m_rotation = 0.0;
    double m_savedRotation = 0.0;
    double m_rotationGrab = 0.0;
    POINT m_badgeOffset{};
    POINT m_labelOffset{};
    POINT m_savedBadge{}, m_savedLabel{};
};

class CAnnArea : public CAnnOval {
public:
    int GetKind() const override { return kAnnArea; }
    void UpdateMeasurement() override;
    int FinishCreation() override;
    bool IsEmpty() const override { return m_value == 0.0; }
    bool UsesPixelSpacing() const override { return true; }
    std::string WriteLine(bool relative) override;
    bool ReadLine(int version, std::string_view line, bool notify) override;
    void DragTo(POINT screen, int part, RECT& dirty) override;
    // The area text of radii in square pixels, millimetres or centimetres.
    static std::string AreaText(double rx, double ry, double sx, double sy, bool cm, double* value);
};

class CAnnLight final : public CAnnOval {
public:
    int GetKind() const override { return kAnnLight; }
    void UpdateMeasurement() override;
    int FinishCreation() override;
    bool UsesPixelSpacing() const override { return true; }
    std::string WriteLine(bool relative) override;
    bool ReadLine(int version, std::string_view line, bool notify) override;
    void DragTo(POINT screen, int part, RECT& dirty) override;
    const SRegionStatistics& GetStatistics() const { return m_statistics; }
    double GetStdDev() const { return m_statistics.deviation; }

private:
    SRegionStatistics m_statistics;
};
