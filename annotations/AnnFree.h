#pragma once
// A closed outline drawn free-hand: the points follow the mouse (at most
// 500), redundant ones are dropped on release, and the label shows the area
// of the pixels whose centres lie inside. The whole outline moves, a single
// vertex can be dragged.
#include <string>
#include <string_view>
#include <vector>

#include "annotations/Annotation.h"

class CAnnFree final : public CAnnotation {
public:
    static constexpr int kPartVertex = 21;
    // Points a drawing adds at most, and a stored line may hold.
    static constexpr int kMaxDrawnPoints = 500;
    static constexpr int kMaxStoredPoints = 65536;

    int GetKind() const override { return kAnnFree; }
    void Draw(gfx::CGraphics& g, double scale) override;
    POINT GetPoint1() const override;
    void SetPoint1(POINT p) override;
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
    bool UsesPixelSpacing() const override { return true; }

    const std::vector<POINT>& GetPoints() const { return m_points; }
    // New points; the origin goes beside the first one.
    void SetPoints(std::vector<POINT> points);
    // Drops points within one pixel of their neighbour and points on the
    // straight run between their neighbours (with dropRedundant), then
    // places the origin and the bounds.
    void Simplify(bool dropRedundant);
    // The pixels whose centres lie inside the outline (even-odd rule).
    int64_t CountInsidePixels() const;

private:
    void Recompute();
    void PlaceOrigin();
    POINT IndexBase() const;
    POINT ValueBase() const;

    std::vector<POINT> m_points;
    std::vector<POINT> m_savedPoints;
    RECT m_bounds{};
    POINT m_lastPoint{};
    int m_activeVertex = -1;
    POINT m_savedP1{}, m_savedP2{};
};
