#include "imaging/LightCharacteristic.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <new>

#include "imaging/ImagingHost.h"

namespace {

std::atomic<FBuildDisplayLUT> g_build{nullptr};
std::atomic<FLUTInfoEqual> g_equal{nullptr};

constexpr COLORREF kNoTint = 0x808080;
// Sample values have at most 16 bits, so no display table is longer.
constexpr int32_t kMaxIndexBits = 16;

bool SameLUT(const CLightCharacteristic::LUTRef& a, const CLightCharacteristic::LUTRef& b) {
    if (a == b) return true;
    if (!a || !b) return false;
    FLUTInfoEqual equal = g_equal.load(std::memory_order_acquire);
    return equal && equal(*a, *b);
}

bool SameFunction(const std::string& a, const std::string& b) {
    auto normal = [](const std::string& s) -> const std::string& {
        static const std::string linear = "LINEAR";
        return s.empty() ? linear : s;
    };
    return normal(a) == normal(b);
}

}  // namespace

void SetDisplayLUTBuilder(FBuildDisplayLUT build, FLUTInfoEqual equal) {
    g_build.store(build, std::memory_order_release);
    g_equal.store(equal, std::memory_order_release);
}

// ---------------------------------------------------------------- colorizer

template <class T>
std::unique_ptr<uint8_t[]> SLightCharColorize::Colorize(const T* values, int32_t count, uint32_t m) {
    if (!values || count <= 0 || m_points.empty()) return nullptr;
    std::unique_ptr<uint8_t[]> out(new (std::nothrow) uint8_t[static_cast<size_t>(count) * 4]);
    if (!out) return nullptr;
    m_outputCount = count;
    const uint64_t segments = m_points.size() - 1;
    for (int32_t i = 0; i < count; ++i) {
        uint8_t* e = out.get() + static_cast<size_t>(i) * 4;
        const uint32_t v = values[i];
        // Sorted and constant tables repeat values: one computation per run.
        if (i > 0 && v == values[i - 1]) {
            std::copy(e - 4, e, e);
            continue;
        }
        const uint64_t t = v * segments;
        const uint64_t segment = t / m, d = t % m;
        const COLORREF low = m_points[static_cast<size_t>(segment)];
        uint32_t channel[3];
        for (int c = 0; c < 3; ++c) {
            const uint64_t a = (low >> (8 * c)) & 0xFF;
            if (d == 0) {
                channel[c] = static_cast<uint32_t>(a);
            } else {
                const uint64_t b = (m_points[static_cast<size_t>(segment) + 1] >> (8 * c)) & 0xFF;
                channel[c] = static_cast<uint32_t>((d * b + (m - d) * a) / m);
            }
        }
        e[0] = static_cast<uint8_t>(channel[2]);  // blue
        e[1] = static_cast<uint8_t>(channel[1]);
        e[2] = static_cast<uint8_t>(channel[0]);  // red
        e[3] = 0;
    }
    return out;
}

std::unique_ptr<uint8_t[]> SLightCharColorize::ColorizeBytes(const uint8_t* values, int32_t count) {
    return Colorize(values, count, 255);
}

std::unique_ptr<uint8_t[]> SLightCharColorize::ColorizeWords(const uint16_t* values, int32_t count) {
    return Colorize(values, count, 65535);
}

// ---------------------------------------------------------------- characteristic

void CLightCharacteristic::Release() {
    if (m_refs.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
}

COLORREF CLightCharacteristic::BacklightTint(int32_t modalityIndex) {
    IImagingHost& host = ImagingHost();
    if (!host.IsBacklightProcessing()) return kNoTint;
    COLORREF colour = host.GetBacklightColour(modalityIndex);
    if (colour == 0xFFFFFFFF) colour = host.GetBacklightColour(0);
    const double r = GetRValue(colour), g = GetGValue(colour), b = GetBValue(colour);
    const double sum = r + g + b;
    if (sum < 8) return kNoTint;
    // Scaled to a common brightness (a sum of 384), then held within a byte.
    double c[3] = {384.0 / sum * r + 0.5, 384.0 / sum * g + 0.5, 384.0 / sum * b + 0.5};
    const double largest = std::max({c[0], c[1], c[2]});
    if (largest > 255) {
        for (double& x : c) x = x * 255.0 / largest;  // the largest lands on 255 exactly
    }
    return RGB(static_cast<uint8_t>(c[0]), static_cast<uint8_t>(c[1]), static_cast<uint8_t>(c[2]));
}

const void* CLightCharacteristic::ApplyColorize() {
    m_table.reset();
    m_tableKind = 0;
    m_entries = 0;
    FBuildDisplayLUT build = g_build.load(std::memory_order_acquire);
    const SParams& p = m_values.params;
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
        SLightCharColorize colorize({RGB(0, 0, 0), tint, RGB(255, 255, 255)});
        request.outputBits = colorize.GetIndexBits();
        std::unique_ptr<uint8_t[]> grey = build(request);
        if (!grey) return nullptr;
        m_table = request.outputBits > 8
                      ? colorize.ColorizeWords(reinterpret_cast<const uint16_t*>(grey.get()), entries)
                      : colorize.ColorizeBytes(grey.get(), entries);
        if (!m_table) return nullptr;
        m_tableKind = 2 | (colorize.GetOutputCount() > 256 ? 1 : 0);
    } else {
        m_table = build(request);
        if (!m_table) return nullptr;
        m_tableKind = p.outputBits != 8 ? 1 : 0;
    }
    m_entries = entries;
    return m_table.get();
}

bool CLightCharacteristic::Matches(const SValues& v) const {
    const SValues& m = m_values;
    return m.intercept == v.intercept && m.slope == v.slope && SameLUT(m.modalityLUT, v.modalityLUT) &&
           m.width == v.width && m.centre == v.centre && SameFunction(m.function, v.function) &&
           SameLUT(m.voiLUT, v.voiLUT) && m.params == v.params && m.modalityIndex == v.modalityIndex;
}
