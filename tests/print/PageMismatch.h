#pragma once
// A printed page read back (a PNG of pdftoppm's) against the picture it
// should show.

#include <cairo.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/Gdi.h"

// The share of pixels of the PNG farther than the tolerance from the picture
// in a channel; 1 when the sizes differ.
inline double PageMismatch(const std::string& png, const CPixelSurface& picture, int tolerance) {
    cairo_surface_t* read = cairo_image_surface_create_from_png(png.c_str());
    if (cairo_surface_status(read) != CAIRO_STATUS_SUCCESS || cairo_image_surface_get_width(read) != picture.Width() ||
        cairo_image_surface_get_height(read) != picture.Height()) {
        cairo_surface_destroy(read);
        return 1;
    }
    cairo_surface_flush(read);
    const unsigned char* data = cairo_image_surface_get_data(read);
    const int stride = cairo_image_surface_get_stride(read);
    size_t off = 0;
    for (int y = 0; y < picture.Height(); ++y)
        for (int x = 0; x < picture.Width(); ++x) {
            const uint32_t a = *reinterpret_cast<const uint32_t*>(data + y * stride + x * 4);
            const uint32_t b = picture.Pixel(x, y);
            for (int shift : {0, 8, 16})
                if (std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)) > tolerance) {
                    ++off;
                    break;
                }
        }
    cairo_surface_destroy(read);
    return static_cast<double>(off) / (picture.Width() * picture.Height());
}
