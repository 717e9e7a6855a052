// The image file writers: what they write reads back (JPEG and TIFF with the
// libraries' own readers, BMP and GIF with the small readers below, which
// follow the formats' definitions) as the surface's pixels, each compression
// of the stored numbering, and refusals that leave no file behind.
#include <gtest/gtest.h>

#include <jpeglib.h>
#include <tiffio.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <unistd.h>
#include <vector>

#include "platform/Gdi.h"
#include "platform/ImageFiles.h"
#include "tests/common/PictureFiles.h"

namespace {

namespace fs = std::filesystem;

// Bands of colour over a grey ramp: edges for the compressions, colours for
// the channel order.
std::unique_ptr<CPixelSurface> FilePattern(int width, int height) {
    // Rows above height / 2 hold colour bands eight pixels wide, the rest a grey ramp. At 61 by
    // 37, rows 0 to 17 are bands, and x = 60 falls in band 60 / 8 % 5 = 2, blue. The width must be
    // at least 2, since the ramp divides by width - 1.
    auto made = std::make_unique<CPixelSurface>(width, height);
    CPixelSurface& s = *made;
    static const uint32_t kBands[] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFFFFu, 0xFF000000u};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // The ramp runs from exactly 0 to exactly 255: with width 61, x = 30 gives 7650 / 60 =
            // 127 and x = 60 gives 255. Multiplying by 0x010101 then copies the value into all
            // three channels.
            const uint32_t grey = uint32_t(x * 255 / (width - 1));
            s.SetPixelValue(x, y, y < height / 2 ? kBands[(x / 8) % 5] : 0xFF000000u | grey * 0x010101u);
        }
    s.MarkDirty();
    return made;
}

// The common form that each reader returns, so one comparison serves every format. A file that
// could not be opened leaves width at 0, which the tests' size checks catch.
struct SFileRead {
    int width = 0, height = 0, channels = 0;
    std::vector<uint8_t> pixels;  // rows of channels bytes (1-bit TIFFs widened to 0 / 255)
};

SFileRead ReadJpegBack(const std::string& path) {
    SFileRead r;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return r;
    jpeg_decompress_struct info{};
    jpeg_error_mgr errors{};
    // The error manager has to be in place before jpeg_create_decompress, which already reports
    // its own failures through it.
    info.err = jpeg_std_error(&errors);
    jpeg_create_decompress(&info);
    jpeg_stdio_src(&info, f);
    jpeg_read_header(&info, TRUE);
    jpeg_start_decompress(&info);
    // The output sizes and component count are settled only by jpeg_start_decompress, so the
    // buffer cannot be sized any earlier.
    r.width = int(info.output_width), r.height = int(info.output_height), r.channels = info.output_components;
    r.pixels.resize(size_t(r.width) * r.height * r.channels);
    while (info.output_scanline < info.output_height) {
        // jpeg_read_scanlines advances output_scanline itself, so the row address is worked out
        // afresh from it on each pass and the loop needs no counter of its own.
        JSAMPROW row = r.pixels.data() + size_t(info.output_scanline) * r.width * r.channels;
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    std::fclose(f);
    return r;
}

// The compression tag goes out through the reference because it is no part of the pixels. It stays
// untouched when the file does not open, so the caller sets it beforehand.
SFileRead ReadTiffBack(const std::string& path, uint16_t& compression) {
    SFileRead r;
    TIFF* t = TIFFOpen(path.c_str(), "r");
    if (!t) return r;
    uint32_t w = 0, h = 0;
    uint16_t spp = 0, bps = 0;
    TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(t, TIFFTAG_IMAGELENGTH, &h);
    TIFFGetField(t, TIFFTAG_SAMPLESPERPIXEL, &spp);
    TIFFGetField(t, TIFFTAG_BITSPERSAMPLE, &bps);
    TIFFGetField(t, TIFFTAG_COMPRESSION, &compression);
    r.width = int(w), r.height = int(h), r.channels = spp;
    // One row as libtiff unpacks it: 61 pixels take 183 bytes at three 8-bit samples, but 8 bytes
    // at one bit each, with the last three bits unused.
    std::vector<uint8_t> line(TIFFScanlineSize(t));
    for (uint32_t y = 0; y < h; ++y) {
        if (TIFFReadScanline(t, line.data(), y, 0) != 1) return SFileRead{};
        // One-bit rows hold the leftmost pixel in the highest bit: x = 10 is byte 1, bit 7 - 2 =
        // 5. A set bit counts as bright and becomes 255, the same scale FileWorst uses for its
        // cut.
        for (uint32_t x = 0; x < w; ++x)
            for (int c = 0; c < spp; ++c)
                r.pixels.push_back(bps == 1 ? ((line[x / 8] >> (7 - x % 8)) & 1 ? 255 : 0) : line[x * spp + c]);
    }
    TIFFClose(t);
    return r;
}

// A BMP or GIF read back by the shared readers, as rows of three bytes.
SFileRead FromPicture(const SPictureFile& picture) {
    SFileRead r;
    // A width of 0 is taken as a failed read and passed on as an empty result.
    if (picture.width == 0) return r;
    r.width = picture.width, r.height = picture.height, r.channels = 3;
    // Each entry is 0xRRGGBB. It is split red first, the order in which FileWorst takes a surface
    // pixel apart.
    for (uint32_t rgb : picture.rgb) r.pixels.insert(r.pixels.end(), {uint8_t(rgb >> 16), uint8_t(rgb >> 8), uint8_t(rgb)});
    return r;
}

SFileRead ReadBmpBack(const std::string& path) { return FromPicture(ReadBmpFile(path)); }

SFileRead ReadGifBack(const std::string& path, size_t& paletteEntries) {
    const SPictureFile picture = ReadGifFile(path);
    paletteEntries = picture.paletteEntries;
    return FromPicture(picture);
}

// The largest difference of a read picture from the surface (grey pictures
// against the surface's luma cut at half brightness).
int FileWorst(const CPixelSurface& s, const SFileRead& r) {
    int worst = 0;
    for (int y = 0; y < r.height; ++y)
        for (int x = 0; x < r.width; ++x) {
            const uint32_t p = s.Pixel(x, y);
            const int rgb[3] = {int(p >> 16 & 0xFF), int(p >> 8 & 0xFF), int(p & 0xFF)};
            const uint8_t* q = r.pixels.data() + (size_t(y) * r.width + x) * r.channels;
            if (r.channels == 1) {
                // The weights add up to 1000, so 128000 stands for a brightness of 128. Full green
                // gives 587 * 255 = 149685 and counts as white; full red gives 76245 and counts as
                // black. A wrong pixel thus differs by 255, never by a little.
                const int cut = 299 * rgb[0] + 587 * rgb[1] + 114 * rgb[2] >= 128000 ? 255 : 0;
                worst = std::max(worst, std::abs(cut - int(q[0])));
                continue;
            }
            for (int c = 0; c < 3; ++c) worst = std::max(worst, std::abs(rgb[c] - int(q[c])));
        }
    return worst;
}

class ImageFiles : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test processes running at the same time out of each other's
        // folders.
        folder = fs::temp_directory_path() / ("qv_image_files_" + std::to_string(::getpid()));
        fs::create_directories(folder);
    }
    void TearDown() override { fs::remove_all(folder); }
    fs::path folder;
};

TEST_F(ImageFiles, WrittenFilesReadBackAsTheSurface) {
    // In 61 columns a row is 183 bytes at 24 bits and seven bytes plus five bits at one bit, so
    // mistakes in row padding would shift the picture. The pattern has 64 colours: 61 greys, which
    // include black and white, plus red, green and blue.
    const std::unique_ptr<CPixelSurface> picture = FilePattern(61, 37);
    const CPixelSurface& surface = *picture;  // odd sizes: no row is a whole number of words
    // A parameter of -1 asks for the type's default, which for TIFF has to come out uncompressed.
    // The CCITT schemes store one bit per pixel, hence one channel, and must match the brightness
    // cut exactly.
    struct SCase {
        int32_t type, parameter;
        uint16_t scheme;  // TIFF compression tag
        int channels, tolerance;
    } cases[] = {
        {kImageFileTiff, kTiffNone, COMPRESSION_NONE, 3, 0},
        {kImageFileTiff, -1, COMPRESSION_NONE, 3, 0},
        {kImageFileTiff, kTiffLzw, COMPRESSION_LZW, 3, 0},
        {kImageFileTiff, kTiffCcitt3, COMPRESSION_CCITTFAX3, 1, 0},
        {kImageFileTiff, kTiffCcitt4, COMPRESSION_CCITTFAX4, 1, 0},
        {kImageFileTiff, kTiffRle, COMPRESSION_CCITTRLE, 1, 0},
        {kImageFileJpeg, 100, 0, 3, 12},  // sharp colour edges ring a little even at 100
        {kImageFileJpeg, -1, 0, 3, 12},
        {kImageFileBmp, -1, 0, 3, 0},
        {kImageFileGif, -1, 0, 3, 0},  // fewer than 256 colours: the picture's own
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << " parameter " << c.parameter);
        SImageFileRequest request{(folder / ("out" + std::string(ImageFileExtension(c.type)))).string(), c.type,
                                  c.parameter};
        std::string error;
        ASSERT_TRUE(SaveImageFile(surface, request, error)) << error;
        // No compression tag has the value 0, so a reader that never filled this in fails the
        // scheme check below.
        uint16_t scheme = 0;
        size_t entries = 0;
        const SFileRead r = c.type == kImageFileJpeg  ? ReadJpegBack(request.path)
                            : c.type == kImageFileBmp ? ReadBmpBack(request.path)
                            : c.type == kImageFileGif ? ReadGifBack(request.path, entries)
                                                      : ReadTiffBack(request.path, scheme);
        // These stop the test on a mismatch because FileWorst relies on equal sizes.
        ASSERT_EQ(r.width, 61);
        ASSERT_EQ(r.height, 37);
        EXPECT_EQ(r.channels, c.channels);
        if (c.type == kImageFileTiff) {
            EXPECT_EQ(scheme, c.scheme);
        }
        EXPECT_LE(FileWorst(surface, r), c.tolerance);
        // The TIFF cases share one file name. Removing it makes sure the next case reads what it
        // wrote itself, not a leftover.
        fs::remove(request.path);
    }
    // The grey ramp of a JPEG at 100 is close; at quality 10 it is smaller.
    std::string error;
    const std::string high = (folder / "high.jpg").string(), low = (folder / "low.jpg").string();
    ASSERT_TRUE(SaveJpegFile(surface, high, 100, error));
    ASSERT_TRUE(SaveJpegFile(surface, low, 10, error));
    EXPECT_LT(fs::file_size(low), fs::file_size(high));
}

// A picture of more than 256 colours becomes a GIF of the 256 a median cut
// finds, each pixel near its own colour; noise of 200 colours crosses the
// 4096-code table many times and stays exact, as does a single pixel.
TEST_F(ImageFiles, GifsKeepEachPixelAtOrNearItsColour) {
    enum EKind { kRamp, kNoise, kOne };
    struct SCase {
        const char* what;
        int width, height, tolerance;
        EKind kind;
    } cases[] = {{"a colour ramp", 300, 200, 32, kRamp}, {"noise of 200 colours", 256, 256, 0, kNoise},
                 {"one grey pixel", 1, 1, 0, kOne}};
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.what);
        CPixelSurface surface(c.width, c.height);
        // The generator restarts for each case and wraps modulo 2^32, as unsigned arithmetic does,
        // so every run sees the same pixels.
        uint32_t seed = 12345;
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x) {
                seed = seed * 1103515245u + 12345u;
                const uint32_t noise = (seed >> 16) % 200;
                // Only the chosen branch is evaluated, so the single pixel never reaches the
                // division by width - 1. In the ramp, x = 150, y = 100 gives red 127, green 128
                // and blue 250. In the noise, red is the noise value itself, so different values
                // give different colours, 200 at most.
                const uint32_t rgb = c.kind == kRamp ? uint32_t(x * 255 / (c.width - 1)) << 16 |
                                                           uint32_t(y * 255 / (c.height - 1)) << 8 | uint32_t((x + y) % 256)
                                     : c.kind == kNoise ? noise << 16 | (199 - noise) << 8 | (noise * 7) % 256
                                                        : 0x808080u;
                surface.SetPixelValue(x, y, 0xFF000000u | rgb);
            }
        surface.MarkDirty();
        const std::string path = (folder / "many.gif").string();
        std::string error;
        ASSERT_TRUE(SaveGifFile(surface, path, error)) << error;
        // Kept for a look with another reader.
        if (const char* pictures = std::getenv("QV_TEST_PICTURES"); pictures != nullptr && c.kind == kRamp)
            fs::copy_file(path, fs::path(pictures) / "gif_ramp.gif", fs::copy_options::overwrite_existing);
        size_t entries = 0;
        const SFileRead r = ReadGifBack(path, entries);
        ASSERT_EQ(r.width, c.width);
        ASSERT_EQ(r.height, c.height);
        // The colour table has 256 entries whatever the picture needs, even for the single pixel.
        EXPECT_EQ(entries, 256u);
        EXPECT_LE(FileWorst(surface, r), c.tolerance);
    }
    std::string error;
    // GIF stores its width in 16 bits, at most 65535, so 70000 has to be refused, not cut down to
    // fit.
    EXPECT_FALSE(SaveGifFile(CPixelSurface(70000, 1), (folder / "wide.gif").string(), error));
    EXPECT_FALSE(fs::exists(folder / "wide.gif"));
}

TEST_F(ImageFiles, RefusalsLeaveNoFile) {
    const std::unique_ptr<CPixelSurface> picture = FilePattern(16, 8);
    const CPixelSurface& surface = *picture;
    // Each request has one reason to fail. The first three have a good folder but a parameter
    // outside the accepted ones, the "missing" paths have acceptable parameters but no parent
    // folder, and 9 is not a known type.
    struct SCase {
        SImageFileRequest request;
    } cases[] = {
        {{(folder / "q.jpg").string(), kImageFileJpeg, 101}},
        {{(folder / "c.tif").string(), kImageFileTiff, 1}},
        {{(folder / "c7.tif").string(), kImageFileTiff, 7}},
        {{(folder / "missing" / "b.bmp").string(), kImageFileBmp, -1}},
        {{(folder / "missing" / "g.gif").string(), kImageFileGif, -1}},
        {{(folder / "n.xyz").string(), 9, -1}},
        {{(folder / "missing" / "x.jpg").string(), kImageFileJpeg, 90}},
        {{(folder / "missing" / "x.tif").string(), kImageFileTiff, kTiffLzw}},
    };
    for (const SCase& c : cases) {
        std::string error;
        EXPECT_FALSE(SaveImageFile(surface, c.request, error)) << c.request.path;
        // A refusal must also say why; a bare false is not enough.
        EXPECT_FALSE(error.empty()) << c.request.path;
        EXPECT_FALSE(fs::exists(c.request.path)) << c.request.path;
    }
    EXPECT_STREQ(ImageFileExtension(kImageFileTiff), ".tif");
    EXPECT_STREQ(ImageFileExtension(kImageFilePng), ".png");
    // Asking for the extension of an unknown type falls back to ".jpg", although saving with an
    // unknown type is refused.
    EXPECT_STREQ(ImageFileExtension(17), ".jpg");
}

}  // namespace
