#pragma once
// CAnnBitmapOverlay: one overlay bit plane that a presentation state carried
// in its private records ("bitmap_overlay_ex "), blended over the displayed
// image as the image's own overlay planes are. Imported: drawn, written and
// read, never hit, selected or dragged. A plane without set bits writes no
// line.
#include <string>
#include <string_view>
#include <vector>

#include "annotations/Annotation.h"

class CAnnBitmapOverlay final : public CAnnotation {
public:
    CAnnBitmapOverlay();
    int GetKind() const override { return kAnnBitmapOverlay; }
    void Draw(gfx::CGraphics& g, double scale) override;
    POINT GetPoint1() const override { return m_p1; }
    void SetPoint1(POINT) override {}
    POINT GetPoint2(int) const override { return m_p2; }
    void SetPoint2(POINT) override {}
    void UpdateMeasurement() override {}
    RECT GetBounds() const override { return RECT{0, 0, 0, 0}; }
    void BeginDrag(int) override {}
    int HitTestPart(POINT, bool, bool) override { return 0; }
    void DragTo(POINT, int, RECT&) override {}
    int FinishCreation() override { return 0; }
    bool IsEmpty() const override { return false; }
    void SaveState() override {}
    void RestoreState() override {}
    std::string WriteLine(bool relative) override;
    // False for a line short of a token, or sizes beyond a plane's.
    bool ReadLine(int version, std::string_view line, bool notify) override;

    int m_group = 0x6000, m_rows = 0, m_columns = 0, m_originRow = 1, m_originColumn = 1;
    char m_type = 'G';
    std::string m_description;
    std::vector<uint8_t> m_bits;
};
