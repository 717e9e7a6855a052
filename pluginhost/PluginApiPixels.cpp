// The plug-in API's display tables and value conversions, built with the
// viewer's own table builder. Tables are blocks of the host heap that the
// plug-in releases with QVFree: 2^max(8, input bits, output bits) entries of
// one byte (8-bit output) or two, held in a block of at least 65536 entries
// (the last repeated) so that the renderer may take any of them. Input bits
// outside 0-16 build nothing.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "dicom/DcvImage.h"
#include "dicom/DisplayLUT.h"
#include "dicom/LUTInfo.h"
#include "imaging/BlendLutPixel.h"
#include "pluginhost/PluginApiGuard.h"
#include "pluginhost/PluginApiLookup.h"
#include "pluginhost/api/QVPluginApi.h"

namespace {

constexpr int kMaxTableInputBits = 16;
constexpr size_t kRendererTableEntries = 65536;

// Over the index range (stored value minus smallest), or over the stored
// values themselves (`byStoredValue`).
void* BuildTable(const char* name, double width, double level, int invert, const char* imageId, int inputBits,
                 int outputBits, bool byStoredValue) {
    return PluginApiGuarded(name, static_cast<void*>(nullptr), [&]() -> void* {
        CDcvImage* image = PluginApiFindImage(imageId);
        if (!image || inputBits < 0 || inputBits > kMaxTableInputBits) return nullptr;
        SDisplayLUTInputs inputs;
        CLUTInfoRef indexed;
        if (byStoredValue) {
            inputs.intercept = image->GetRescaleIntercept();
            inputs.slope = image->GetRescaleSlope();
            inputs.modalityLUT = image->GetModalityLUT();
        } else {
            inputs.intercept = double(image->GetMinimum()) * image->GetRescaleSlope() + image->GetRescaleIntercept();
            inputs.slope = image->GetDirection() * image->GetRescaleSlope();
            // The image's table is over stored values: indexed from the smallest one.
            if (image->GetModalityLUT() && image->GetMinimum() != 0)
                indexed = CLUTInfoRef(MakeModalityLUTInfo(image->GetModalityLUT(), image->GetDirection(), image->GetMinimum(),
                                                          image->GetMaximum()));
            inputs.modalityLUT = image->GetModalityLUT() && image->GetMinimum() != 0 ? indexed.get() : image->GetModalityLUT();
        }
        inputs.windowWidth = width;
        inputs.windowCentre = level;
        inputs.voiFunction = image->GetVOILUTFunction();
        inputs.invert = invert != 0;
        inputs.inputBits = inputBits;
        inputs.shift = image->GetPixelValueShift();
        inputs.outputBits = outputBits;
        inputs.secondInputBits = outputBits;  // the table covers the output range too
        std::unique_ptr<SDisplayLUT> table = BuildDisplayLUT(inputs);
        if (!table) return nullptr;
        const size_t entrySize = outputBits > 8 ? 2 : 1;
        const size_t entries = outputBits > 8 ? table->words.size() : table->bytes.size();
        if (entries == 0) return nullptr;
        // The renderer reads a table of 16-bit samples whole (65536 entries):
        // a shorter one is carried on with its last entry, which no sample
        // of the image reaches.
        const size_t held = std::max<size_t>(entries, kRendererTableEntries);
        auto* block = static_cast<uint8_t*>(std::malloc(held * entrySize));
        if (!block) return nullptr;
        std::memcpy(block, outputBits > 8 ? static_cast<const void*>(table->words.data()) : table->bytes.data(),
                    entries * entrySize);
        for (size_t i = entries; i < held; ++i) std::memcpy(block + i * entrySize, block + (entries - 1) * entrySize, entrySize);
        return block;
    });
}

}  // namespace

extern "C" {

uint8_t* QVCreateConvertQVTab8Double(double width, double level, int invert, const char* imageId, int inputBits) {
    return static_cast<uint8_t*>(BuildTable("QVCreateConvertQVTab8Double", width, level, invert, imageId, inputBits, 8, false));
}
uint8_t* QVCreateConvertab8Double(double width, double level, int invert, const char* imageId, int inputBits) {
    return QVCreateConvertQVTab8Double(width, level, invert, imageId, inputBits);
}
uint8_t* QVCreateConvertQVTab8(int width, int level, int invert, const char* imageId, int inputBits) {
    return QVCreateConvertQVTab8Double(width, level, invert, imageId, inputBits);
}
uint8_t* QVCreateConvertab8(int width, int level, int invert, const char* imageId, int inputBits) {
    return QVCreateConvertQVTab8(width, level, invert, imageId, inputBits);
}
uint8_t* QVCreateConvertModTab8Double(double width, double level, int invert, const char* imageId, int inputBits) {
    return static_cast<uint8_t*>(BuildTable("QVCreateConvertModTab8Double", width, level, invert, imageId, inputBits, 8, true));
}
uint8_t* QVCreateConvertModTab8(int width, int level, int invert, const char* imageId, int inputBits) {
    return QVCreateConvertModTab8Double(width, level, invert, imageId, inputBits);
}

void* QVCreateModalityConvertab(const char* imageId) {
    if (!PluginApiFindImage(imageId)) return nullptr;
    const int inputBits = QVImageGetInputBits(imageId);
    const int outputBits = inputBits <= 8 ? 8 : 16;
    const double range = double(1 << outputBits);
    return BuildTable("QVCreateModalityConvertab", range, range / 2, 0, imageId, inputBits, outputBits, false);
}

int QVConvertModalityToPixelDouble(const char* imageId, double value) {
    return PluginApiGuarded("QVConvertModalityToPixelDouble", 0, [&] {
        CDcvImage* image = PluginApiFindImage(imageId);
        return image ? image->ToBufferValue(value) : 0;
    });
}
int QVConvertModalityToPixel(const char* imageId, float value) { return QVConvertModalityToPixelDouble(imageId, value); }
}

namespace {
uint32_t WideSample(const uint16_t* sample) {
    uint16_t v;
    std::memcpy(&v, sample, 2);  // a sample inside a packed row need not be aligned
    return v;
}
}  // namespace

// The renderer's pixel writers; no guard: render workers call them.
extern "C" {
void BlendLutPixel8(uint8_t* out, int mode, const uint16_t* sample, const uint8_t* table) {
    if (out && sample && table) BlendLutPixel(out, mode, WideSample(sample), true, table);
}
void BlendLutPixel8Src8(uint8_t* out, int mode, const uint8_t* sample, const uint8_t* table) {
    if (out && sample && table) BlendLutPixel(out, mode, *sample, false, table);
}
void BlendLutPixel32(uint8_t* out, int mode, const uint16_t* sample, const uint32_t* table) {
    if (out && sample && table) BlendLutPixel(out, mode, WideSample(sample), true, table);
}
void BlendLutPixel32Src8(uint8_t* out, int mode, const uint8_t* sample, const uint32_t* table) {
    if (out && sample && table) BlendLutPixel(out, mode, *sample, false, table);
}
}
