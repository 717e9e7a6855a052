#pragma once
// The light characteristic: every value from which an image's display table
// is built (rescale, modality and VOI look-up objects, window, VOI function,
// bit depths, modality index), the table once built, and its optional colour
// tint. Characteristics are shared between images by counted references.
//
// The table itself comes from the display table builder of the DICOM layer;
// tests may put a recording builder in its place with SetDisplayLUTBuilder.
// The builder makes the grey table; the tint is applied here.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/Types.h"

#include "dicom/LUTInfo.h"
#include "dicom/LightCharColorize.h"
#include "imaging/ResampleVector.h"

// Inputs of the grey display table, in the builder's order.
struct SDisplayLUTRequest {
    double intercept = 0.0;
    double slope = 1.0;
    const CLUTInfo* modalityLUT = nullptr;
    double width = 0.0;
    double centre = 0.0;
    std::string function;
    const CLUTInfo* voiLUT = nullptr;
    int32_t invert = 0;
    int32_t inputBits = 8;
    int32_t shift = 0;
    int32_t outputBits = 8;
    int32_t secondInputBits = 8;
};

// Builds a table of 2^max(8, inputBits, secondInputBits) entries, bytes for 8
// output bits, else 16-bit words; null on failure.
using FBuildDisplayLUT = std::unique_ptr<uint8_t[]> (*)(const SDisplayLUTRequest& request);
// Content equality of two look-up descriptions.
using FLUTInfoEqual = bool (*)(const CLUTInfo& a, const CLUTInfo& b);
// Puts another builder and comparison in place of the DICOM layer's (null
// restores the DICOM layer's own).
void SetDisplayLUTBuilder(FBuildDisplayLUT build, FLUTInfoEqual equal);

class CLightCharacteristic {
public:
    using LUTRef = CLUTInfoRef;

    // The five integer parameters of the builder, in its order.
    struct SParams {
        int32_t invert = 0;
        int32_t inputBits = 8;
        int32_t shift = 0;
        int32_t outputBits = 8;
        int32_t secondInputBits = 8;
        friend bool operator==(const SParams&, const SParams&) = default;
    };
    struct SValues {
        double intercept = 0.0;
        double slope = 1.0;
        LUTRef modalityLUT;
        LUTRef voiLUT;
        double width = 0.0;
        double centre = 0.0;
        std::string function;  // "LINEAR", "LINEAR_EXACT", "SIGMOID"; empty means "LINEAR"
        SParams params;
        int32_t modalityIndex = 0;
    };

    explicit CLightCharacteristic(SValues values) : m_values(std::move(values)) {}
    // Copies the values, not the table: the copy builds its own.
    CLightCharacteristic(const CLightCharacteristic& other) : m_values(other.m_values) {}
    CLightCharacteristic& operator=(const CLightCharacteristic&) = delete;

    void AddRef() { m_refs.fetch_add(1, std::memory_order_relaxed); }
    void Release();

    const SValues& Values() const { return m_values; }
    int32_t GetInvert() const { return m_values.params.invert; }
    void SetInvert(int32_t invert) { m_values.params.invert = invert; }

    // Rebuilds the table (tinted when backlight processing gives a tint);
    // returns it, or null when it could not be built.
    const void* ApplyColorize();
    const void* GetTable() const { return m_colours ? static_cast<const void*>(m_colours.get()) : m_table.get(); }
    // Bit 0: 16-bit entries (plain) or more than 256 colours (tinted); bit 1:
    // entries are 4-byte colours.
    int32_t GetTableKind() const { return m_tableKind; }
    int32_t GetTableEntries() const { return m_entries; }
    // The part of a plain 16-bit table that differs from its ends (and its
    // ramp, for a linear window), found once with the table rather than at
    // every resampling of it; null for other tables.
    const SNarrowTable* GetSampleTable() const { return m_hasNarrow ? &m_narrow : nullptr; }

    bool Matches(const SValues& values) const;
    bool IsEqual(const CLightCharacteristic& other) const { return Matches(other.m_values); }

    // The tint of backlight processing for a modality index: 0x808080 (none)
    // when processing is off or the colour is too dark to scale.
    static COLORREF BacklightTint(int32_t modalityIndex);

private:
    ~CLightCharacteristic() = default;
    std::atomic<int32_t> m_refs{1};
    SValues m_values;
    std::unique_ptr<uint8_t[]> m_table;      // grey entries
    std::unique_ptr<uint32_t[]> m_colours;  // tinted entries
    int32_t m_tableKind = 0;
    int32_t m_entries = 0;
    SNarrowTable m_narrow;
    bool m_hasNarrow = false;
};
