/*
 * Lets rendering code run on predictable tables and settings. While an SScopedRendering lives, its
 * host answers the application queries and BuildTestLUT serves the table requests, logging each
 * one and filling the table from Entry, so a test can compute the expected grey of any sample
 * itself. The tile and figure answer from public fields that a test sets beforehand, and keep what
 * the renderer reports back for checking afterwards.
 */
#pragma once
// Doubles of the rendering tests: a display table builder that records what
// it was asked for, an application host, a tile and a figure.

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "imaging/ImagingHost.h"
#include "imaging/LightCharacteristic.h"
#include "imaging/RenderState.h"
#include "imaging/WorkImageStore.h"

namespace render_test {

// Requests the builder has seen.
inline std::vector<SDisplayLUTRequest>& Requests() {
    // One list shared by all the test sources that include this header; it outlives each test, so
    // SScopedRendering empties it.
    static std::vector<SDisplayLUTRequest> requests;
    return requests;
}

// Grey entry of a sample value: a fixed scramble, complemented when inverted,
// so that a missing or wrong table shows in every pixel.
inline uint32_t Entry(uint32_t value, int indexBits, int outputBits, bool invert) {
    // indexBits must lie between 8 and 16 or a shift below goes negative. Sample 100 scrambles to
    // 703: with 8 index and 8 output bits the mask leaves 191, or 64 inverted; with 12 index bits
    // and 16-bit output it becomes 703 << 4 = 11248.
    const uint32_t max = outputBits > 8 ? 0xFFFF : 0xFF;
    const uint32_t scrambled = outputBits > 8 ? (value * 7 + 3) << (16 - indexBits) : (value * 7 + 3) >> (indexBits - 8);
    return (scrambled & max) ^ (invert ? max : 0);
}

inline std::unique_ptr<uint8_t[]> BuildTestLUT(const SDisplayLUTRequest& r) {
    Requests().push_back(r);
    // The wider input decides the table length, with 256 entries at least: 12 and 8 bits give
    // 4096. The floor of 8 also keeps Entry's right shift valid.
    const int bits = std::max({8, r.inputBits, r.secondInputBits});
    const size_t n = size_t{1} << bits;
    const int width = r.outputBits > 8 ? 2 : 1;
    // The array starts uninitialised; the loop writes every entry, as one byte or as a 16-bit word
    // in native byte order.
    std::unique_ptr<uint8_t[]> table(new uint8_t[n * width]);
    for (size_t i = 0; i < n; ++i) {
        const uint32_t e = Entry(static_cast<uint32_t>(i), bits, r.outputBits, r.invert != 0);
        if (width == 1)
            table[i] = static_cast<uint8_t>(e);
        else
            reinterpret_cast<uint16_t*>(table.get())[i] = static_cast<uint16_t>(e);
    }
    return table;
}

class CTestHost final : public IImagingHost {
public:
    std::string baseCorr, expCorr;
    bool backlight = false;
    std::vector<COLORREF> colours = {0x808080};
    IWorkImageStore* store = nullptr;

    std::string GetProfileString(std::string_view section, std::string_view entry) override {
        if (section != "Special") return {};
        return entry == "BASECorr" ? baseCorr : entry == "EXPCorr" ? expCorr : std::string();
    }
    bool IsBacklightProcessing() override { return backlight; }
    COLORREF GetBacklightColour(int32_t index) override {
        // A bad index gives a value that RGB() cannot produce, since its top byte is zero.
        return index >= 0 && index < static_cast<int32_t>(colours.size()) ? colours[index] : 0xFFFFFFFF;
    }
    bool IsUserInterfaceThread() override { return false; }
    // A store set by the test is borrowed and must outlive its use here; otherwise the host's own
    // is handed out.
    IWorkImageStore& GetWorkImageStore() override { return store ? *store : m_store; }

private:
    CTempWorkImageStore m_store;
};

// Installs the builder and a host for one test.
struct SScopedRendering {
    CTestHost host;
    SScopedRendering() {
        Requests().clear();
        SetDisplayLUTBuilder(&BuildTestLUT, nullptr);
        SetImagingHost(&host);
    }
    // Runs before the host member is destroyed, so the registered pointer never dangles. It resets
    // to null rather than to earlier values, so two of these must not overlap.
    ~SScopedRendering() {
        SetDisplayLUTBuilder(nullptr, nullptr);
        SetImagingHost(nullptr);
    }
};

// Gives the reference back through Release() instead of deleting an object that others may still
// hold.
struct SLightDeleter {
    void operator()(CLightCharacteristic* c) const { c->Release(); }
};
using LightPtr = std::unique_ptr<CLightCharacteristic, SLightDeleter>;

// A characteristic for samples of `bits`, with its table built.
inline LightPtr MakeLight(int bits, int invert = 0, bool build = true) {
    CLightCharacteristic::SValues v;
    v.width = 256;
    v.centre = 128;
    v.params.invert = invert;
    v.params.inputBits = bits;
    v.params.secondInputBits = 8;
    v.params.outputBits = 8;
    LightPtr light(new CLightCharacteristic(v));
    if (build) light->ApplyColorize();
    return light;
}

struct CTestState {
    int32_t interpolation = 1;
    int32_t orientation = 0;
    bool grey = false;
    bool region = false;
    RECT clipped;
    // Mutable because the const GetClippedImageRect of figure and tile counts its calls here.
    mutable int clippedCalls = 0;
};

class CTestFigure final : public IFigureRenderState {
public:
    CTestState s;
    int32_t GetInterpolation() const override { return s.interpolation; }
    int32_t GetOrientation() const override { return s.orientation; }
    bool ShowsColourAsGrey() const override { return s.grey; }
    bool GetRegionSwitch() const override { return s.region; }
    RECT GetClippedImageRect(POINT, SIZE) const override {
        ++s.clippedCalls;
        return s.clipped;
    }
};

class CTestLayout final : public ITileTextLayout {
public:
    std::vector<int32_t> invalidated;
    bool InvalidateLine(int32_t kind) override {
        invalidated.push_back(kind);
        return true;
    }
};

class CTestTile final : public ITileRenderState {
public:
    CTestState s;
    bool greyBitmap = false;
    COLORREF background = RGB(10, 20, 30);
    // Borrowed pointers: the groups must stay alive while the tile is being rendered.
    std::vector<const SRenderGroup*> groups;
    // Starts at -1 so that a test can tell an untouched status from one set to 0.
    int32_t status = -1;
    CTestLayout layout;

    int32_t GetInterpolation() const override { return s.interpolation; }
    int32_t GetOrientation() const override { return s.orientation; }
    bool ShowsColourAsGrey() const override { return s.grey; }
    bool GetRegionSwitch() const override { return s.region; }
    RECT GetClippedImageRect(POINT, SIZE) const override {
        ++s.clippedCalls;
        return s.clipped;
    }
    bool UsesGreyBitmap() const override { return greyBitmap; }
    COLORREF GetPanelBackgroundColor() const override { return background; }
    const std::vector<const SRenderGroup*>& GetRenderGroups() const override { return groups; }
    void SetRenderStatus(int32_t value) override { status = value; }
    ITileTextLayout* GetTextLayout() override { return &layout; }
};

}  // namespace render_test
