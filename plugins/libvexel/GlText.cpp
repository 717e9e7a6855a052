/*
 * Lays text out with Pango and rasterises it with Cairo straight into the pixels a caller passes
 * in. Drawing and measuring both build their layout through MakeLayout with the same family and
 * size rule, so a measured box fits what is drawn. Each call makes and frees its own surface,
 * context and layout; only the family and default size outlast it.
 */
#include "plugins/libvexel/GlText.h"

#include <cairo.h>
#include <pango/pangocairo.h>

#include <cmath>
#include <utility>

namespace vexel {

namespace {

// A layout of the text in the family at the size (pixels), on the context.
PangoLayout* MakeLayout(cairo_t* cr, const std::string& family, int size, const std::string& text) {
  // Crisp glyphs: every pixel a text covers has its colour.
  cairo_font_options_t* options = cairo_font_options_create();
  cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_NONE);
  cairo_set_font_options(cr, options);
  cairo_font_options_destroy(options);
  PangoLayout* layout = pango_cairo_create_layout(cr);
  PangoFontDescription* font = pango_font_description_new();
  pango_font_description_set_family(font, family.c_str());
  // An absolute size is in device units, not points, so no screen resolution enters. Pango counts
  // 1024 units to the pixel: 15 pixels are 15360.
  pango_font_description_set_absolute_size(font, static_cast<double>(size) * PANGO_SCALE);
  pango_layout_set_font_description(layout, font);
  pango_font_description_free(font);
  pango_layout_set_width(layout, -1);  // no wrapping
  // Texts from outside may not be UTF-8: their bytes are taken as Latin-1.
  if (g_utf8_validate(text.c_str(), static_cast<gssize>(text.size()), nullptr)) {
    // An embedded NUL fails the validation too; such a text takes the other branch, where the
    // length of -1 ends it at the NUL.
    pango_layout_set_text(layout, text.c_str(), static_cast<int>(text.size()));
  } else {
    gchar* converted = g_convert(text.c_str(), static_cast<gssize>(text.size()), "UTF-8", "ISO-8859-1", nullptr,
                                 nullptr, nullptr);
    pango_layout_set_text(layout, converted ? converted : "", -1);
    g_free(converted);
  }
  return layout;
}

}  // namespace

jGlText::jGlText(std::string family, int defaultSize)
    : family_(family.empty() ? "Sans" : std::move(family)), defaultSize_(defaultSize > 0 ? defaultSize : 15) {}

void jGlText::DrawText(std::vector<uint8_t>& image, int width, int height, float x, float y, uint32_t colour,
                       const std::string& text, int size) const {
  // The signs are checked before the product, as a negative size would turn into a huge size_t. An
  // image of 100 by 50 needs at least 20000 bytes.
  if (width <= 0 || height <= 0 || image.size() < static_cast<size_t>(width) * height * 4 || text.empty()) return;
  if (!std::isfinite(x) || !std::isfinite(y)) return;
  // The image's rows are BGRA, as Cairo's ARGB32 lays them in memory here.
  cairo_surface_t* surface = cairo_image_surface_create_for_data(image.data(), CAIRO_FORMAT_ARGB32, width, height,
                                                                 width * 4);
  cairo_t* cr = cairo_create(surface);
  PangoLayout* layout = MakeLayout(cr, family_, size < 0 ? defaultSize_ : size, text);
  // Cairo takes channels from 0 to 1, not premultiplied: 0xFF0000FF gives red 1, green and blue 0,
  // alpha 1.
  cairo_set_source_rgba(cr, (colour & 0xFF) / 255.0, ((colour >> 8) & 0xFF) / 255.0, ((colour >> 16) & 0xFF) / 255.0,
                        ((colour >> 24) & 0xFF) / 255.0);
  cairo_move_to(cr, x, y);
  pango_cairo_show_layout(cr, layout);
  g_object_unref(layout);
  cairo_destroy(cr);
  // The surface only borrows the image's memory, so pending drawing is flushed into it before the
  // surface goes.
  cairo_surface_flush(surface);
  cairo_surface_destroy(surface);
}

void jGlText::MeasureText(const std::string& text, int& width, int& height, int size) const {
  width = height = 0;
  // Pango needs a Cairo context for the layout, but nothing is drawn, so one pixel is enough.
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
  cairo_t* cr = cairo_create(surface);
  PangoLayout* layout = MakeLayout(cr, family_, size < 0 ? defaultSize_ : size, text);
  pango_layout_get_pixel_size(layout, &width, &height);
  g_object_unref(layout);
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
}

}  // namespace vexel
