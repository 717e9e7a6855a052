// Kit glyphs: scaling and tinting an icon at three heights through the icon
// manager, beside the same bicubic scaling done by Cairo alone (no tint, no
// cache), so the cost of the tint pass shows. And one paint of a list window
// over 100,000 rows while the wheel scrolls, beside a bare Cairo fill and
// Pango text draw of the same visible rows. And a key press in a text input
// holding 10,000 characters (edit, measure, paint) beside Pango laying out
// the same text and placing the caret in it, the least a key press costs.
#include <benchmark/benchmark.h>
#include <cairo.h>
#include <pango/pangocairo.h>

#include <string>
#include <vector>

#include "platform/Display.h"
#include "platform/WindowObject.h"
#include "settings/ListDataContainer.h"
#include "widgets/ListWnd.h"
#include "widgets/TextInputWindow.h"

#include "settings/ColorSettings.h"
#include "widgets/IconManager.h"
#include "widgets/PngResourceCache.h"
#include "widgets/TabControl.h"
#include "widgets/ToolbarMetrics.h"

namespace {

const uint32_t kGlyphs[] = {1236, 988, 1511, 973};

void BM_IconManagerScaleAndTint(benchmark::State& state) {
    ColorSet colors;
    LoadDefaultColors(colors);
    CIconManager icons(&colors);
    CToolbarMetrics metrics(&colors, 32, 4, 0.75f, 0.48f);
    const float units = static_cast<float>(state.range(0)) / 32.0f;
    for (auto _ : state) {
        for (uint32_t id : kGlyphs) {
            // Released at once: every round renders anew.
            STQIcon* icon = icons.GetIcon(id, nullptr, units, metrics, true);
            benchmark::DoNotOptimize(icon);
            if (icon) icon->Release();
        }
    }
    state.SetItemsProcessed(state.iterations() * 4);
}
BENCHMARK(BM_IconManagerScaleAndTint)->Arg(16)->Arg(32)->Arg(48);

void BM_CairoBicubicScaleOnly(benchmark::State& state) {
    const int h = static_cast<int>(state.range(0));
    for (auto _ : state) {
        for (uint32_t id : kGlyphs) {
            const gfx::CBitmap* source = LoadPngResource(id);
            gfx::CBitmap scaled(source->Width() * h / source->Height(), h);
            gfx::CGraphics g(scaled);
            g.SetInterpolationMode(gfx::InterpolationMode::HighQualityBicubic);
            g.DrawImage(*source, gfx::RectF{0, 0, static_cast<float>(scaled.Width()), static_cast<float>(h)});
            benchmark::DoNotOptimize(scaled.GetPixel(0, 0));
        }
    }
    state.SetItemsProcessed(state.iterations() * 4);
}
BENCHMARK(BM_CairoBicubicScaleOnly)->Arg(16)->Arg(32)->Arg(48);

constexpr int kListRows = 100000;
constexpr int kListWidth = 400, kListHeight = 340;  // ten rows of 34 pixels

class CHost : public CWindowObject {
public:
    CHost() {
        EnsureClass("QvBenchHost");
        CreateEx(0, "QvBenchHost", "", WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, {0, 0, kListWidth, kListHeight}, nullptr);
    }
};

void Pump() {
    MSG m;
    while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessage(&m);
}

void BM_ListWindowPaintWhileWheeling(benchmark::State& state) {
    ColorSet colors;
    LoadDefaultColors(colors);
    CreateIconManager(&colors);
    CToolbarMetrics metrics(&colors, 32, 4, 0.75f, 0.48f);
    CTQListDataContainer model(10, 11);
    for (int i = 0; i < kListRows; ++i) model.AddItem(new SSimpleStringListData("Series " + std::to_string(i)));
    {
        CHost host;
        CTQListWnd list(&metrics);
        list.Create(host.GetSafeHwnd(), gfx::Color(255, 30, 30, 30), {0, 0, kListWidth, kListHeight}, &model, 0, 0);
        Pump();
        int delta = -120;
        for (auto _ : state) {
            // One notch: the list scrolls a row and repaints at once.
            SendMessage(list.GetSafeHwnd(), WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(static_cast<int16_t>(delta))),
                        MAKEPOINTLPARAM(10, 10));
            const int top = list.RowOf(*list.Top());
            if (top == 0 || top + 10 >= kListRows) delta = -delta;
        }
        state.counters["rows"] = kListRows;
    }
    FreeIconManager();
}
BENCHMARK(BM_ListWindowPaintWhileWheeling)->Unit(benchmark::kMicrosecond);

void BM_CairoFillAndTextOfVisibleRows(benchmark::State& state) {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kListWidth, kListHeight);
    cairo_t* cr = cairo_create(surface);
    PangoLayout* layout = pango_cairo_create_layout(cr);
    PangoFontDescription* font = pango_font_description_from_string("Sans");
    pango_font_description_set_absolute_size(font, 15.0 * PANGO_SCALE);
    pango_layout_set_font_description(layout, font);
    int first = 0, step = 1;
    for (auto _ : state) {
        cairo_set_source_rgb(cr, 30 / 255.0, 30 / 255.0, 30 / 255.0);
        cairo_paint(cr);
        cairo_set_source_rgb(cr, 0.85, 0.85, 0.85);
        for (int row = 0; row < 11; ++row) {
            const std::string text = "Series " + std::to_string(first + row);
            pango_layout_set_text(layout, text.c_str(), -1);
            cairo_move_to(cr, 4, 2 + row * 34 + 8);
            pango_cairo_show_layout(cr, layout);
        }
        cairo_surface_flush(surface);
        first += step;
        if (first == 0 || first + 10 >= kListRows) step = -step;
    }
    pango_font_description_free(font);
    g_object_unref(layout);
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
}
BENCHMARK(BM_CairoFillAndTextOfVisibleRows)->Unit(benchmark::kMicrosecond);

constexpr int kTextChars = 10000;

std::string LongText() {
    std::string text;
    const char* words[] = {"window ", "level ", "Ελληνικά ", "series ", "日本語 "};
    for (int i = 0; text.size() < static_cast<size_t>(kTextChars) * 3; ++i) text += words[i % 5];
    // Exactly kTextChars characters.
    std::u32string chars = DecodeUtf8(text);
    chars.resize(kTextChars);
    return EncodeUtf8(chars);
}

// One key press each: a letter typed in the middle, then Backspace, so the
// text keeps its length; each repaints the input at once.
void BM_TextInputKeyPress(benchmark::State& state) {
    ColorSet colors;
    LoadDefaultColors(colors);
    CToolbarMetrics metrics(&colors, 32, 4, 0.75f, 0.48f);
    CHost host;
    SInputData<std::string> value(1, LongText());
    CTextInput input(&metrics);
    input.Create(&value, RECT{0, 0, 400, 28}, host.GetSafeHwnd());
    SetFocus(input.GetSafeHwnd());
    input.Model().SetCaret(kTextChars / 2);
    for (auto _ : state) {
        SendMessage(input.GetSafeHwnd(), WM_CHAR, 'x', 1);
        SendMessage(input.GetSafeHwnd(), WM_KEYDOWN, VK_BACK, 1);
    }
    if (input.Model().Text().size() != static_cast<size_t>(kTextChars)) state.SkipWithError("the text changed length");
    state.SetItemsProcessed(state.iterations() * 2);
}
BENCHMARK(BM_TextInputKeyPress)->Unit(benchmark::kMicrosecond);

// The floor: Pango lays the same text out once and places the caret.
void BM_PangoCaretPlacementOnly(benchmark::State& state) {
    const std::string text = LongText();
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 400, 28);
    cairo_t* cr = cairo_create(surface);
    PangoFontDescription* font = pango_font_description_from_string("Liberation Sans 12px");
    // The byte offset of the middle character.
    const size_t caret = EncodeUtf8(DecodeUtf8(text).substr(0, kTextChars / 2)).size();
    for (auto _ : state) {
        PangoLayout* layout = pango_cairo_create_layout(cr);
        pango_layout_set_font_description(layout, font);
        pango_layout_set_text(layout, text.c_str(), static_cast<int>(text.size()));
        PangoRectangle pos;
        pango_layout_index_to_pos(layout, static_cast<int>(caret), &pos);
        benchmark::DoNotOptimize(pos.x);
        g_object_unref(layout);
    }
    pango_font_description_free(font);
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PangoCaretPlacementOnly)->Unit(benchmark::kMicrosecond);

}  // namespace

// A strip of 60 tabs repainted after one tab's text changed: as built (the
// changed tab alone is measured), beside the same repaint with every tab's
// text measured again first, which is what the strip did at each repaint
// before it kept the measured widths.
constexpr int kStripTabs = 60;

void TabStripRepaint(benchmark::State& state, bool measureEveryTab) {
    CHost host;
    CTabControl strip;
    strip.Create({0, 0, kListWidth, 24}, host.GetSafeHwnd());
    std::vector<TabPosition> tabs;
    for (int i = 0; i < kStripTabs; ++i)
        tabs.push_back(strip.AddTab(-1, i, "Series " + std::to_string(i), nullptr, true, false));
    strip.Redraw();
    Pump();
    gfx::CBitmap scratch(8, 8);
    gfx::CFont font("Segoe UI", 24 * 0.55f);
    gfx::StringFormat format;
    format.noWrap = true;
    int round = 0;
    for (auto _ : state) {
        TabPosition changed = tabs[size_t(round % kStripTabs)];
        // Every round a new text: the mark comes and goes each pass.
        const bool marked = (round / kStripTabs) & 1;
        strip.SetTabText(changed, "Series " + std::to_string(round % kStripTabs) + (marked ? " *" : ""));
        ++round;
        if (measureEveryTab) {
            gfx::CGraphics g(scratch);
            for (TabPosition tab : tabs)
                benchmark::DoNotOptimize(g.MeasureString(tab->text, font, {0, 0, 1e6f, 23}, format).Width);
        }
        strip.Redraw();
        Pump();
    }
    state.counters["measures"] = benchmark::Counter(double(strip.TextMeasureCount()) / double(state.iterations()));
}

void BM_TabStripRepaintAfterOneTextChange(benchmark::State& state) { TabStripRepaint(state, false); }
BENCHMARK(BM_TabStripRepaintAfterOneTextChange)->Unit(benchmark::kMicrosecond);
void BM_TabStripRepaintMeasuringEveryTab(benchmark::State& state) { TabStripRepaint(state, true); }
BENCHMARK(BM_TabStripRepaintMeasuringEveryTab)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
