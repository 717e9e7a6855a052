#pragma once
// An arrow that points at a spot of the image (the tip, the origin) from a
// tail, with an open arrowhead that grows with the image and the user's text
// beyond the tail. A single click places a whole arrow: its direction and
// length come from codes (which the older compact lines still carry).
#include <string>
#include <string_view>
#include <utility>

#include "annotations/Annotation.h"

class CAnnPointer final : public CAnnotation {
public:
    static constexpr int kPartTail = 20;

    int GetKind() const override { return kAnnPointer; }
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
    int GetEditMenuTextId() const override { return 42232; }
    // The text beyond the tail, in the annotation text editor.
    bool Edit() override;
    bool TakeEditRequest() override { return std::exchange(m_editRequested, false); }
    std::string WriteLine(bool relative) override;
    bool ReadLine(int version, std::string_view line, bool notify) override;

    // The tail from a direction code (0 down, then clockwise in eighths on
    // the image) and a size code (lengths 12 to 80 pixels).
    void ApplyDirectionCode(int direction, int size);
    // The codes a new arrow takes on a view of this orientation and image.
    static void DefaultCodes(int orientation, SIZE image, int& direction, int& size);
    void UpdateArrowHead();
    POINT GetTail() const { return m_tail; }
    void SetTail(POINT p) { m_tail = p; }
    POINT GetWingA() const { return m_wingA; }
    POINT GetWingB() const { return m_wingB; }
    void SetText(const std::string& text) { m_valueText = text; }

private:
    // Into the arrow's frame (the tail straight below the tip) and back.
    POINT FrameTransform(POINT p, bool toFrame) const;
    POINT ScreenOffsetBase(POINT screenOffset, bool fromTail) const;

    bool m_editRequested = false;
    POINT m_tail{};
    POINT m_savedTail{};
    POINT m_wingA{}, m_wingB{};
    POINT m_savedP1{}, m_savedP2{};
};
