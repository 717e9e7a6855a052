/*
 * Builds the four direction letters of a displayed image in three steps: the texts are made, then
 * placed, then drawn. Array order ties the steps together: entries 0 and 1 are the row text and
 * its inversion, entries 2 and 3 the column pair. Placement and marking go by that index, so the
 * order must survive from one step to the next.
 */
#include "annotations/OrientationLabels.h"

#include <algorithm>

#include "annotations/Annotation.h"
#include "dicom/OrientationLetters.h"

std::array<std::string, 4> OrientationTexts(const std::string& row, const std::string& column,
                                            const std::function<std::string(const std::string&)>& laterality) {
    std::array<std::string, 4> texts = {row, InvertOrientationLetters(row), column, InvertOrientationLetters(column)};
    if (!laterality) return texts;
    std::array<std::string, 4> sided;
    // One result that is empty or starts with another character is enough to use the rewritten
    // set; the sets are never mixed.
    bool allBlank = true;
    for (size_t i = 0; i < 4; ++i) {
        sided[i] = laterality(texts[i]);
        allBlank = allBlank && !sided[i].empty() && sided[i].front() == ' ';
    }
    return allBlank ? texts : sided;
}

std::array<SOrientationText, 4> LayOutOrientationLetters(const std::array<std::string, 4>& texts, int orientation,
                                                         const RECT& rect, SIZE size, double scale,
                                                         int autoOrientation) {
    const int m = static_cast<int>(scale * 10 + 0.5);
    // In a narrow rectangle opposite letters still stay 2m apart. With m = 10 and a rectangle from
    // 0 to 30, the centre is 15 and the letters go to x = 25 and x = 5.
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
    // std::clamp needs its lower bound not above its upper one, which extent > 2m ensures: m = 10
    // and extent 21 leave just 10. Smaller views use their middle.
    auto keep = [m](int v, int extent) { return extent > 2 * m ? std::clamp(v, m, extent - m - 1) : extent / 2; };
    std::array<SOrientationText, 4> out;
    for (int i = 0; i < 4; ++i) {
        // Code 1, a clockwise quarter turn, sends the row text to place 2 (bottom) and the column
        // text to place 1 (left).
        const POINT p = places[kPlace[code][i]];
        const bool rowText = i < 2;
        // A half turn reverses both axes, code 4 just the row pair and code 6 just the column
        // pair.
        const bool marked = autoOrientation == 2 || (autoOrientation == 4 && rowText) || (autoOrientation == 6 && !rowText);
        out[static_cast<size_t>(i)] = {texts[static_cast<size_t>(i)], POINT{keep(p.x, size.cx), keep(p.y, size.cy)},
                                       marked};
    }
    return out;
}

void DrawOrientationLetters(gfx::CGraphics& g, const std::array<SOrientationText, 4>& texts, double scale,
                            COLORREF colour, COLORREF marked, int fontSize) {
    const gfx::CFont font = MakeAnnotationFont(400, scale, fontSize);
    // The box of a marked text: one cell ("M" and a pixel) per letter.
    gfx::StringFormat single;
    single.noWrap = true;
    const gfx::RectF cell = g.MeasureString("M", font, gfx::RectF{}, single);
    for (const SOrientationText& t : texts) {
        // The empty test must come first, as front() is undefined on an empty string.
        if (t.text.empty() || t.text.front() == ' ') continue;
        const COLORREF c = t.marked ? marked : colour;
        const gfx::Color shadow = gfx::Color::FromCOLORREF(ShadowColorOf(c)), main = gfx::Color::FromCOLORREF(c);
        const auto x = static_cast<float>(t.at.x), y = static_cast<float>(t.at.y);
        const float w = (cell.Width + 1) * static_cast<float>(t.text.size()), h = cell.Height;
        const gfx::RectF box{x - w / 2, y - h / 2, w, h};
        // The shadow goes down first, one pixel right and below, so that the main colour covers it
        // where they overlap.
        g.DrawStringCentred(t.text, font, {x + 1, y + 1}, shadow);
        if (t.marked) g.DrawRoundedRectangle(shadow, 1.0f, box, 2.0f);
        g.DrawStringCentred(t.text, font, {x, y}, main);
        if (t.marked) g.DrawRoundedRectangle(main, 1.0f, gfx::RectF{box.X - 1, box.Y - 1, box.Width, box.Height}, 2.0f);
    }
}
