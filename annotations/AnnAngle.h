#pragma once
// The angle between two arms that meet at a vertex (the origin): the first
// arm is drawn with one drag, the second with a click and a drag from the
// vertex (or from the first arm's end, which then becomes the vertex). The
// value "%.1f deg" sits inside the angle, joined to the vertex by a dashed
// arc; the external angle is measured against the second arm's extension.
#include <string>
#include <string_view>

#include "annotations/Annotation.h"

// The cosine of the angle between a2 - a1 and b2 - b1, the x components
// scaled by sx and the y components by sy when both are non-zero; 0 for a
// zero vector.
double CosAngleScaled(POINT a1, POINT a2, POINT b1, POINT b2, double sx, double sy);

class CAnnAngle final : public CAnnotation {
public:
    static constexpr int kPartVertex = 6, kPartArm1 = 7, kPartArm2 = 8;
    // FinishCreation's answer for a second arm drawn apart from the first:
    // the set puts a Cobb angle of the two lines in the angle's place.
    static constexpr int kBecomesCobb = 4;

    int GetKind() const override { return kAnnAngle; }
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
    bool IsEmpty() const override;
    void SaveState() override;
    void RestoreState() override;
    std::string WriteLine(bool relative) override;
    bool ReadLine(int version, std::string_view line, bool notify) override;
    // The value follows the pixel spacing (a calibration changes it).
    bool UsesPixelSpacing() const override { return true; }
    bool HasExternalAngle() const override { return true; }
    bool GetExternalAngle() const override { return m_externalAngle; }
    void SetExternalAngle(bool on) override { m_externalAngle = on; }

    // The second arm begins at p: near the first arm's end (3 pixels,
    // Manhattan) the first arm turns round and p becomes the vertex; near the
    // vertex p becomes the vertex.
    void StartSecondArm(POINT p);
    // While the second arm waits for its press it runs from the vertex to
    // the pointer; false when nothing changed (or no arm is waiting).
    bool FollowSecondArm(POINT p);
    bool IsWellFormed() const;
    int GetCreationStep() const { return m_creationStep; }
    POINT GetArm1End() const { return m_arm1End; }
    POINT GetArm2Start() const { return m_arm2Start; }
    POINT GetArm2End() const { return m_arm2End; }
    void SetArms(POINT vertex, POINT arm1End, POINT arm2End);
    // A new angle: its first arm is drawn next.
    void SetCreating() { m_creationStep = 1; }

private:
    RECT GetArmBounds() const;
    // The label's direction and distance from a point.
    void PlaceLabel(POINT p);

    POINT m_arm1End{}, m_arm2End{};
    POINT m_savedArm1End{}, m_savedArm2End{};
    float m_labelFraction = 0.5f;
    float m_labelDistance = 1.0f;
    bool m_externalAngle = false;
    int m_creationStep = 1;
    POINT m_arm2Start{};
    POINT m_savedArm2Start{};
    POINT m_extensionEnd{};
    mutable bool m_clockwise = false;
    POINT m_savedP1{}, m_savedP2{};
    POINT m_rawLabel{}, m_rawVertex{}, m_rawArm1{}, m_rawArm2{};
    bool m_rawExternal = false;
    bool m_hasRawLabel = false;
};
