/*
 * Turns a set of display values into a look-up table from samples to greys or tinted colours.
 * ApplyColorize copies the values into a request, has the installed builder make the grey table
 * and, where BacklightTint gives a colour, runs that table through a colour ramp. The builder and
 * the comparison are process-wide atomics shared by all characteristics. A changed value reaches
 * the table only with the next ApplyColorize.
 */
#include "imaging/LightCharacteristic.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <new>

#include "dicom/DisplayLUT.h"
#include "imaging/ImagingHost.h"

namespace {

// The DICOM layer's grey table for a request, in the entry layout the
// renderer reads (bytes or 16-bit words).
std::unique_ptr<uint8_t[]> BuildWithDicomLayer(const SDisplayLUTRequest& r) {
    SDisplayLUTInputs in;
    in.intercept = r.intercept;
    in.slope = r.slope;
    in.modalityLUT = r.modalityLUT;
    in.windowWidth = r.width;
    in.windowCentre = r.centre;
    in.voiFunction = r.function;
    in.voiLUT = r.voiLUT;
    in.invert = r.invert;
    in.inputBits = r.inputBits;
    in.shift = r.shift;
    in.outputBits = r.outputBits;
    in.secondInputBits = r.secondInputBits;
    const std::unique_ptr<SDisplayLUT> lut = BuildDisplayLUT(in);
    if (!lut || lut->count <= 0) return nullptr;
    const bool words = lut->kind == SDisplayLUT::kWords;
    const size_t bytes = static_cast<size_t>(lut->count) * (words ? 2 : 1);
    std::unique_ptr<uint8_t[]> table(new (std::nothrow) uint8_t[bytes]);
    if (!table) return nullptr;
    std::memcpy(table.get(), words ? static_cast<const void*>(lut->words.data()) : lut->bytes.data(), bytes);
    return table;
}

bool EqualWithDicomLayer(const CLUTInfo& a, const CLUTInfo& b) { return a.IsEqual(b); }

std::atomic<FBuildDisplayLUT> g_build{&BuildWithDicomLayer};
std::atomic<FLUTInfoEqual> g_equal{&EqualWithDicomLayer};

constexpr COLORREF kNoTint = 0x808080;
// Sample values have at most 16 bits, so no display table is longer.
constexpr int32_t kMaxIndexBits = 16;

// Identity is the cheap test. Separate objects with equal content still match, while a null and a
// present one do not.
bool SameLUT(const CLightCharacteristic::LUTRef& a, const CLightCharacteristic::LUTRef& b) {
    if (a.get() == b.get()) return true;
    if (!a || !b) return false;
    FLUTInfoEqual equal = g_equal.load(std::memory_order_acquire);
    return equal && equal(*a, *b);
}

// An empty name and LINEAR count as the same function; other spellings, such as lower case, stay
// different.
bool SameFunction(const std::string& a, const std::string& b) {
    auto normal = [](const std::string& s) -> const std::string& {
        static const std::string linear = "LINEAR";
        return s.empty() ? linear : s;
    };
    return normal(a) == normal(b);
}

}  // namespace

void SetDisplayLUTBuilder(FBuildDisplayLUT build, FLUTInfoEqual equal) {
    g_build.store(build ? build : &BuildWithDicomLayer, std::memory_order_release);
    g_equal.store(equal ? equal : &EqualWithDicomLayer, std::memory_order_release);
}

// ---------------------------------------------------------------- characteristic

void CLightCharacteristic::Release() {
    // The count starts at 1 for the creator. Acquire-release order makes the other holders' last
    // writes visible before the delete.
    if (m_refs.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
}

COLORREF CLightCharacteristic::BacklightTint(int32_t modalityIndex) {
    IImagingHost& host = ImagingHost();
    if (!host.IsBacklightProcessing()) return kNoTint;
    COLORREF colour = host.GetBacklightColour(modalityIndex);
    if (colour == 0xFFFFFFFF) colour = host.GetBacklightColour(0);
    const double r = GetRValue(colour), g = GetGValue(colour), b = GetBValue(colour);
    const double sum = r + g + b;
    // Keeps black from dividing by zero and near-black from being blown up into a strong tint.
    if (sum < 8) return kNoTint;
    // Scaled to a common brightness (a sum of 384), then held within a byte.
    double c[3] = {384.0 / sum * r + 0.5, 384.0 / sum * g + 0.5, 384.0 / sum * b + 0.5};
    const double largest = std::max({c[0], c[1], c[2]});
    // Pure red 255, 0, 0 scales to 384.5, 0.5, 0.5 and comes down to 255, 0.33, 0.33, so it stays
    // pure red. A neutral grey such as 10, 10, 10 gives 128.5 in each channel and returns
    // 0x808080, which ApplyColorize takes for no tint.
    if (largest > 255) {
        for (double& x : c) x = x * 255.0 / largest;  // the largest lands on 255 exactly
    }
    return RGB(static_cast<uint8_t>(c[0]), static_cast<uint8_t>(c[1]), static_cast<uint8_t>(c[2]));
}

const void* CLightCharacteristic::ApplyColorize() {
    // The old results go first, so that each failure below leaves GetTable null and the entry
    // count 0.
    m_table.reset();
    m_colours.reset();
    m_tableKind = 0;
    m_entries = 0;
    m_hasNarrow = false;
    FBuildDisplayLUT build = g_build.load(std::memory_order_acquire);
    const SParams& p = m_values.params;
    // 12 input bits with 8 second bits give 4096 entries; 6 and 6 still give 256.
    const int32_t indexBits = std::max({8, p.inputBits, p.secondInputBits});
    if (!build || indexBits > kMaxIndexBits) return nullptr;
    const int32_t entries = 1 << indexBits;

    SDisplayLUTRequest request;
    request.intercept = m_values.intercept;
    request.slope = m_values.slope;
    request.modalityLUT = m_values.modalityLUT.get();
    request.width = m_values.width;
    request.centre = m_values.centre;
    request.function = m_values.function;
    request.voiLUT = m_values.voiLUT.get();
    request.invert = p.invert;
    request.inputBits = p.inputBits;
    request.shift = p.shift;
    request.outputBits = p.outputBits;
    request.secondInputBits = p.secondInputBits;

    const COLORREF tint = BacklightTint(m_values.modalityIndex);
    if (tint != kNoTint) {
        SLightCharColorize colorize;
        colorize.points = {RGB(0, 0, 0), tint, RGB(255, 255, 255)};
        // The grey values now index the colour ramp, so their depth follows the ramp and not the
        // outputBits of the parameters.
        request.outputBits = colorize.GetIndexBits();
        std::unique_ptr<uint8_t[]> grey = build(request);
        if (!grey) return nullptr;
        m_colours = request.outputBits > 8
                        ? colorize.ColorizeWords(reinterpret_cast<const uint16_t*>(grey.get()), entries)
                        : colorize.ColorizeBytes(grey.get(), entries);
        if (!m_colours) return nullptr;
        m_tableKind = 2 | (colorize.outputCount > 256 ? 1 : 0);
    } else {
        m_table = build(request);
        if (!m_table) return nullptr;
        m_tableKind = p.outputBits != 8 ? 1 : 0;
        // Done just for byte entries over the full 16-bit index range; for word or shorter tables
        // GetSampleTable stays null.
        if (m_tableKind == 0 && entries == 65536) {
            m_narrow = NarrowSampleTable(m_table.get());
            m_hasNarrow = true;
        }
    }
    m_entries = entries;
    return GetTable();
}

bool CLightCharacteristic::Matches(const SValues& v) const {
    const SValues& m = m_values;
    // Doubles are compared exactly, so the slightest difference in window or rescale makes another
    // characteristic.
    return m.intercept == v.intercept && m.slope == v.slope && SameLUT(m.modalityLUT, v.modalityLUT) &&
           m.width == v.width && m.centre == v.centre && SameFunction(m.function, v.function) &&
           SameLUT(m.voiLUT, v.voiLUT) && m.params == v.params && m.modalityIndex == v.modalityIndex;
}
