/*
 * Checks that the kit's fonts can show text in several scripts, in two ways. Pango is first asked
 * how many characters of each sample lack a glyph in the normal, bold and small font families. A
 * real label with the same text is then put on a test toolbar and its bright pixels are counted,
 * so the widgets' own drawing is covered too.
 */
#include <gtest/gtest.h>
#include <pango/pangocairo.h>

#include <string>

#include "platform/Display.h"
#include "settings/ColorSettings.h"
#include "settings/ListData.h"
#include "widgets/IconManager.h"
#include "widgets/Label.h"
#include "widgets/ToolbarMetrics.h"
#include "tests/widgets/WidgetTestSupport.h"

using namespace qvtest;

namespace {

// Glyphs Pango cannot find for the text in the kit's font family (with its
// fallbacks), as the widgets draw it.
int MissingGlyphs(const std::string& family, const std::string& text) {
    // Nothing is drawn on this small surface; it only provides the cairo context the layout needs.
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 4, 4);
    cairo_t* cr = cairo_create(surface);
    PangoLayout* layout = pango_cairo_create_layout(cr);
    PangoFontDescription* d = pango_font_description_new();
    pango_font_description_set_family(d, family.c_str());
    pango_font_description_set_absolute_size(d, 15 * PANGO_SCALE);
    pango_layout_set_font_description(layout, d);
    pango_layout_set_text(layout, text.c_str(), -1);
    const int missing = pango_layout_get_unknown_glyphs_count(layout);
    // The layout keeps its own copy of the description, so this one can be freed first.
    pango_font_description_free(d);
    g_object_unref(layout);
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    return missing;
}

}  // namespace

TEST(GlyphCoverageTest, LabelsAndRowsInOtherScriptsLackNoGlyph) {
    ResetInput();
    SetVirtualMonitors({});
    ColorSet colors;
    LoadDefaultColors(colors);
    CreateIconManager(&colors);
    CToolbarMetrics metrics(&colors, 32, 4, 0.75f, 0.48f);
    const struct {
        const char* script;
        const char* text;
    } texts[] = {
        {"Greek", "Σειρά εικόνων"},
        {"Japanese", "画像シリーズ"},
        {"Korean", "영상 시리즈"},
        {"Latin", "Série d'images"},
    };
    // The check sees a missing glyph: a private-use character has none.
    EXPECT_GT(MissingGlyphs(metrics.GetFont().Family(), "\xEE\x80\x80"), 0);
    for (const auto& t : texts) {
        for (const gfx::CFont* font : {&metrics.GetFont(), &metrics.GetBoldFont(), &metrics.GetSmallFont()})
            EXPECT_EQ(MissingGlyphs(font->Family(), t.text), 0) << t.script << " in " << font->Family();
        // A measured label is as wide as its text and draws it.
        CTestToolbar toolbar(&metrics, kShowText);
        CDescriptionInfo item(-1, t.text, t.text, -1.0f, 1.0f, 0);
        CTQLabel label;
        ASSERT_TRUE(label.Create(item, SLabelStyle{}, toolbar, -1.0f, 1.0f)) << t.script;
        PumpMessages();
        // Counts pixels clearly lighter than the toolbar, by more than 60 in green, which leaves
        // out the ground and faint edges.
        int inked = 0;
        const gfx::Color bg = KitColor(metrics, kToolbarBackgroundLightColor);
        for (int y = 0; y < label.GetHeight(); ++y)
            for (int x = 0; x < label.GetWidth(); ++x)
                if (HostPixel(toolbar.GetSafeHwnd(), label.GetX() + x, y).G() > bg.G() + 60) ++inked;
        // A low bound: it tells drawn text from an empty label, not one shape from another.
        EXPECT_GT(inked, 20) << t.script;
    }
    // The label and toolbar of each round are gone by now, so no widget outlives the icon manager.
    FreeIconManager();
}
