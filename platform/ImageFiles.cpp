/*
 * Writes a pixel surface to disk as JPEG, TIFF, BMP, GIF or PNG. SaveImageFile clears the error
 * text and picks the writer by the request's type. The four writers coded here check size and
 * parameter before they open the file, so a refused request leaves an existing file alone. BMP and
 * GIF are built whole in memory and passed to WriteWhole, JPEG and TIFF go row by row through
 * their libraries, and PNG is left to the surface itself. A write that breaks off midway returns
 * false with a text in error, after an attempt to remove the partial file.
 */
#include "platform/ImageFiles.h"

#include <csetjmp>
#include <cstdarg>
#include <cstdio>
#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <unordered_map>
#include <vector>

#include <jpeglib.h>
#include <tiffio.h>

#include "platform/Gdi.h"

namespace {

// One row of the surface (BGRA words, opaque) as red, green, blue.
void RgbRow(const CPixelSurface& surface, int y, uint8_t* out) {
    // out needs three bytes a pixel. A pixel lies in memory as blue, green, red, alpha, so the
    // copy swaps the outer two and drops the fourth.
    const uint8_t* from = surface.Row(y);
    for (int x = 0; x < surface.Width(); ++x, from += 4, out += 3) out[0] = from[2], out[1] = from[1], out[2] = from[0];
}

void RemovePartial(const std::string& path) {
    // The error_code overload reports a failed removal here instead of throwing; it is dropped
    // because the caller already has a failure to report.
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
}

struct SJpegErrors {
    // Must stay the first member: libjpeg hands back only a pointer to base, and JpegFails casts
    // that to the whole struct.
    jpeg_error_mgr base;
    std::jmp_buf leave;
    char message[JMSG_LENGTH_MAX];
};

[[noreturn]] void JpegFails(j_common_ptr info) {
    // libjpeg requires that error_exit never returns. The text is stored before the jump, because
    // WriteJpeg destroys the compressor right after landing.
    auto* errors = reinterpret_cast<SJpegErrors*>(info->err);
    (*info->err->format_message)(info, errors->message);
    std::longjmp(errors->leave, 1);
}

// Drops warnings and trace messages, which libjpeg would otherwise print to stderr.
void JpegQuiet(j_common_ptr, int) {}

// Kept free of objects with destructors between setjmp and the jumps.
bool WriteJpeg(const CPixelSurface& surface, std::FILE* file, int quality, uint8_t* row, SJpegErrors& errors) {
    jpeg_compress_struct info{};
    info.err = jpeg_std_error(&errors.base);
    errors.base.error_exit = JpegFails;
    errors.base.emit_message = JpegQuiet;
    errors.message[0] = '\0';
    // The jump target has to be set before jpeg_create_compress, the first call that can fail.
    // info starts zeroed, so destroying it also works when creation itself failed.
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
    // Derives its defaults from in_color_space, so that is set first; quality and sampling factors
    // come afterwards, or they would be overwritten.
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, TRUE);
    // Full colour resolution: the thin coloured lines of marks and texts
    // would smear with halved chroma.
    info.comp_info[0].h_samp_factor = info.comp_info[0].v_samp_factor = 1;
    jpeg_start_compress(&info, TRUE);
    // libjpeg advances next_scanline with each row it takes, so the field serves as loop counter
    // and row number, and the one row buffer can be reused.
    while (info.next_scanline < info.image_height) {
        RgbRow(surface, static_cast<int>(info.next_scanline), row);
        JSAMPROW rows[1] = {row};
        jpeg_write_scanlines(&info, rows, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    return true;
}

// Only the first message is kept, as later ones tend to be consequences of it. Returning 1 tells
// libtiff that the message is dealt with and keeps it from the global handler. Text beyond 511
// characters is cut.
int TiffError(TIFF*, void* user, const char* module, const char* format, va_list args) {
    auto* error = static_cast<std::string*>(user);
    char text[512];
    std::vsnprintf(text, sizeof text, format, args);
    if (error->empty()) *error = std::string(module != nullptr ? module : "libtiff") + ": " + text;
    return 1;
}

// A warning leaves the error text empty and so does not make the save fail.
int TiffWarning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

// Little-endian fields of the BMP and GIF headers.
void PutLe16(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(uint8_t(v)), out.push_back(uint8_t(v >> 8));
}
// Low half first: 0x12345678 goes out as 78 56 34 12.
void PutLe32(std::vector<uint8_t>& out, uint32_t v) {
    PutLe16(out, v & 0xFFFF), PutLe16(out, v >> 16);
}

bool WriteWhole(const std::string& path, const std::vector<uint8_t>& bytes, std::string& error) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    if (!file) {
        error = "cannot write " + path;
        return false;
    }
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // Closing flushes the last buffered bytes, so a full disk may show only here; that is why the
    // stream is tested again afterwards.
    file.close();
    if (!file) {
        error = "cannot write " + path;
        RemovePartial(path);
        return false;
    }
    return true;
}

// The picture's colours as 256 palette entries and one index per pixel: the
// colours themselves when there are at most 256 (a grey picture, a picture
// with a few marks), else a median cut of the colours at five bits a channel.
struct SIndexedPicture {
    std::vector<uint32_t> palette;  // 0xRRGGBB, at most 256
    std::vector<uint8_t> indices;   // rows top down
};

uint32_t PixelRgb(const CPixelSurface& surface, int x, int y) {
    const uint8_t* p = surface.Row(y) + 4 * x;
    return uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
}

// Keeps the top five bits of each channel, red highest: 0xFF8040 gives 31, 16 and 8, which is bin
// 32264. White gives the last bin, 32767.
uint32_t Bin5(uint32_t rgb) { return (rgb >> 19 & 31) << 10 | (rgb >> 11 & 31) << 5 | (rgb >> 3 & 31); }

// Cuts the counted bins into at most 256 boxes and answers their colours;
// each bin's count is replaced by its box's entry.
std::vector<uint32_t> MedianCut(std::vector<uint32_t>& counts) {
    // A set of colour bins with the pixels counted in them. No bin is in two boxes, since a cut
    // splits one list in two; this lets the palette loop overwrite counts box by box.
    struct SBox {
        std::vector<uint32_t> bins;
        uint64_t pixels = 0;
        int Channel(uint32_t bin, int c) const { return int(bin >> (10 - 5 * c) & 31); }
        int Spread(int c) const {
            int lo = 31, hi = 0;
            for (uint32_t b : bins) lo = std::min(lo, Channel(b, c)), hi = std::max(hi, Channel(b, c));
            return hi - lo;
        }
    };
    std::vector<SBox> boxes(1);
    for (uint32_t bin = 0; bin < counts.size(); ++bin)
        if (counts[bin] != 0) boxes[0].bins.push_back(bin), boxes[0].pixels += counts[bin];
    while (boxes.size() < 256) {
        // The box of the widest channel is cut along it where half its
        // pixels lie on either side.
        SBox* widest = nullptr;
        // A spread must exceed 0 to be chosen, and ties go to the earlier box and channel.
        int channel = 0, spread = 0;
        for (SBox& box : boxes)
            for (int c = 0; c < 3; ++c)
                if (box.bins.size() > 1 && box.Spread(c) > spread) widest = &box, channel = c, spread = box.Spread(c);
        // No box can be cut further: each holds a single bin, and the palette stays shorter than
        // 256.
        if (widest == nullptr) break;
        std::sort(widest->bins.begin(), widest->bins.end(), [&](uint32_t a, uint32_t b) {
            return widest->Channel(a, channel) < widest->Channel(b, channel);
        });
        // The bin that brings the running count to half stays in the lower part. With bins of 10,
        // 20, 30 and 40 pixels, 10 and 30 fall short of 50, so cut becomes 2 and the box splits
        // into 60 and 40. The bound on cut leaves at least one bin for the upper box.
        uint64_t half = 0;
        size_t cut = 0;
        while (cut + 2 < widest->bins.size() && (half += counts[widest->bins[cut]]) * 2 < widest->pixels) ++cut;
        SBox upper;
        upper.bins.assign(widest->bins.begin() + static_cast<std::ptrdiff_t>(cut + 1), widest->bins.end());
        widest->bins.resize(cut + 1);
        widest->pixels = 0;
        for (uint32_t b : widest->bins) widest->pixels += counts[b];
        for (uint32_t b : upper.bins) upper.pixels += counts[b];
        // Comes last because the vector may move its boxes, after which widest would point
        // nowhere.
        boxes.push_back(std::move(upper));
    }
    // Each box's colour is the mean of its pixels.
    std::vector<uint32_t> palette;
    for (const SBox& box : boxes) {
        // A bin counts as the middle of its range, channel * 8 + 4, weighted by its pixels: 0
        // stands for 4 and 31 for 252.
        uint64_t sum[3] = {0, 0, 0};
        for (uint32_t b : box.bins)
            for (int c = 0; c < 3; ++c) sum[c] += uint64_t(box.Channel(b, c) * 8 + 4) * counts[b];
        const uint64_t n = std::max<uint64_t>(box.pixels, 1);
        palette.push_back(uint32_t(sum[0] / n) << 16 | uint32_t(sum[1] / n) << 8 | uint32_t(sum[2] / n));
        // Only now may the counts be replaced, as the sums above still needed them.
        for (uint32_t b : box.bins) counts[b] = uint32_t(palette.size() - 1);
    }
    return palette;
}

SIndexedPicture IndexColours(const CPixelSurface& surface) {
    const int width = surface.Width(), height = surface.Height();
    SIndexedPicture picture;
    picture.indices.resize(size_t(width) * height);
    std::unordered_map<uint32_t, uint8_t> exact;
    bool few = true;
    for (int y = 0; few && y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const uint32_t rgb = PixelRgb(surface, x, y);
            // size() is read before the insertion, so colours are numbered 0, 1, 2 in order of
            // appearance, matching their places in the palette. The 257th would wrap to 0, but the
            // next test gives up before that index is used.
            auto [at, added] = exact.try_emplace(rgb, uint8_t(exact.size() & 0xFF));
            if (added && exact.size() > 256) {
                few = false;
                break;
            }
            if (added) picture.palette.push_back(rgb);
            picture.indices[size_t(y) * width + x] = at->second;
        }
    if (few) return picture;
    // From here the unfinished palette and indices of the first pass are replaced in full. 32768
    // bins cover the 15 bits of Bin5, and a 32-bit count suffices because GIF's largest picture,
    // 65535 x 65535, has 4294836225 pixels.
    std::vector<uint32_t> bins(32768, 0);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) ++bins[Bin5(PixelRgb(surface, x, y))];
    picture.palette = MedianCut(bins);  // leaves each bin's entry in `bins`
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            picture.indices[size_t(y) * width + x] = uint8_t(bins[Bin5(PixelRgb(surface, x, y))]);
    return picture;
}

// GIF's variable-length codes, least significant bit first, in sub-blocks
// of at most 255 bytes.
class CGifCodeWriter {
public:
    explicit CGifCodeWriter(std::vector<uint8_t>& out) : m_out(out) {}
    // At most 7 bits wait from earlier codes and a code adds at most 12, so m_bits never
    // overflows. The clear code 256 in 9 bits, put first, emits a zero byte and leaves a single 1
    // bit waiting.
    void Put(uint32_t code, int size) {
        m_bits |= code << m_count;
        m_count += size;
        while (m_count >= 8) Byte(uint8_t(m_bits)), m_bits >>= 8, m_count -= 8;
    }
    // The last byte is filled up with zero bits. Flush is skipped when no bytes wait, since a
    // block of length 0 would itself be read as the terminator.
    void Finish() {
        if (m_count > 0) Byte(uint8_t(m_bits));
        if (m_used > 0) Flush();
        m_out.push_back(0);  // the block terminator
    }

private:
    void Byte(uint8_t b) {
        m_block[m_used++] = b;
        if (m_used == m_block.size()) Flush();
    }
    void Flush() {
        m_out.push_back(uint8_t(m_used));
        m_out.insert(m_out.end(), m_block.begin(), m_block.begin() + static_cast<std::ptrdiff_t>(m_used));
        m_used = 0;
    }
    std::vector<uint8_t>& m_out;
    std::array<uint8_t, 255> m_block{};
    size_t m_used = 0;
    uint32_t m_bits = 0;
    int m_count = 0;
};

// LZW of 8-bit indices as GIF defines it: codes grow from 9 to 12 bits, a
// clear code starts a new table when 4096 codes are in use.
void GifLzw(const std::vector<uint8_t>& indices, std::vector<uint8_t>& out) {
    constexpr uint32_t kClear = 256, kEnd = 257, kFirstFree = 258, kMostCodes = 4096;
    constexpr size_t kSlots = 5003;  // a prime above the 4096 codes
    std::vector<int32_t> keys(kSlots, -1);
    std::vector<uint16_t> codes(kSlots, 0);
    CGifCodeWriter writer(out);
    out.push_back(8);  // the minimum code size
    int size = 9;
    uint32_t next = kFirstFree;
    writer.Put(kClear, size);
    // There must be at least one index. prefix holds the code of the longest run matched so far; a
    // single index is its own code.
    uint32_t prefix = indices[0];
    for (size_t i = 1; i < indices.size(); ++i) {
        const uint32_t k = indices[i];
        // The prefix takes the low 12 bits and k the 8 above, so different pairs give different
        // keys and none is negative, which leaves -1 free to mark an empty slot.
        const int32_t key = int32_t(k << 12 | prefix);
        size_t slot = (size_t(k) << 4 ^ prefix) % kSlots;
        const size_t step = slot == 0 ? 1 : kSlots - slot;
        bool found = false;
        // As kSlots is prime, any step reaches every slot, and at most 3838 codes (258 to 4095)
        // are stored, so the search ends at the key or at an empty slot. That empty slot is where
        // the new key goes below.
        while (keys[slot] >= 0) {
            if (keys[slot] == key) {
                found = true;
                break;
            }
            slot = slot >= step ? slot - step : slot + kSlots - step;
        }
        if (found) {
            prefix = codes[slot];
            continue;
        }
        writer.Put(prefix, size);
        // Tested before next is assigned, because the decoder's table runs one entry behind: the
        // width becomes 10 when code 512 is about to be given out. A test after the increment
        // would widen the codes one too early and garble the stream.
        if (next >= (1u << size) && size < 12) ++size;
        if (next < kMostCodes) {
            keys[slot] = key, codes[slot] = uint16_t(next++);
        } else {
            // The clear code still goes out in 12 bits, the width the decoder expects, and only
            // then does size fall back to 9. codes needs no reset, as it is read only behind a
            // matching key.
            writer.Put(kClear, size);
            std::fill(keys.begin(), keys.end(), -1);
            next = kFirstFree, size = 9;
        }
        prefix = k;
    }
    writer.Put(prefix, size);
    // The decoder adds an entry for the last data code too, so the end code may already need the
    // wider size.
    if (next >= (1u << size) && size < 12) ++size;
    writer.Put(kEnd, size);
    writer.Finish();
}

}  // namespace

bool SaveBmpFile(const CPixelSurface& surface, const std::string& path, std::string& error) {
    const int width = surface.Width(), height = surface.Height();
    // Rows are padded to a multiple of four bytes: 5 pixels take 15 bytes and a stride of 16. The
    // clamp to 0 keeps a negative width from becoming a huge unsigned number.
    const uint64_t stride = (uint64_t(std::max(width, 0)) * 3 + 3) & ~uint64_t(3);
    // Computed in 64 bits, so the product cannot wrap. The limit keeps headers and pixels together
    // within a signed 32-bit file size.
    if (width <= 0 || height <= 0 || stride * uint64_t(height) > 0x7FFFFFFFu - 54) {
        error = "no BMP picture of " + std::to_string(width) + " x " + std::to_string(height);
        return false;
    }
    const uint32_t pixelBytes = uint32_t(stride * uint64_t(height));
    std::vector<uint8_t> bytes;
    bytes.reserve(54 + size_t(pixelBytes));
    bytes.push_back('B'), bytes.push_back('M');
    PutLe32(bytes, 54 + pixelBytes);
    PutLe32(bytes, 0);
    PutLe32(bytes, 54);   // the pixels' offset
    PutLe32(bytes, 40);   // the info header's size
    PutLe32(bytes, uint32_t(width));
    PutLe32(bytes, uint32_t(height));  // positive: the rows bottom up
    PutLe16(bytes, 1);    // planes
    PutLe16(bytes, 24);   // bits a pixel
    PutLe32(bytes, 0);    // no compression
    PutLe32(bytes, pixelBytes);
    // The fields count pixels per metre: 72 / 0.0254 is about 2835.
    PutLe32(bytes, 2835), PutLe32(bytes, 2835);  // 72 dots an inch
    PutLe32(bytes, 0), PutLe32(bytes, 0);
    // BMP stores blue, green, red as the surface does, so the bytes are copied in order and only
    // alpha is left out.
    for (int y = height - 1; y >= 0; --y) {
        const uint8_t* from = surface.Row(y);
        for (int x = 0; x < width; ++x, from += 4) bytes.push_back(from[0]), bytes.push_back(from[1]), bytes.push_back(from[2]);
        for (uint64_t pad = uint64_t(width) * 3; pad < stride; ++pad) bytes.push_back(0);
    }
    return WriteWhole(path, bytes, error);
}

bool SaveGifFile(const CPixelSurface& surface, const std::string& path, std::string& error) {
    const int width = surface.Width(), height = surface.Height();
    // GIF holds width and height in 16 bits, and GifLzw needs a first pixel to start from.
    if (width <= 0 || height <= 0 || width > 65535 || height > 65535) {
        error = "no GIF picture of " + std::to_string(width) + " x " + std::to_string(height);
        return false;
    }
    const SIndexedPicture picture = IndexColours(surface);
    std::vector<uint8_t> bytes{'G', 'I', 'F', '8', '9', 'a'};
    PutLe16(bytes, uint32_t(width));
    PutLe16(bytes, uint32_t(height));
    bytes.push_back(0xF7);  // a global table of 256 entries, 8 bits a channel
    bytes.push_back(0);     // background entry
    bytes.push_back(0);     // no aspect
    // The header promises 256 entries whatever the palette holds, so the rest is filled with
    // black; no index refers to those.
    for (size_t i = 0; i < 256; ++i) {
        const uint32_t rgb = i < picture.palette.size() ? picture.palette[i] : 0;
        bytes.push_back(uint8_t(rgb >> 16)), bytes.push_back(uint8_t(rgb >> 8)), bytes.push_back(uint8_t(rgb));
    }
    bytes.push_back(0x2C);  // the image
    PutLe16(bytes, 0), PutLe16(bytes, 0);
    PutLe16(bytes, uint32_t(width)), PutLe16(bytes, uint32_t(height));
    bytes.push_back(0);  // no local table, not interlaced
    GifLzw(picture.indices, bytes);
    bytes.push_back(0x3B);
    return WriteWhole(path, bytes, error);
}

bool SaveJpegFile(const CPixelSurface& surface, const std::string& path, int32_t quality, std::string& error) {
    // A negative quality asks for the default, which is the highest.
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
    // Allocated here and not in WriteJpeg, where a long jump would skip the vector's destructor.
    std::vector<uint8_t> row(static_cast<size_t>(surface.Width()) * 3);
    SJpegErrors errors{};
    const bool written = WriteJpeg(surface, file, quality, row.data(), errors);
    // The file is closed whether or not the writing succeeded, and before the result is judged,
    // since buffered bytes may fail to reach the disk only now.
    const bool closed = std::fclose(file) == 0;
    if (!written || !closed) {
        error = written ? "cannot write " + path : std::string("JPEG: ") + errors.message;
        RemovePartial(path);
        return false;
    }
    return true;
}

// error must be empty on entry, as SaveImageFile leaves it: text already in it counts as a
// failure.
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
    // The handlers belong to this one TIFF handle. They are set before the open, so that a failed
    // open leaves its reason in error too.
    TIFFOpenOptionsSetErrorHandlerExtR(options, TiffError, &error);
    TIFFOpenOptionsSetWarningHandlerExtR(options, TiffWarning, nullptr);
    TIFF* tiff = TIFFOpenExt(path.c_str(), "w", options);
    TIFFOpenOptionsFree(options);
    if (tiff == nullptr) {
        if (error.empty()) error = "cannot write " + path;
        return false;
    }
    // Indexed by the distance from kTiffLzw, so the order here must follow that of the kTiff
    // constants.
    static const uint16_t kSchemes[] = {COMPRESSION_LZW, COMPRESSION_CCITTFAX3, COMPRESSION_CCITTFAX4,
                                        COMPRESSION_CCITTRLE, COMPRESSION_NONE};
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(width));
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(height));
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, bilevel ? 1 : 3);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, bilevel ? 1 : 8);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, bilevel ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB);
    // Comes before the predictor, a tag libtiff knows only once the LZW scheme is chosen.
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, kSchemes[compression - kTiffLzw]);
    if (compression == kTiffLzw) TIFFSetField(tiff, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
    // The default strip height is worked out from the bytes in a row, so width, samples and bits
    // must be set by now.
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tiff, 0));
    std::vector<uint8_t> rgb(static_cast<size_t>(width) * 3), bits(static_cast<size_t>(width + 7) / 8);
    bool ok = error.empty();
    for (int y = 0; ok && y < height; ++y) {
        RgbRow(surface, y, rgb.data());
        void* line = rgb.data();
        if (bilevel) {
            // The loop below only sets bits, so those of the previous row must go first. A set bit
            // is white and the leftmost pixel is the highest bit: x = 10 sets 0x20 in byte 1.
            std::fill(bits.begin(), bits.end(), uint8_t(0));
            for (int x = 0; x < width; ++x) {
                // The weights add up to 1000, so 128000 means a brightness of 128: pure green
                // gives 149685 and turns white, pure red 76245 and stays black.
                const uint8_t* p = rgb.data() + 3 * x;
                // Rec. 601 luma, in integers.
                if (299 * p[0] + 587 * p[1] + 114 * p[2] >= 128000) bits[x / 8] |= uint8_t(0x80 >> (x % 8));
            }
            line = bits.data();
        }
        ok = TIFFWriteScanline(tiff, line, static_cast<uint32_t>(y), 0) == 1;
    }
    if (ok) ok = TIFFWriteDirectory(tiff) == 1;
    // Closing can still write and report through TiffError, so error is looked at once more
    // afterwards, even when each row succeeded.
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
        case kImageFileBmp:
            return SaveBmpFile(surface, request.path, error);
        case kImageFileGif:
            return SaveGifFile(surface, request.path, error);
        case kImageFilePng:
            // SavePng answers only true or false, so the error text is made here.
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
    // JPEG and unknown types alike get .jpg, although SaveImageFile refuses an unknown type.
    switch (type) {
        case kImageFileBmp: return ".bmp";
        case kImageFileGif: return ".gif";
        case kImageFilePng: return ".png";
        case kImageFileTiff: return ".tif";
        default: return ".jpg";
    }
}
