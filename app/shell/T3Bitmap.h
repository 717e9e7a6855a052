#pragma once
// Tool bitmaps in the old button style: a bitmap resource whose light grey
// (192, 192, 192) is the button ground. CT3Bitmap holds it recoloured twice,
// the ground as the system's button-face colour and as white, scaled to one
// size; CT3Bitmap2 holds it at its size and at twice its size.

#include <cstdint>
#include <memory>

#include "platform/Graphics.h"

constexpr COLORREF kBitmapGround = RGB(192, 192, 192);

class CT3Bitmap {
public:
    // Null bitmaps when the resource is missing or not decodable.
    CT3Bitmap(uint32_t resourceId, int width, int height);
    const gfx::CBitmap* OnButtonFace() const { return m_face.get(); }
    const gfx::CBitmap* OnWhite() const { return m_white.get(); }

private:
    std::unique_ptr<gfx::CBitmap> m_face, m_white;
};

class CT3Bitmap2 {
public:
    CT3Bitmap2(uint32_t resourceId, int size);
    // Builds both again (after a system colour change).
    void Rebuild();
    uint32_t ResourceId() const { return m_id; }
    int Size() const { return m_size; }
    const CT3Bitmap& Normal() const { return *m_normal; }
    const CT3Bitmap& Double() const { return *m_double; }

private:
    uint32_t m_id;
    int m_size;
    std::unique_ptr<CT3Bitmap> m_normal, m_double;
};

// The bitmap with every pixel of colour `from` replaced by `to`, scaled
// (nearest pixel, so the glyph stays crisp) to width × height.
std::unique_ptr<gfx::CBitmap> RecolourAndScale(const gfx::CBitmap& source, COLORREF from, COLORREF to, int width,
                                               int height);
