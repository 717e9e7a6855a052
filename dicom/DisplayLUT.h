#pragma once
// The display look-up table of a grey image and the conversions between
// buffer values and modality values.
//
// Buffer values are what the pixel object holds: non-negative offsets from
// the image's minimum stored value m, running in direction d (1 or -1) and
// shifted by k bits: buffer value v stands for the stored value m + d*v*2^k,
// whose modality value is (stored) * slope + intercept, or the modality LUT's
// output for it. The builder and the conversions take this as intercept
// a = m*slope + intercept (the modality value of buffer value 0) and slope
// b = d*slope (modality units per buffer step), plus k.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class CLUTInfo;
struct SLightCharColorize;

// How an image's buffer values become modality values.
struct SModalityScale {
    double intercept = 0.0;  // a
    double slope = 1.0;      // b
    int32_t shift = 0;       // k
    const CLUTInfo* lut = nullptr;  // modality LUT over stored values, or null
    int32_t minimum = 0;     // m
    int32_t direction = 1;   // d
};

// Whether a grey image shows its values inverted, as DCMTK renders it: a
// Presentation LUT Shape decides when the object gives one ("INVERSE" or
// "IDENTITY"), else MONOCHROME1 does, except for the one capture device
// that writes MONOCHROME1 for images meant upright.
bool ShowsGreyInverted(std::string_view photometric, std::string_view presentationShape,
                       std::string_view captureModel, std::string_view captureVersion);

// From the image record's own fields.
SModalityScale MakeModalityScale(int32_t minimum, int32_t direction, double rescaleSlope, double rescaleIntercept,
                                 int32_t shift, const CLUTInfo* modalityLUT);

// Modality value of a (real) buffer value; through the modality LUT when
// there is one, else slope and intercept. A slope of 0 counts as 1.
double ToModalityValue(const SModalityScale& scale, double bufferValue);
double ToModalityValueInt(const SModalityScale& scale, int32_t bufferValue);
// Nearest buffer value of a modality value (the inverse of the above).
int32_t ToBufferValue(const SModalityScale& scale, double modalityValue);
// Modality size of a run of n buffer steps.
double ScaleToModality(const SModalityScale& scale, double steps);

// The pieces of the conversions, for callers that hold their own values.
// Nearest buffer value of x with intercept a, slope b and shift k.
int32_t ModalityToBufferValue(double x, double a, double b, int32_t shift);
// Buffer value whose stored value the (increasing) modality table maps to x.
int32_t ModalityToBufferValueByTable(double x, int32_t minimum, int32_t direction, const CLUTInfo& table,
                                     int32_t shift);
// Table output for the stored value of buffer value v (held to the first and
// last entry outside the table).
int32_t LutValueAt(int64_t bufferValue, const CLUTInfo& table, int32_t direction, int32_t minimum);
int32_t LutValueAtReal(double bufferValue, const CLUTInfo& table, int32_t direction, int32_t minimum);

// The modality value of every buffer value 0..|maximum - minimum| as a 32-bit
// table with first mapped value 0: what the pixel object's LUT-aware block
// operations take, and a modality LUT that the display builder can use for an
// image whose minimum is not 0. Null without a LUT, and for a range wider
// than 65536 values (an unknown or broken range).
CLUTInfo* MakeModalityLUTInfo(const CLUTInfo* lut, int32_t direction, int32_t minimum, int32_t maximum);

// A finished display table: one entry per buffer value, grey bytes, grey
// 16-bit words, or 4-byte colours (blue, green, red, 0) after a colorizer.
struct SDisplayLUT {
    enum EKind { kBytes, kWords, kColours };
    EKind kind = kBytes;
    int32_t count = 0;
    int32_t maxValue = 255;  // of the grey entries (255 or 65535)
    std::vector<uint8_t> bytes;
    std::vector<uint16_t> words;
    std::unique_ptr<uint32_t[]> colours;

    const void* Data() const;
};

// Everything a display table is built from.
struct SDisplayLUTInputs {
    double intercept = 0.0;  // a
    double slope = 1.0;      // b; below 0 the table is the complement (values stored backwards)
    // Modality LUT indexed by buffer value (first mapped value counted in
    // buffer values): the image's own table when its minimum is 0, else
    // MakeModalityLUTInfo's. Ignored when marked -1 or flat.
    const CLUTInfo* modalityLUT = nullptr;
    double windowWidth = 0.0;
    double windowCentre = 0.0;
    std::string_view voiFunction;  // "LINEAR" (or empty), "LINEAR_EXACT", "SIGMOID"
    const CLUTInfo* voiLUT = nullptr;  // takes the place of the window
    int invert = 0;
    int inputBits = 8;
    int shift = 0;  // k
    int outputBits = 8;  // above 8: 16-bit entries
    int secondInputBits = 8;
    SLightCharColorize* colorizer = nullptr;
};

// The table for buffer values 0 .. 2^max(8, inputBits, secondInputBits) - 1
// (at most 65536 entries). Null when the memory is not there.
std::unique_ptr<SDisplayLUT> BuildDisplayLUT(const SDisplayLUTInputs& inputs);

// Decimals to show a value of this magnitude with: 0 from 100 up ... 7 below
// 0.001 (7 meaning exponent notation).
int DecimalsForRange(double magnitude);
// A value as text: decimals above 7 are chosen by DecimalsForRange, 0 gives
// the nearest integer, 7 exponent notation with four decimals.
std::string ValueToText(double value, int decimals);
