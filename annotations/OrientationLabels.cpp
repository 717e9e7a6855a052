#include "annotations/OrientationLabels.h"

#include <algorithm>

#include "annotations/Annotation.h"
#include "dicom/OrientationLetters.h"

std::array<SOrientationText, 4> LayOutOrientationLetters(const std::string& row, const std::string& column,
                                                         int orientation, const RECT& rect, SIZE size, double scale) {
    const int m = static_cast<int>(scale * 10 + 0.5);
    const POINT centre{(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2};
    // Places: 0 right, 1 left, 2 bottom, 3 top.
    const POINT places[4] = {{std::max(rect.right - m, centre.x + m), centre.y},
                             {std::min(centre.x - m, rect.left + m), centre.y},
                             {centre.x, std::max(rect.bottom - m, centre.y + m)},
                             {centre.x, std::min(centre.y - m, rect.top + m)}};
    // Where the row text, its inversion, the column text and its inversion
    // go for each display orientation code.
    static const int kPlace[8][4] = {{0, 1, 2, 3}, {2, 3, 1, 0}, {1, 0, 3, 2}, {3, 2, 0, 1},
                                     {1, 0, 2, 3}, {3, 2, 1, 0}, {0, 1, 3, 2}, {2, 3, 0, 1}};
    const int code = orientation >= 0 && orientation <= 7 ? orientation : 0;
    const std::string texts[4] = {row, InvertOrientationLetters(row), column, InvertOrientationLetters(column)};
    auto keep = [m](int v, int extent) { return extent > 2 * m ? std::clamp(v, m, extent - m - 1) : extent / 2; };
    std::array<SOrientationText, 4> out;
    for (int i = 0; i < 4; ++i) {
        const POINT p = places[kPlace[code][i]];
        out[static_cast<size_t>(i)] = {texts[i], POINT{keep(p.x, size.cx), keep(p.y, size.cy)}};
    }
    return out;
}

void DrawOrientationLetters(gfx::CGraphics& g, const std::array<SOrientationText, 4>& texts, double scale,
                            COLORREF colour, int fontSize) {
    const gfx::CFont font = MakeAnnotationFont(400, scale, fontSize);
    const gfx::Color shadow = gfx::Color::FromCOLORREF(ShadowColorOf(colour)), main = gfx::Color::FromCOLORREF(colour);
    for (const SOrientationText& t : texts) {
        if (t.text.empty() || t.text.front() == ' ') continue;
        const auto x = static_cast<float>(t.at.x), y = static_cast<float>(t.at.y);
        g.DrawStringCentred(t.text, font, {x + 1, y + 1}, shadow);
        g.DrawStringCentred(t.text, font, {x, y}, main);
    }
}
