// Text output and measurement through Pango, so that any script finds a
// font through fontconfig's fallback. Windows family names map to installed
// families of close metrics.

#include <pango/pangocairo.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <mutex>
#include <set>
#include <string>

#include "platform/Gdi.h"
#include "platform/GdiInternal.h"

namespace {

std::string Lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

const std::set<std::string>& InstalledFamilies() {
    static std::set<std::string> families = [] {
        std::set<std::string> out;
        PangoFontMap* map = pango_cairo_font_map_new();
        PangoFontFamily** list = nullptr;
        int n = 0;
        pango_font_map_list_families(map, &list, &n);
        for (int i = 0; i < n; ++i) out.insert(Lower(pango_font_family_get_name(list[i])));
        g_free(list);
        g_object_unref(map);
        return out;
    }();
    return families;
}

// Font options fixed for the whole program, so that metrics do not depend
// on the machine's desktop settings.
cairo_font_options_t* FontOptions() {
    static cairo_font_options_t* opts = [] {
        cairo_font_options_t* o = cairo_font_options_create();
        cairo_font_options_set_antialias(o, CAIRO_ANTIALIAS_GRAY);
        cairo_font_options_set_hint_style(o, CAIRO_HINT_STYLE_NONE);
        cairo_font_options_set_hint_metrics(o, CAIRO_HINT_METRICS_ON);
        return o;
    }();
    return opts;
}

// One Pango context per thread: Pango objects are not shared across threads.
PangoContext* ThreadContext() {
    struct SHolder {
        PangoFontMap* map = pango_cairo_font_map_new();
        PangoContext* ctx = pango_font_map_create_context(map);
        SHolder() { pango_cairo_context_set_font_options(ctx, FontOptions()); }
        ~SHolder() {
            g_object_unref(ctx);
            g_object_unref(map);
        }
    };
    thread_local SHolder holder;
    return holder.ctx;
}

std::shared_ptr<gdi::SFont> FontOf(const gdi::SDc& dc) {
    auto f = gdi::Get<gdi::SFont>(dc.font, gdi::EKind::Font);
    return f ? f : gdi::Get<gdi::SFont>(GetStockObject(DEFAULT_GUI_FONT), gdi::EKind::Font);
}

PangoFontDescription* Desc(gdi::SFont& f) {
    if (!f.desc) f.desc = gdi::FontDescriptionFor(f.lf);
    return static_cast<PangoFontDescription*>(f.desc);
}

// Removes '&' mnemonics ("&&" stays one '&').
std::string StripPrefix(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '&') {
            if (i + 1 < s.size() && s[i + 1] == '&') out += '&', ++i;
            continue;
        }
        out += s[i];
    }
    return out;
}

std::string TextArg(const char* text, int length) {
    if (!text) return {};
    size_t n = length < 0 ? std::strlen(text) : static_cast<size_t>(length);
    std::string s(text, n);
    // Pango wants valid UTF-8; bad bytes become '?'.
    const gchar* end = nullptr;
    while (!g_utf8_validate(s.c_str(), static_cast<gssize>(s.size()), &end)) s[static_cast<size_t>(end - s.c_str())] = '?';
    return s;
}

PangoLayout* MakeLayout(gdi::SFont& font, const std::string& text) {
    PangoLayout* layout = pango_layout_new(ThreadContext());
    pango_layout_set_font_description(layout, Desc(font));
    pango_layout_set_text(layout, text.c_str(), static_cast<int>(text.size()));
    if (font.lf.lfUnderline || font.lf.lfStrikeOut) {
        PangoAttrList* attrs = pango_attr_list_new();
        if (font.lf.lfUnderline) pango_attr_list_insert(attrs, pango_attr_underline_new(PANGO_UNDERLINE_SINGLE));
        if (font.lf.lfStrikeOut) pango_attr_list_insert(attrs, pango_attr_strikethrough_new(TRUE));
        pango_layout_set_attributes(layout, attrs);
        pango_attr_list_unref(attrs);
    }
    return layout;
}

SIZE LayoutSize(PangoLayout* layout) {
    PangoRectangle logical;
    pango_layout_get_pixel_extents(layout, nullptr, &logical);
    return SIZE{logical.width, logical.height};
}

void Render(const std::shared_ptr<gdi::SDc>& dc, PangoLayout* layout, int x, int y, const RECT* clip, bool opaque,
            SIZE box) {
    gdi::CDraw d(dc);
    if (!d) return;
    cairo_t* cr = d.Cr();
    if (clip) {
        cairo_rectangle(cr, clip->left, clip->top, clip->Width(), clip->Height());
        cairo_clip(cr);
    }
    if (opaque) {
        cairo_rectangle(cr, x, y, box.cx, box.cy);
        gdi::SetSourceColor(cr, dc->bk);
        cairo_fill(cr);
    }
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_GRAY);
    gdi::SetSourceColor(cr, dc->text);
    cairo_move_to(cr, x, y);
    pango_cairo_update_context(cr, pango_layout_get_context(layout));
    pango_layout_context_changed(layout);
    pango_cairo_show_layout(cr, layout);
}

}  // namespace

std::string MapFontFamily(const std::string& windowsFamily) {
    const auto& installed = InstalledFamilies();
    auto have = [&](const char* f) { return installed.count(Lower(f)) > 0; };
    std::string key = Lower(windowsFamily);
    struct SMap {
        const char* from;
        const char* to;
    };
    // Liberation fonts share the advance widths of the Windows core fonts;
    // DejaVu (a Vera derivative) is close to Verdana and is the last resort.
    static const SMap table[] = {
        {"arial", "Liberation Sans"},          {"helvetica", "Liberation Sans"},
        {"segoe ui", "Liberation Sans"},       {"microsoft sans serif", "Liberation Sans"},
        {"ms sans serif", "Liberation Sans"},  {"ms shell dlg", "Liberation Sans"},
        {"ms shell dlg 2", "Liberation Sans"}, {"tahoma", "Liberation Sans"},
        {"calibri", "Liberation Sans"},        {"verdana", "DejaVu Sans"},
        {"times new roman", "Liberation Serif"}, {"times", "Liberation Serif"},
        {"georgia", "Liberation Serif"},       {"courier new", "Liberation Mono"},
        {"courier", "Liberation Mono"},        {"consolas", "Liberation Mono"},
        {"lucida console", "Liberation Mono"},
    };
    for (const auto& m : table) {
        if (key != m.from) continue;
        if (have(m.to)) return m.to;
        if (std::strstr(m.to, "Serif")) return have("DejaVu Serif") ? "DejaVu Serif" : "serif";
        if (std::strstr(m.to, "Mono")) return have("DejaVu Sans Mono") ? "DejaVu Sans Mono" : "monospace";
        return have("DejaVu Sans") ? "DejaVu Sans" : "sans-serif";
    }
    if (!key.empty() && have(windowsFamily.c_str())) return windowsFamily;
    return have("DejaVu Sans") ? "DejaVu Sans" : "sans-serif";
}

namespace gdi {

void* FontDescriptionFor(const LOGFONT& lf) {
    PangoFontDescription* d = pango_font_description_new();
    pango_font_description_set_family(d, MapFontFamily(lf.lfFaceName).c_str());
    pango_font_description_set_weight(d, static_cast<PangoWeight>(std::clamp(lf.lfWeight == 0 ? 400 : lf.lfWeight, 100, 1000)));
    pango_font_description_set_style(d, lf.lfItalic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
    double em = lf.lfHeight < 0 ? -lf.lfHeight : lf.lfHeight == 0 ? 12 : lf.lfHeight;
    pango_font_description_set_absolute_size(d, em * PANGO_SCALE);
    if (lf.lfHeight > 0) {
        // A positive height is the cell height (ascent + descent): scale the em to fit.
        PangoFontMetrics* m = pango_context_get_metrics(ThreadContext(), d, nullptr);
        double cell = (pango_font_metrics_get_ascent(m) + pango_font_metrics_get_descent(m)) / double(PANGO_SCALE);
        pango_font_metrics_unref(m);
        if (cell > 0) pango_font_description_set_absolute_size(d, em * em / cell * PANGO_SCALE);
    }
    return d;
}

void FreeFontDescription(void* desc) {
    if (desc) pango_font_description_free(static_cast<PangoFontDescription*>(desc));
}

}  // namespace gdi

using namespace gdi;

BOOL GetTextExtentPoint32(HDC hdc, const char* text, int length, SIZE* size) {
    auto dc = GetDc(hdc);
    if (!dc || !size) return FALSE;
    auto font = FontOf(*dc);
    std::string s = TextArg(text, length);
    PangoLayout* layout = MakeLayout(*font, s);
    pango_layout_set_single_paragraph_mode(layout, TRUE);
    *size = LayoutSize(layout);
    g_object_unref(layout);
    return TRUE;
}

BOOL GetTextMetrics(HDC hdc, TEXTMETRIC* tm) {
    auto dc = GetDc(hdc);
    if (!dc || !tm) return FALSE;
    auto font = FontOf(*dc);
    PangoFontDescription* d = Desc(*font);
    PangoFontMetrics* m = pango_context_get_metrics(ThreadContext(), d, nullptr);
    int asc = PANGO_PIXELS(pango_font_metrics_get_ascent(m));
    int desc = PANGO_PIXELS(pango_font_metrics_get_descent(m));
    int em = static_cast<int>(pango_font_description_get_size(d) / PANGO_SCALE);
    *tm = TEXTMETRIC{};
    tm->tmAscent = asc;
    tm->tmDescent = desc;
    tm->tmHeight = asc + desc;
    tm->tmInternalLeading = std::max(0, asc + desc - em);
    tm->tmAveCharWidth = PANGO_PIXELS(pango_font_metrics_get_approximate_char_width(m));
    tm->tmMaxCharWidth = std::max(tm->tmAveCharWidth, PANGO_PIXELS(pango_font_metrics_get_approximate_digit_width(m)) * 2);
    tm->tmWeight = font->lf.lfWeight == 0 ? FW_NORMAL : font->lf.lfWeight;
    pango_font_metrics_unref(m);
    return TRUE;
}

int CountMissingGlyphs(HDC hdc, const char* text, int length) {
    auto dc = GetDc(hdc);
    if (!dc) return -1;
    auto font = FontOf(*dc);
    PangoLayout* layout = MakeLayout(*font, TextArg(text, length));
    int n = pango_layout_get_unknown_glyphs_count(layout);
    g_object_unref(layout);
    return n;
}

BOOL TextOut(HDC hdc, int x, int y, const char* text, int length) {
    return ExtTextOut(hdc, x, y, 0, nullptr, text, length);
}

BOOL ExtTextOut(HDC hdc, int x, int y, UINT options, const RECT* rectIn, const char* text, int length) {
    auto dc = GetDc(hdc);
    if (!dc) return FALSE;
    ClampAll(x, y);
    RECT clampedRect = rectIn ? Clamped(*rectIn) : RECT{};
    const RECT* rect = rectIn ? &clampedRect : nullptr;
    if ((options & ETO_OPAQUE) && rect) {
        CDraw d(dc);
        if (!d) return FALSE;
        cairo_rectangle(d.Cr(), rect->left, rect->top, rect->Width(), rect->Height());
        SetSourceColor(d.Cr(), dc->bk);
        cairo_fill(d.Cr());
    }
    auto font = FontOf(*dc);
    std::string s = TextArg(text, length);
    if (s.empty()) return TRUE;
    PangoLayout* layout = MakeLayout(*font, s);
    pango_layout_set_single_paragraph_mode(layout, TRUE);
    Render(dc, layout, x, y, (options & ETO_CLIPPED) ? rect : nullptr, dc->bkMode == OPAQUE && !(options & ETO_OPAQUE),
           LayoutSize(layout));
    g_object_unref(layout);
    return TRUE;
}

int DrawText(HDC hdc, const char* text, int length, RECT* rectInOut, UINT format) {
    auto dc = GetDc(hdc);
    if (!dc || !rectInOut) return 0;
    RECT clamped = Clamped(*rectInOut);
    RECT* rect = &clamped;
    struct SWriteBack {
        RECT* from;
        RECT* to;
        bool on;
        ~SWriteBack() {
            if (on) *to = *from;
        }
    } writeBack{rect, rectInOut, (format & DT_CALCRECT) != 0};
    auto font = FontOf(*dc);
    std::string s = TextArg(text, length);
    if (!(format & DT_NOPREFIX)) s = StripPrefix(s);
    PangoLayout* layout = MakeLayout(*font, s);
    // Wider than any screen means unbounded; the cap keeps Pango's units in range.
    int width = std::min(rect->Width(), 1 << 20);
    bool single = format & DT_SINGLELINE;
    if (single) pango_layout_set_single_paragraph_mode(layout, TRUE);
    if ((format & DT_WORDBREAK) && !single && width > 0) {
        pango_layout_set_width(layout, width * PANGO_SCALE);
        pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
        pango_layout_set_alignment(layout, (format & DT_CENTER)  ? PANGO_ALIGN_CENTER
                                           : (format & DT_RIGHT) ? PANGO_ALIGN_RIGHT
                                                                 : PANGO_ALIGN_LEFT);
    } else if ((format & (DT_END_ELLIPSIS | DT_WORD_ELLIPSIS | DT_PATH_ELLIPSIS)) && width > 0 &&
               !(format & DT_CALCRECT)) {
        pango_layout_set_width(layout, width * PANGO_SCALE);
        pango_layout_set_ellipsize(layout, (format & DT_PATH_ELLIPSIS) ? PANGO_ELLIPSIZE_MIDDLE : PANGO_ELLIPSIZE_END);
    }
    SIZE sz = LayoutSize(layout);
    bool wrapped = pango_layout_get_width(layout) > 0 && pango_layout_get_wrap(layout) == PANGO_WRAP_WORD_CHAR &&
                   pango_layout_get_ellipsize(layout) == PANGO_ELLIPSIZE_NONE;
    if (format & DT_CALCRECT) {
        if (!wrapped) rect->right = rect->left + sz.cx;
        rect->bottom = rect->top + sz.cy;
        g_object_unref(layout);
        return sz.cy;
    }
    int x = rect->left, y = rect->top;
    if (!wrapped && pango_layout_get_ellipsize(layout) == PANGO_ELLIPSIZE_NONE) {
        if (format & DT_CENTER)
            x = rect->left + (width - sz.cx) / 2;
        else if (format & DT_RIGHT)
            x = rect->right - sz.cx;
    } else if (pango_layout_get_ellipsize(layout) != PANGO_ELLIPSIZE_NONE) {
        PangoRectangle logical;
        pango_layout_get_pixel_extents(layout, nullptr, &logical);
        if (format & DT_CENTER)
            x = rect->left + (width - logical.width) / 2 - logical.x;
        else if (format & DT_RIGHT)
            x = rect->right - logical.width - logical.x;
    }
    if (single) {
        if (format & DT_VCENTER)
            y = rect->top + (rect->Height() - sz.cy) / 2;
        else if (format & DT_BOTTOM)
            y = rect->bottom - sz.cy;
    }
    Render(dc, layout, x, y, (format & DT_NOCLIP) ? nullptr : rect, dc->bkMode == OPAQUE, sz);
    g_object_unref(layout);
    return sz.cy;
}

// The outside libraries whose own allocations the leak checker of sanitizer
// builds is told to ignore, all in one place. Fontconfig loses a few bytes
// while it parses its configuration files, once per process. GTK, GLib,
// libsoup, the web engine and the accessibility bus (D-Bus) keep their type systems, caches and the main
// loop's sources for the life of the process by design. The speech
// decoder's grammar compiler (sphinxbase) keeps parts of every grammar it
// compiles, once per engine start. Mesa's EGL and its drivers (the volume
// plug-in's OpenGL) keep their screens and dispatch tables for the process.
// DCMTK's codec list keeps an entry for each registered codec until it is
// deregistered; a program that registered the codecs for its whole life
// leaves the entries behind once the list itself is destroyed at exit.
// OpenSSL keeps an error queue and a random generator for each thread that
// used it, freed only as that thread ends; the HTTP servers' pooled threads
// live until the process ends. Poco's HTTP buffer pool keeps its blocks for
// the process, and hands one to each stream of a thread still alive then.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n"
           "leak:DcmCodecList::registerCodec\n"
           "leak:libcrypto.so\n"
           "leak:Poco::MemoryPool::\n"
           "leak:libsphinxbase.so\n"
           "leak:libpocketsphinx.so\n"
           "leak:libgtk-3.so\n"
           "leak:libgdk-3.so\n"
           "leak:libglib-2.0.so\n"
           "leak:libgobject-2.0.so\n"
           "leak:libgio-2.0.so\n"
           "leak:libsoup-3.0.so\n"
           "leak:libwebkit2gtk-4.1.so\n"
           "leak:libjavascriptcoregtk-4.1.so\n"
           "leak:libdbus-1.so\n"
           "leak:libatk-bridge-2.0.so\n"
           "leak:libatspi.so\n"
           "leak:libEGL_mesa.so\n"
           "leak:libgallium\n"
           "leak:swrast_dri.so\n"
           "leak:libglapi.so\n"
           "leak:libLLVM\n"
           "leak:libgbm.so\n"
           "leak:libepoxy.so\n";
}
