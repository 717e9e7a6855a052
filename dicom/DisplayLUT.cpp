/*
 * Converts between the integer values of an image buffer and modality values, and builds the table
 * that gives each buffer value its grey level or colour for display. The conversion functions work
 * from one SModalityScale, either through its table or through slope and intercept, with a power
 * of two shift applied to the buffer value. BuildDisplayLUT chooses the modality step and the VOI
 * function, lets FillTable evaluate the entries, and finally passes the grey result through the
 * colorizer if there is one. Nothing is kept between calls. Two small text helpers format values
 * for display.
 */
#include "dicom/DisplayLUT.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <new>

#include "dicom/LUTInfo.h"
#include "dicom/LightCharColorize.h"

namespace {

// Shifts beyond 31 bits have no meaning for 16-bit buffers; holding them
// keeps 2^k finite and the integer shifts defined.
int32_t ClampShift(int32_t k) { return std::clamp(k, -31, 31); }

// The exponent is clamped first, so k = -2 gives 0.25 and k = 40 gives 2^31.
double Pow2(int32_t k) { return std::ldexp(1.0, ClampShift(k)); }

// floor(x + 0.5) held to the int32 range; NaN gives 0.
int32_t RoundToInt32(double x) {
    const double r = std::floor(x + 0.5);
    if (!(r == r)) return 0;
    // Both limits are tested before the cast, because converting a double outside the int32 range
    // is undefined. Halves round upwards: 2.5 gives 3 and -2.5 gives -2.
    if (r <= std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
    if (r >= std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(r);
}

// Indices into tables of at most 65536 entries: anything beyond +-2^40 is
// simply "far outside", which the clamped look-ups treat alike.
int64_t FloorToIndex(double x) {
    const double f = std::floor(x);
    if (!(f == f)) return 0;
    // The limits are +-2^40, so infinities also become values that the cast can hold and that
    // leave room for later additions.
    return static_cast<int64_t>(std::clamp(f, -1099511627776.0, 1099511627776.0));
}

// v * 2^k for an integer buffer value (rounding down for negative k).
int64_t ShiftValue(int64_t v, int32_t k) {
    k = ClampShift(k);
    // Multiplying avoids a left shift of a negative value. With k = -1, -5 becomes -3. An int32
    // value times 2^31 still fits in 64 bits.
    return k >= 0 ? v * (int64_t{1} << k) : v >> -k;
}

// Used as a template argument, so the function is selected once per table and not again for every
// entry.
enum class EVoi { kLinear, kLinearExact, kSigmoid, kTable };

// The VOI transformation: window or VOI LUT, 0..1 before inversion.
struct SVoi {
    // `width` must not be negative; BuildDisplayLUT takes its absolute value. The table is
    // borrowed from the caller and is set exactly when `function` is kTable.
    EVoi function = EVoi::kLinear;
    double width = 0.0, centre = 0.0;
    const CLUTInfo* table = nullptr;
    double first = 0.0, span = 0.0;  // table output at its first entry, last minus first
    int64_t firstMapped = 0;

    // Modality values outside [low, high] give 0 or 1 (after rounding to
    // `maxValue` levels): the rest of the table is filled in blocks.
    void Saturation(uint32_t maxValue, double& low, double& high) const {
        switch (function) {
            case EVoi::kTable:
                // Below the first mapped value the look-up stays on the first entry, which gives
                // 0; past the last it stays on the last entry, which gives 1.
                low = static_cast<double>(firstMapped), high = low + table->GetCount();
                break;
            case EVoi::kSigmoid: {
                // 1 / (1 + e^-u) rounds to 0 below u = -ln(2 max - 1), to max above its negative.
                const double reach = width / 4 * std::log(2.0 * maxValue - 1);
                // For 255 levels ln(509) is about 6.23, so a width of 400 saturates about 623 to
                // either side of the centre, well beyond the nominal window.
                low = centre - reach, high = centre + reach;
                break;
            }
            case EVoi::kLinearExact:
                low = centre - width / 2, high = centre + width / 2;
                break;
            case EVoi::kLinear:
            default: {
                // Centre 40 and width 400 give half = 199.5 and limits of -160 and 239, the points
                // where VoiValue reaches exactly 0 and 1.
                const double half = width > 1.0 ? (width - 1.0) / 2 : 0.0;
                low = centre - 0.5 - half, high = centre - 0.5 + half;
                break;
            }
        }
    }
};

// Gives the unclamped VOI result for one modality value; FillEntries limits it to 0..1. Each
// branch handles the width or span that would otherwise make it divide by zero.
template <EVoi F>
double VoiValue(const SVoi& voi, double x) {
    if constexpr (F == EVoi::kTable) {
        if (voi.span == 0.0)  // a flat table: a ramp over its input range instead
            return (x - static_cast<double>(voi.firstMapped)) / voi.table->GetCount();
        const int32_t v = voi.table->AtClamped(FloorToIndex(x) - voi.firstMapped);
        // Dividing by a signed span makes falling tables run from 0 to 1 as well: with first 100
        // and last 0, an output of 25 gives -75 / -100 = 0.75.
        return (v - voi.first) / voi.span;
    } else if constexpr (F == EVoi::kSigmoid) {
        // A zero width would give 0 / 0 at the centre, so the curve becomes a step with 0.5
        // exactly there.
        if (voi.width == 0.0) return x > voi.centre ? 1.0 : x < voi.centre ? 0.0 : 0.5;
        return 1.0 / (1.0 + std::exp(-4.0 * (x - voi.centre) / voi.width));
    } else if constexpr (F == EVoi::kLinearExact) {
        if (voi.width <= 0.0) return x > voi.centre ? 1.0 : 0.0;
        return (x - voi.centre) / voi.width + 0.5;
    } else {
        // Windows narrower than one value are a threshold at c - 0.5.
        if (voi.width <= 1.0) return x > voi.centre - 0.5 ? 1.0 : 0.0;
        return (x - voi.centre + 0.5) / (voi.width - 1.0) + 0.5;
    }
}

// Computes the entries [begin, end). The index goes unchanged to both `modality` and `out`, so
// parts of a table can be filled separately and in any order.
template <EVoi F, class T, class Modality>
void FillEntries(T* out, int32_t begin, int32_t end, const Modality& modality, const SVoi& voi, uint32_t maxValue,
                 uint32_t flip) {
    const double scale = maxValue;
    for (int32_t i = begin; i < end; ++i) {
        double y = VoiValue<F>(voi, modality(i));
        y = y > 0.0 ? (y < 1.0 ? y : 1.0) : 0.0;  // NaN ends up at 0 too
        // Adding 0.5 before the truncating cast rounds to the nearest level. As maxValue has all
        // its bits set, the XOR with it equals maxValue - v: 200 becomes 55 at 8 bits.
        out[i] = static_cast<T>(static_cast<uint32_t>(y * scale + 0.5) ^ flip);
    }
}

template <EVoi F, class T>
void FillTable(T* out, int32_t count, const SDisplayLUTInputs& in, const CLUTInfo* modalityLUT, const SVoi& voi,
               uint32_t maxValue, uint32_t flip) {
    // Table output need not rise steadily with the index, so no saturated blocks can be assumed
    // and every entry is evaluated. With shift 2 and first mapped value 50, index 100 reads table
    // entry 350.
    if (modalityLUT) {
        const int64_t firstMapped = modalityLUT->GetFirstMapped();
        const int32_t k = in.shift;
        const auto modality = [&](int32_t i) {
            return static_cast<double>(modalityLUT->AtClamped(ShiftValue(i, k) - firstMapped));
        };
        FillEntries<F>(out, 0, count, modality, voi, maxValue, flip);
        return;
    }
    const double a = in.intercept;
    // A slope of 0 counts as 1; otherwise all entries would share one value and the division by t
    // below would fail.
    const double t = (in.slope == 0.0 ? 1.0 : in.slope) * Pow2(in.shift);
    const auto modality = [a, t](int32_t i) { return a + t * i; };
    // Modality values rise (or fall) with the index: only the entries whose
    // values lie inside the saturation limits need the function, those
    // before and after take the value of the first and last entry. Two
    // entries of margin on either side absorb rounding at the limits.
    double low = 0, high = 0;
    voi.Saturation(maxValue, low, high);
    // Solves a + t * i for the index at each limit. Intercept -1024, t = 1 and limits -160 and 239
    // give 864 and 1263, so only entries 862 to 1265 are computed. A negative t reverses the two,
    // hence the swap.
    double from = (low - a) / t, to = (high - a) / t;
    if (from > to) std::swap(from, to);
    // Infinite or NaN bounds cannot be turned into indices, so the whole table is computed.
    if (!std::isfinite(from) || !std::isfinite(to)) {
        FillEntries<F>(out, 0, count, modality, voi, maxValue, flip);
        return;
    }
    // Clamping happens in double, before the casts, and `end` is held at or above `begin`. A
    // window wholly outside the table leaves an empty range, and one of the fills below then
    // covers every entry.
    const int32_t begin = static_cast<int32_t>(std::clamp(std::floor(from) - 2, 0.0, double(count)));
    const int32_t end = static_cast<int32_t>(std::clamp(std::ceil(to) + 3, double(begin), double(count)));
    FillEntries<F>(out, begin, end, modality, voi, maxValue, flip);
    if (begin > 0) {
        // The end value is computed, not assumed to be 0, since a negative slope or the flip can
        // make the first entry the bright one.
        FillEntries<F>(out, 0, 1, modality, voi, maxValue, flip);
        std::fill(out + 1, out + begin, out[0]);
    }
    if (end < count) {
        FillEntries<F>(out, count - 1, count, modality, voi, maxValue, flip);
        std::fill(out + end, out + count - 1, out[count - 1]);
    }
}

// Turns the run-time choice of function into a template argument. The calls name an EVoi value as
// first argument, which selects the overload above and not this one.
template <class T>
void FillTable(T* out, int32_t count, const SDisplayLUTInputs& in, const CLUTInfo* modalityLUT, const SVoi& voi,
               uint32_t maxValue, bool complement) {
    const uint32_t flip = complement ? maxValue : 0;
    switch (voi.function) {
        case EVoi::kTable: return FillTable<EVoi::kTable>(out, count, in, modalityLUT, voi, maxValue, flip);
        case EVoi::kSigmoid: return FillTable<EVoi::kSigmoid>(out, count, in, modalityLUT, voi, maxValue, flip);
        case EVoi::kLinearExact:
            return FillTable<EVoi::kLinearExact>(out, count, in, modalityLUT, voi, maxValue, flip);
        case EVoi::kLinear:
        default: return FillTable<EVoi::kLinear>(out, count, in, modalityLUT, voi, maxValue, flip);
    }
}

}  // namespace

bool ShowsGreyInverted(std::string_view photometric, std::string_view presentationShape,
                       std::string_view captureModel, std::string_view captureVersion) {
    // The order matters: only monochrome images can be inverted, then an explicit presentation
    // shape decides, and only without one does the photometric interpretation count. The
    // photometric strings are matched by prefix, so trailing padding does no harm; the others must
    // match exactly.
    if (photometric.rfind("MONOCHROME", 0) != 0) return false;
    if (presentationShape == "INVERSE") return true;
    if (presentationShape == "IDENTITY") return false;
    return photometric.rfind("MONOCHROME1", 0) == 0 && !(captureModel == "SuperDASM" && captureVersion == "1.0");
}

// Folds minimum and direction into slope and intercept, so that modality = intercept + slope * v
// for an unshifted buffer value v. Minimum 100, rescale slope 2, rescale intercept -1000 and
// direction -1 give intercept -800 and slope -2; v = 10 is then -820. The table is kept as a
// pointer and must outlive the scale.
SModalityScale MakeModalityScale(int32_t minimum, int32_t direction, double rescaleSlope, double rescaleIntercept,
                                 int32_t shift, const CLUTInfo* modalityLUT) {
    SModalityScale scale;
    scale.intercept = minimum * rescaleSlope + rescaleIntercept;
    scale.slope = (direction < 0 ? -1.0 : 1.0) * rescaleSlope;
    scale.shift = shift;
    scale.lut = modalityLUT;
    scale.minimum = minimum;
    // Reduced to -1 or 1 because the table look-ups compare with exactly -1.
    scale.direction = direction < 0 ? -1 : 1;
    return scale;
}

// Inverse of the linear case of ToModalityValue, rounded and held to int32. With a = -1024, b = 2
// and shift 1, the modality value 0 becomes 1024 / 4 = 256. A zero step skips the division.
int32_t ModalityToBufferValue(double x, double a, double b, int32_t shift) {
    const double t = b * Pow2(shift);
    double y = x - a;
    if (t != 1.0 && t != 0.0) y /= t;
    return RoundToInt32(y);
}

// Inverse look-up, for a table with at least one entry and rising values. It takes the last entry
// not above the rounded x: among 0, 10, 20, 30 the value 14.6 rounds to 15 and gives index 1.
// Values beyond either end take the end entry.
int32_t ModalityToBufferValueByTable(double x, int32_t minimum, int32_t direction, const CLUTInfo& table,
                                     int32_t shift) {
    const double r = std::floor(x + 0.5);
    const int32_t count = table.GetCount();
    const int32_t* entries = table.GetData();
    int32_t index = count - 1;
    if (r <= entries[0]) {
        index = 0;
    } else if (r < entries[count - 1]) {
        for (int32_t j = 1; j < count; ++j)
            if (r < entries[j]) {
                index = j - 1;
                break;
            }
    }
    // Undoes the steps of LutValueAt in reverse: index to stored value, minus the minimum, then
    // direction and shift. The work stays in 64 bits until the final clamp.
    int64_t value = int64_t{index} + table.GetFirstMapped() - minimum;
    if (direction == -1) value = -value;
    const int32_t k = ClampShift(shift);
    if (k > 0) value /= int64_t{1} << k;
    if (k < 0) value *= int64_t{1} << -k;
    return static_cast<int32_t>(std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(),
                                                    std::numeric_limits<int32_t>::max()));
}

int32_t LutValueAt(int64_t bufferValue, const CLUTInfo& table, int32_t direction, int32_t minimum) {
    // Bounding the value first keeps the additions below from overflowing.
    bufferValue = std::clamp<int64_t>(bufferValue, -1099511627776, 1099511627776);
    const int64_t stored = direction == -1 ? int64_t{minimum} - bufferValue : int64_t{minimum} + bufferValue;
    return table.AtClamped(stored - table.GetFirstMapped());
}

int32_t LutValueAtReal(double bufferValue, const CLUTInfo& table, int32_t direction, int32_t minimum) {
    if (direction == -1) bufferValue = -bufferValue;
    // The direction is applied before rounding, so halves round upwards in stored values: 2.5 with
    // direction -1 reads the entry for minimum - 2.
    const int64_t stored = int64_t{minimum} + FloorToIndex(bufferValue + 0.5);
    return table.AtClamped(stored - table.GetFirstMapped());
}

double ToModalityValue(const SModalityScale& s, double x) {
    const double p = Pow2(s.shift);
    if (s.lut) return LutValueAtReal(x * p, *s.lut, s.direction, s.minimum);
    const double t = s.slope * p;
    // A zero step leaves x unscaled, matching ModalityToBufferValue, so the two still invert each
    // other.
    if (t != 1.0 && t != 0.0) x *= t;
    if (s.intercept != 0.0) x += s.intercept;
    return x;
}

double ToModalityValueInt(const SModalityScale& s, int32_t v) {
    // The integer shift rounds down, while the real-valued path rounds to nearest: with direction
    // 1 and shift -1, the value 3 reads offset 1 here but offset 2 through ToModalityValue.
    if (s.lut) return LutValueAt(ShiftValue(v, s.shift), *s.lut, s.direction, s.minimum);
    return ToModalityValue(s, static_cast<double>(v));
}

int32_t ToBufferValue(const SModalityScale& s, double x) {
    if (s.lut) return ModalityToBufferValueByTable(x, s.minimum, s.direction, *s.lut, s.shift);
    return ModalityToBufferValue(x, s.intercept, s.slope, s.shift);
}

// Converts a difference, such as a window width, so the intercept plays no part and a negative
// slope still gives a positive size.
double ScaleToModality(const SModalityScale& s, double n) {
    const double t = s.slope * Pow2(s.shift);
    if (t != 1.0 && t != 0.0) return std::fabs(n * t);
    return n;
}

// Resamples the table so that entry j belongs to buffer value j, with minimum and direction
// already applied. Minimum 100 and maximum 355 give 256 entries, read at 100 + j, or at 100 - j
// for direction -1. Null comes back without a table, for too wide a range or when memory runs out.
CLUTInfo* MakeModalityLUTInfo(const CLUTInfo* lut, int32_t direction, int32_t minimum, int32_t maximum) {
    if (lut == nullptr) return nullptr;
    // The subtraction is done in 64 bits because the difference of two int32 values can overflow,
    // and the limit is checked before anything is allocated.
    const int64_t range = std::llabs(int64_t{maximum} - minimum);
    if (range >= CLUTInfo::kMaxEntries) return nullptr;
    std::vector<int32_t> values;
    try {
        values.resize(static_cast<size_t>(range + 1));
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    for (int64_t j = 0; j <= range; ++j) values[static_cast<size_t>(j)] = LutValueAt(j, *lut, direction, minimum);
    return CLUTInfo::FromValues(0, 32, std::move(values));
}

// The pointer refers to storage inside the object, and `kind` tells the caller its element type.
const void* SDisplayLUT::Data() const {
    switch (kind) {
        case kWords: return words.data();
        case kColours: return colours.get();
        case kBytes:
        default: return bytes.data();
    }
}

// Returns null when memory runs out or the colorizer delivers nothing; the caller owns the result.
std::unique_ptr<SDisplayLUT> BuildDisplayLUT(const SDisplayLUTInputs& in) {
    // A table marked -1 belongs to values stored backwards; a flat one maps
    // nothing. Both leave the modality step to slope and intercept.
    const CLUTInfo* modalityLUT = in.modalityLUT;
    if (modalityLUT && (modalityLUT->GetDirection() == -1 || modalityLUT->First() == modalityLUT->Last()))
        modalityLUT = nullptr;

    SVoi voi;
    // Each reason to reverse the greys toggles this flag, so two of them cancel: an inverted view
    // of data with a negative slope is filled without a flip.
    bool complement = in.invert != 0;
    if (in.voiLUT) {
        voi.function = EVoi::kTable;
        voi.table = in.voiLUT;
        voi.first = in.voiLUT->First();
        voi.span = static_cast<double>(in.voiLUT->Last()) - in.voiLUT->First();
        voi.firstMapped = in.voiLUT->GetFirstMapped();
        // A falling table shows its first entry brightest.
        if (voi.span < 0) complement = !complement;
    } else {
        // An unknown or empty function name falls back to the linear window.
        voi.function = in.voiFunction == "SIGMOID"        ? EVoi::kSigmoid
                       : in.voiFunction == "LINEAR_EXACT" ? EVoi::kLinearExact
                                                          : EVoi::kLinear;
        voi.width = std::fabs(in.windowWidth);
        voi.centre = in.windowCentre;
    }
    // Values stored backwards (slope below 0) are shown as their complement.
    if (!modalityLUT && in.slope < 0) complement = !complement;

    // 2^16 entries at most: a buffer value never has more than 16 bits.
    const int bits = std::clamp(std::max({8, in.inputBits, in.secondInputBits}), 8, 16);
    // The widest input decides, with at least 8 bits: 12 and 8 bits give 4096 entries.
    const int32_t count = int32_t{1} << bits;
    // With a colorizer the grey values serve as its indices, so its index width sets their depth
    // and in.outputBits is ignored.
    const int outputBits = in.colorizer ? (in.colorizer->GetIndexBits() > 8 ? 16 : 8) : (in.outputBits > 8 ? 16 : 8);
    const uint32_t maxValue = (uint32_t{1} << outputBits) - 1;

    std::unique_ptr<SDisplayLUT> table(new (std::nothrow) SDisplayLUT);
    if (!table) return nullptr;
    table->count = count;
    table->maxValue = static_cast<int32_t>(maxValue);
    // The vectors report a failed allocation by throwing; catching it here gives callers the same
    // null as the nothrow new above.
    try {
        if (outputBits == 16) {
            table->kind = SDisplayLUT::kWords;
            table->words.resize(static_cast<size_t>(count));
            FillTable(table->words.data(), count, in, modalityLUT, voi, maxValue, complement);
        } else {
            table->kind = SDisplayLUT::kBytes;
            table->bytes.resize(static_cast<size_t>(count));
            FillTable(table->bytes.data(), count, in, modalityLUT, voi, maxValue, complement);
        }
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    if (in.colorizer) {
        // Must follow the fill, as the colours are looked up from the finished grey entries. Those
        // are emptied afterwards, and Data() then hands out the colours.
        table->colours = outputBits == 16 ? in.colorizer->ColorizeWords(table->words.data(), count)
                                          : in.colorizer->ColorizeBytes(table->bytes.data(), count);
        if (!table->colours) return nullptr;
        table->kind = SDisplayLUT::kColours;
        table->bytes = {};
        table->words = {};
    }
    return table;
}

// Larger values get fewer decimals. The result 7 is not a digit count: ValueToText takes it as the
// request for exponent form, which NaN and values below 0.001 receive.
int DecimalsForRange(double magnitude) {
    const double x = std::fabs(magnitude);
    if (x >= 100) return 0;
    if (x >= 10) return 2;
    if (x >= 1) return 3;
    if (x >= 0.1) return 4;
    if (x >= 0.01) return 5;
    if (x >= 0.001) return 6;
    return 7;
}

std::string ValueToText(double value, int decimals) {
    // Anything above 7 means automatic: 0.05 selects 5 decimals and prints as 0.05000, and 0.00042
    // prints as 4.2000e-04.
    if (decimals > 7) decimals = DecimalsForRange(value);
    char text[512];
    if (decimals == 0) {
        const double r = std::floor(value + 0.5);
        // Only values that fit a long long may be cast; NaN and larger ones take the floating
        // format. The integer path also prints -0.3 as 0 and not as -0.
        if (std::fabs(r) < 9.0e18)
            std::snprintf(text, sizeof text, "%lld", static_cast<long long>(r));
        else
            std::snprintf(text, sizeof text, "%.0f", r);
    } else if (decimals == 7) {
        std::snprintf(text, sizeof text, "%.4e", value);
    } else {
        // Even the largest double, with 309 digits before the point, fits the buffer at the few
        // decimals possible here.
        std::snprintf(text, sizeof text, "%.*f", decimals, value);
    }
    return text;
}
