/*
 * Writes, reads and paints one bit plane that lies over the image. ReadLine fills the sizes,
 * origin, type, description and packed bits. Draw builds a temporary CDcvOverlay from them at each
 * call, hands it to DrawOverlayPlane with the displayed area and releases it.
 */
#include "annotations/AnnBitmapOverlay.h"

#include <algorithm>
#include <cstdio>

#include "annotations/AnnotationSet.h"
#include "annotations/FigureText.h"
#include "annotations/OverlayPlanes.h"
#include "dicom/DcvOverlay.h"
#include "settings/TextHelpers.h"

CAnnBitmapOverlay::CAnnBitmapOverlay() {
    m_sourceFlags = 1;
    m_showValue = false;
    m_showIndex = false;
    m_showHandles = false;
}

std::string CAnnBitmapOverlay::WriteLine(bool relative) {
    const bool anySet = std::any_of(m_bits.begin(), m_bits.end(), [](uint8_t b) { return b != 0; });
    if (!anySet) return {};
    std::string line = WriteText("bitmap_overlay_ex ", relative);
    char numbers[128];
    std::snprintf(numbers, sizeof numbers, "%d %d %d %d %d %c %d ", m_group, m_rows, m_columns, m_originRow,
                  m_originColumn, m_type, static_cast<int>(m_bits.size()));
    line += numbers;
    // ReadLine needs a token between the length and the bits, so an empty description is written
    // as a word.
    line += UrlEncode(m_description.empty() ? std::string("NONE") : m_description);
    line += " ";
    line += EncodeText6Bit(m_bits.data(), m_bits.size());
    line += " \n";
    return line;
}

bool CAnnBitmapOverlay::ReadLine(int version, std::string_view line, bool notify) {
    if (!ReadText(version, line)) return false;
    CLineTokens t(line);
    int32_t group = 0, rows = 0, columns = 0, originRow = 0, originColumn = 0, length = 0;
    std::string_view type, description, bits;
    if (!t.Int(group) || !t.Int(rows, CDcvOverlay::kMaxSide) || !t.Int(columns, CDcvOverlay::kMaxSide) ||
        !t.Int(originRow, kFigureCoordinateLimit) || !t.Int(originColumn, kFigureCoordinateLimit) || !t.Next(type) ||
        !t.Int(length) || !t.Next(description) || !t.Next(bits))
        return false;
    // Checked before the plane's members change, so a line refused here leaves the former sizes
    // and bits alone.
    if (rows <= 0 || columns <= 0) return false;
    m_group = group, m_rows = rows, m_columns = columns, m_originRow = originRow, m_originColumn = originColumn;
    // Graphics or ROI; anything else is taken as graphics.
    m_type = !type.empty() && (type.front() == 'R' || type.front() == 'r') ? 'R' : 'G';
    m_description = UrlDecode(description);
    // The decoded bytes, however long the line said they were.
    m_bits = DecodeText6Bit(bits);
    ApplyReadPoints(notify);
    return true;
}

void CAnnBitmapOverlay::Draw(gfx::CGraphics& g, double) {
    if (m_owner == nullptr || m_bits.empty()) return;
    // A null result means that the sizes and bits gave no plane. Otherwise the plane is held until
    // Release below, so no return may come in between.
    CDcvOverlay* plane = CDcvOverlay::FromBits(m_rows, m_columns, m_originRow, m_originColumn, m_type, m_bits);
    if (plane == nullptr) return;
    const POINT at = m_owner->GetDisplayOrigin();
    const SIZE shown = m_owner->GetDisplaySize();
    const RECT display{at.x, at.y, at.x + shown.cx, at.y + shown.cy};
    // The part of the displayed image right and below the view's origin,
    // no larger than a picture is drawn (the mask takes a byte a pixel).
    constexpr int32_t kMaxPaint = 8192;
    const RECT paint{std::max(display.left, 0), std::max(display.top, 0),
                     std::clamp(display.right, 0, kMaxPaint), std::clamp(display.bottom, 0, kMaxPaint)};
    // An image wholly left of or above the view gives an empty area and is skipped; one shown from
    // -200 to 9000 is painted from 0 to 8192. The colour index comes from the group: 0x6000 gives
    // 0, 0x6002 gives 1.
    if (paint.right > paint.left && paint.bottom > paint.top)
        DrawOverlayPlane(g, *plane, OverlayPlaneColour(*plane, (m_group >> 1) & 15), display, paint,
                         SIZE{paint.right, paint.bottom}, m_owner->GetOrientation(), false, m_owner->GetImageSize());
    plane->Release();
}
