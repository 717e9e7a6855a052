#pragma once
// Pictures written to image files beside Cairo's PNG writer
// (`CPixelSurface::SavePng`): JPEG through libjpeg, TIFF through libtiff,
// and our own BMP (24 bits, uncompressed) and GIF (one 256-entry palette:
// the picture's own colours when it has at most 256, else a median cut).
// The codes are those the save-image settings store ("Settings/SaveImage/
// Extension"); the parameter is the JPEG quality or the TIFF compression in
// the stored numbering.
#include <cstdint>
#include <string>

class CPixelSurface;

enum EImageFileType : int32_t {
    kImageFileBmp = 0,
    kImageFileGif = 1,
    kImageFileJpeg = 2,
    kImageFilePng = 3,
    kImageFileTiff = 4,
};

// TIFF compressions as the settings number them.
enum ETiffCompression : int32_t {
    kTiffLzw = 2,
    kTiffCcitt3 = 3,
    kTiffCcitt4 = 4,
    kTiffRle = 5,
    kTiffNone = 6,
};

struct SImageFileRequest {
    std::string path;
    int32_t type = kImageFileJpeg;
    // JPEG: quality 0-100; TIFF: compression; below 0 each writer's default
    // (quality 100, no compression).
    int32_t parameter = -1;
};

// The surface's pixels (opaque, red-green-blue) written to the file; false
// with a reason in `error` when the type has no writer, the parameter is out
// of range or writing fails (a partly written file is removed).
bool SaveJpegFile(const CPixelSurface& surface, const std::string& path, int32_t quality, std::string& error);
bool SaveTiffFile(const CPixelSurface& surface, const std::string& path, int32_t compression, std::string& error);
bool SaveBmpFile(const CPixelSurface& surface, const std::string& path, std::string& error);
bool SaveGifFile(const CPixelSurface& surface, const std::string& path, std::string& error);
bool SaveImageFile(const CPixelSurface& surface, const SImageFileRequest& request, std::string& error);

// The extension the save-image settings give a type code: 0 ".bmp",
// 1 ".gif", 3 ".png", 4 ".tif", any other ".jpg".
const char* ImageFileExtension(int32_t type);
