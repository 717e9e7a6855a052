/*
 * Samples a decoded bitmap resource at the wanted size and swaps one colour on the way. CT3Bitmap2
 * keeps the id and size so that Rebuild can make both scales again, which ends references obtained
 * earlier from Normal and Double.
 */
#include "app/shell/T3Bitmap.h"

#include "platform/SysColors.h"
#include "widgets/PngResourceCache.h"

std::unique_ptr<gfx::CBitmap> RecolourAndScale(const gfx::CBitmap& source, COLORREF from, COLORREF to, int width,
                                               int height) {
    if (width <= 0 || height <= 0 || source.Width() <= 0 || source.Height() <= 0) return nullptr;
    auto out = std::make_unique<gfx::CBitmap>(width, height);
    const gfx::Color replacement = gfx::Color::FromCOLORREF(to);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // Integer division keeps the index inside the source: from 32 columns to 16, x = 15
            // reads column 30.
            gfx::Color c = source.GetPixel(x * source.Width() / width, y * source.Height() / height);
            // Partly transparent pixels keep their colour, even when it equals the ground.
            if (c.A() == 255 && RGB(c.R(), c.G(), c.B()) == from) c = replacement;
            out->SetPixel(x, y, c);
        }
    return out;
}

CT3Bitmap::CT3Bitmap(uint32_t resourceId, int width, int height) {
    const gfx::CBitmap* source = LoadPngResource(resourceId);
    if (!source) return;
    m_face = RecolourAndScale(*source, kBitmapGround, GetSysColor(COLOR_BTNFACE), width, height);
    m_white = RecolourAndScale(*source, kBitmapGround, RGB(255, 255, 255), width, height);
}

CT3Bitmap2::CT3Bitmap2(uint32_t resourceId, int size) : m_id(resourceId), m_size(size) { Rebuild(); }

void CT3Bitmap2::Rebuild() {
    m_normal = std::make_unique<CT3Bitmap>(m_id, m_size, m_size);
    m_double = std::make_unique<CT3Bitmap>(m_id, 2 * m_size, 2 * m_size);
}
