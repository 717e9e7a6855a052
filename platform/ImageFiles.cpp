#include "platform/ImageFiles.h"

#include <csetjmp>
#include <cstdarg>
#include <cstdio>
#include <filesystem>
#include <vector>

#include <jpeglib.h>
#include <tiffio.h>

#include "platform/Gdi.h"

namespace {

// One row of the surface (BGRA words, opaque) as red, green, blue.
void RgbRow(const CPixelSurface& surface, int y, uint8_t* out) {
    const uint8_t* from = surface.Row(y);
    for (int x = 0; x < surface.Width(); ++x, from += 4, out += 3) out[0] = from[2], out[1] = from[1], out[2] = from[0];
}

void RemovePartial(const std::string& path) {
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
}

struct SJpegErrors {
    jpeg_error_mgr base;
    std::jmp_buf leave;
    char message[JMSG_LENGTH_MAX];
};

[[noreturn]] void JpegFails(j_common_ptr info) {
    auto* errors = reinterpret_cast<SJpegErrors*>(info->err);
    (*info->err->format_message)(info, errors->message);
    std::longjmp(errors->leave, 1);
}

void JpegQuiet(j_common_ptr, int) {}

// Kept free of objects with destructors between setjmp and the jumps.
bool WriteJpeg(const CPixelSurface& surface, std::FILE* file, int quality, uint8_t* row, SJpegErrors& errors) {
    jpeg_compress_struct info{};
    info.err = jpeg_std_error(&errors.base);
    errors.base.error_exit = JpegFails;
    errors.base.emit_message = JpegQuiet;
    errors.message[0] = '\0';
    if (setjmp(errors.leave) != 0) {
        jpeg_destroy_compress(&info);
        return false;
    }
    jpeg_create_compress(&info);
    jpeg_stdio_dest(&info, file);
    info.image_width = static_cast<JDIMENSION>(surface.Width());
    info.image_height = static_cast<JDIMENSION>(surface.Height());
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, TRUE);
    // Full colour resolution: the thin coloured lines of marks and texts
    // would smear with halved chroma.
    info.comp_info[0].h_samp_factor = info.comp_info[0].v_samp_factor = 1;
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        RgbRow(surface, static_cast<int>(info.next_scanline), row);
        JSAMPROW rows[1] = {row};
        jpeg_write_scanlines(&info, rows, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    return true;
}

int TiffError(TIFF*, void* user, const char* module, const char* format, va_list args) {
    auto* error = static_cast<std::string*>(user);
    char text[512];
    std::vsnprintf(text, sizeof text, format, args);
    if (error->empty()) *error = std::string(module != nullptr ? module : "libtiff") + ": " + text;
    return 1;
}

int TiffWarning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

}  // namespace

bool SaveJpegFile(const CPixelSurface& surface, const std::string& path, int32_t quality, std::string& error) {
    if (quality < 0) quality = 100;
    if (quality > 100) {
        error = "JPEG quality " + std::to_string(quality) + " is not within 0-100";
        return false;
    }
    if (surface.Width() <= 0 || surface.Height() <= 0 || surface.Width() > JPEG_MAX_DIMENSION ||
        surface.Height() > JPEG_MAX_DIMENSION) {
        error = "no JPEG picture of " + std::to_string(surface.Width()) + " x " + std::to_string(surface.Height());
        return false;
    }
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        error = "cannot write " + path;
        return false;
    }
    std::vector<uint8_t> row(static_cast<size_t>(surface.Width()) * 3);
    SJpegErrors errors{};
    const bool written = WriteJpeg(surface, file, quality, row.data(), errors);
    const bool closed = std::fclose(file) == 0;
    if (!written || !closed) {
        error = written ? "cannot write " + path : std::string("JPEG: ") + errors.message;
        RemovePartial(path);
        return false;
    }
    return true;
}

bool SaveTiffFile(const CPixelSurface& surface, const std::string& path, int32_t compression, std::string& error) {
    if (compression < 0) compression = kTiffNone;
    if (compression < kTiffLzw || compression > kTiffNone) {
        error = "TIFF compression " + std::to_string(compression) + " is unknown";
        return false;
    }
    const int width = surface.Width(), height = surface.Height();
    if (width <= 0 || height <= 0) {
        error = "no TIFF picture of " + std::to_string(width) + " x " + std::to_string(height);
        return false;
    }
    // The fax compressions hold black and white only: the picture is cut at
    // half brightness, as an encoder for them does with a colour picture.
    const bool bilevel = compression == kTiffCcitt3 || compression == kTiffCcitt4 || compression == kTiffRle;
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    TIFFOpenOptionsSetErrorHandlerExtR(options, TiffError, &error);
    TIFFOpenOptionsSetWarningHandlerExtR(options, TiffWarning, nullptr);
    TIFF* tiff = TIFFOpenExt(path.c_str(), "w", options);
    TIFFOpenOptionsFree(options);
    if (tiff == nullptr) {
        if (error.empty()) error = "cannot write " + path;
        return false;
    }
    static const uint16_t kSchemes[] = {COMPRESSION_LZW, COMPRESSION_CCITTFAX3, COMPRESSION_CCITTFAX4,
                                        COMPRESSION_CCITTRLE, COMPRESSION_NONE};
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(width));
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(height));
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, bilevel ? 1 : 3);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, bilevel ? 1 : 8);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, bilevel ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB);
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, kSchemes[compression - kTiffLzw]);
    if (compression == kTiffLzw) TIFFSetField(tiff, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tiff, 0));
    std::vector<uint8_t> rgb(static_cast<size_t>(width) * 3), bits(static_cast<size_t>(width + 7) / 8);
    bool ok = error.empty();
    for (int y = 0; ok && y < height; ++y) {
        RgbRow(surface, y, rgb.data());
        void* line = rgb.data();
        if (bilevel) {
            std::fill(bits.begin(), bits.end(), uint8_t(0));
            for (int x = 0; x < width; ++x) {
                const uint8_t* p = rgb.data() + 3 * x;
                // Rec. 601 luma, in integers.
                if (299 * p[0] + 587 * p[1] + 114 * p[2] >= 128000) bits[x / 8] |= uint8_t(0x80 >> (x % 8));
            }
            line = bits.data();
        }
        ok = TIFFWriteScanline(tiff, line, static_cast<uint32_t>(y), 0) == 1;
    }
    if (ok) ok = TIFFWriteDirectory(tiff) == 1;
    TIFFClose(tiff);
    if (!ok || !error.empty()) {
        if (error.empty()) error = "cannot write " + path;
        RemovePartial(path);
        return false;
    }
    return true;
}

bool SaveImageFile(const CPixelSurface& surface, const SImageFileRequest& request, std::string& error) {
    error.clear();
    switch (request.type) {
        case kImageFileJpeg:
            return SaveJpegFile(surface, request.path, request.parameter, error);
        case kImageFileTiff:
            return SaveTiffFile(surface, request.path, request.parameter, error);
        case kImageFilePng:
            if (surface.SavePng(request.path)) return true;
            error = "cannot write " + request.path;
            RemovePartial(request.path);
            return false;
        default:
            error = "no writer for file type " + std::to_string(request.type);
            return false;
    }
}

const char* ImageFileExtension(int32_t type) {
    switch (type) {
        case kImageFileBmp: return ".bmp";
        case kImageFileGif: return ".gif";
        case kImageFilePng: return ".png";
        case kImageFileTiff: return ".tif";
        default: return ".jpg";
    }
}
