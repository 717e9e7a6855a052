// Window/level presets of an image and its pixel-value description.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "dicom/DcvImage.h"
#include "dicom/DicomObjectInfo.h"
#include "dicom/DisplayLUT.h"
#include "dicom/LUTInfo.h"
#include "dicom/ModalityTable.h"

namespace {

constexpr double kScoreWeight = 0.6;

// Pads the number to three digits, so "Default" and 2 give "Default_002". FindLightSetting relies
// on these fixed lengths and on the space before the explanation.
std::string NumberedName(const char* stem, int number, const std::string& explanation) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%s_%03d", stem, number);
    std::string name = buffer;
    if (!explanation.empty()) name += " " + explanation;
    return name;
}

// Reads the backslash-separated integers of a best-window text.
class CValueCursor {
public:
    // Keeps a pointer, not a reference, so that a cursor can be assigned anew, as ReadBestWindows
    // does to start over. The text must outlive the cursor.
    CValueCursor(const std::string& text, size_t position) : m_textPtr(&text), m_position(position) {}
    // A position equal to the text's size still counts as a value: an empty text or a trailing
    // backslash yields one empty item, read as 0. Only m_done ends the sequence.
    bool HasValue() const { return m_position <= Text().size() && !m_done; }
    // The next value's integer prefix (0 for none); false at the end.
    bool Next(int& value) {
        if (!HasValue()) return false;
        const size_t end = Text().find('\\', m_position);
        const std::string item =
            Text().substr(m_position, end == std::string::npos ? std::string::npos : end - m_position);
        // Parsing stops at the first character that is not part of an integer, so "12.7" gives 12.
        value = static_cast<int>(std::strtol(item.c_str(), nullptr, 10));
        if (end == std::string::npos) {
            m_done = true;
        } else {
            m_position = end + 1;
        }
        return true;
    }
    // True means that count values were consumed, not that another one follows.
    bool Skip(size_t count) {
        int ignored = 0;
        for (size_t i = 0; i < count; ++i)
            if (!Next(ignored)) return false;
        return true;
    }

private:
    const std::string* m_textPtr;
    const std::string& Text() const { return *m_textPtr; }
    size_t m_position;
    bool m_done = false;
};

template <typename T>
const T* FrameEntry(const std::optional<std::vector<T>>& values, int frameNumber) {
    // Frame numbers start at 1. A missing list, a number below 1 or a list too short for the frame
    // gives nullptr, which callers take as "not given".
    if (!values || frameNumber < 1 || static_cast<size_t>(frameNumber) > values->size()) return nullptr;
    return &(*values)[static_cast<size_t>(frameNumber - 1)];
}

bool FitsInt(double value) {
    // NaN fails both comparisons and so counts as not fitting.
    return value >= -2147483648.0 && value <= 2147483647.0;
}

// A histogram result as a whole number; NaN and absurd values become 0.
int64_t WholeValue(double value) {
    // The limit also keeps the sums of window edges in ComputeRegionWindow far from the ends of
    // int64_t.
    return std::isfinite(value) && std::fabs(value) < 1e15 ? static_cast<int64_t>(value) : 0;
}

}  // namespace

double CDcvImage::ToModalityValue(double bufferValue) const {
    // The leading :: picks the free function; without it the member of the same name would be
    // found. The scale is built from the current fields on each call, so m_minimum, m_direction,
    // the rescale pair and the modality table must be set before any conversion.
    return ::ToModalityValue(
        MakeModalityScale(m_minimum, m_direction, m_rescaleSlope, m_rescaleIntercept, m_pixelValueShift, m_modalityLUT),
        bufferValue);
}

double CDcvImage::ToModalityValueInt(int bufferValue) const {
    return ::ToModalityValueInt(
        MakeModalityScale(m_minimum, m_direction, m_rescaleSlope, m_rescaleIntercept, m_pixelValueShift, m_modalityLUT),
        bufferValue);
}

int CDcvImage::ToBufferValue(double modalityValue) const {
    return ::ToBufferValue(
        MakeModalityScale(m_minimum, m_direction, m_rescaleSlope, m_rescaleIntercept, m_pixelValueShift, m_modalityLUT),
        modalityValue);
}

double CDcvImage::ScaleToModality(double steps) const {
    return ::ScaleToModality(
        MakeModalityScale(m_minimum, m_direction, m_rescaleSlope, m_rescaleIntercept, m_pixelValueShift, m_modalityLUT),
        steps);
}

// The order of the steps matters: rescale values, modality table, pixel range and direction feed
// ComputeActualRange; the actual range feeds the default window; that window repairs presets and
// fills m_initial. The ready flag is set after all of them.
void CDcvImage::BuildLightSettings(int compressionKind, int qualityValue, DicomObjectInfo& info) {
    m_compressionKind = compressionKind;
    m_qualityValue = qualityValue;
    m_pixelRepresentation = info.pixelRepresentation;

    // The frame's own attributes apply where it has them; a frame number outside the list leaves
    // the shared info.frame in use.
    const FrameInfo* own = &info.frame;
    if (info.frames && m_frameNumber >= 1 && static_cast<size_t>(m_frameNumber) <= info.frames->size())
        own = &(*info.frames)[static_cast<size_t>(m_frameNumber - 1)];
    // Chooses per group of attributes, and one matching flag is enough: a frame that declares just
    // its window centres still supplies the windows.
    auto pick = [&](uint32_t flags) -> const FrameInfo& { return (own->validFields & flags) ? *own : info.frame; };

    DeletePresets();
    // Runs on through both loops, and skipped tables use no number: two usable tables and one
    // window give VOILUT_001, VOILUT_002 and Default_003.
    int number = 0;
    for (const LUTInfo& lut : pick(FrameInfo::kVoiLuts).voiLuts) {
        if (!lut.IsUsable()) continue;
        // Within a group the table comes from the group; an image without one builds its own from
        // the same fields.
        CLUTInfo* shared =
            m_group != nullptr
                ? m_group->GetSharedLUT(lut)
                : CLUTInfo::Create(lut.entryCount, lut.firstMapped, lut.bitsPerEntry, lut.data.data(), lut.data.size(),
                                   lut.explanation.value_or(""), lut.lutType.value_or(""));
        if (shared == nullptr) continue;
        auto setting = std::make_unique<CLightSetting>(
            NumberedName("VOILUT", ++number, shared->GetExplanation()), std::trunc(shared->GetWindowWidth()),
            std::trunc(shared->GetWindowCentre()), CLightSetting::kFromObject);
        setting->AdoptCurve(shared);
        m_presets.push_back(std::move(setting));
    }
    // Widths are taken unchecked here; unusable ones are replaced further down, once the actual
    // range is known. Tables come before windows in m_presets, which the choice of the initial
    // setting depends on.
    for (const CWEInfo& window : pick(FrameInfo::kWindowCenters | FrameInfo::kWindowWidths).windows) {
        m_presets.push_back(std::make_unique<CLightSetting>(
            NumberedName("Default", ++number, window.explanation.value_or("")), std::trunc(window.width),
            std::trunc(window.center), CLightSetting::kFromObject));
    }

    m_voiLutFunction = pick(FrameInfo::kVoiLutFunction).voiLutFunction.value_or("");
    constexpr uint32_t kRescale = FrameInfo::kRescaleSlope | FrameInfo::kRescaleIntercept;
    // Both flags are required, unlike in pick: slope and intercept belong together, and one from
    // the frame must not be combined with the other from the shared info.
    const FrameInfo& rescale = (own->validFields & kRescale) == kRescale ? *own : info.frame;
    m_rescaleSlope = rescale.rescaleSlope;
    m_rescaleIntercept = rescale.rescaleIntercept;
    // Gives up the table of an earlier call. The pointer is cleared as well, since the frame may
    // have no usable modality table this time.
    if (m_modalityLUT != nullptr) m_modalityLUT->Release();
    m_modalityLUT = nullptr;
    const FrameInfo& modality = pick(FrameInfo::kModalityLut);
    if (modality.modalityLut && modality.modalityLut->IsUsable()) {
        const LUTInfo& lut = *modality.modalityLut;
        m_modalityLUT = m_group != nullptr
                            ? m_group->GetSharedLUT(lut)
                            : CLUTInfo::Create(lut.entryCount, lut.firstMapped, lut.bitsPerEntry, lut.data.data(),
                                               lut.data.size(), lut.explanation.value_or(""), lut.lutType.value_or(""));
    }
    m_lossySource = info.lossyCompressed ? 1 : 0;

    // Depths beyond 32 bits are not DICOM; holding them keeps every power
    // of two below representable.
    m_bitsStored = std::clamp<int>(info.bitsStored, 1, 32);
    const uint16_t* used = FrameEntry(info.actualBitsUsed, m_frameNumber);
    m_displayBits = used != nullptr ? *used : m_bitsStored;
    // A stated depth of 0 or above the stored bits is not believed; the stored depth replaces it.
    if (m_displayBits > m_bitsStored || m_displayBits <= 0) m_displayBits = m_bitsStored;
    m_pixelValueShift = 0;

    // Needs 64 bits: at a depth of 32 there are 4294967296 levels.
    const int64_t levels = int64_t{1} << m_displayBits;
    const int32_t* privateMin = FrameEntry(info.minPixelValue, m_frameNumber);
    const int32_t* privateMax = FrameEntry(info.maxPixelValue, m_frameNumber);
    const bool rangeKnown = privateMin != nullptr && privateMax != nullptr;
    if (rangeKnown) {
        m_minimum = *privateMin;
        m_maximum = *privateMax;
        // A flat range is widened by one step so that it has an extent. With 8 bits, 0..0 becomes
        // 0..1, while 255..255 has no room above and becomes 254..255.
        if (m_maximum == m_minimum) {
            if (m_maximum < levels - 1)
                ++m_maximum;
            else
                --m_minimum;
        }
    } else if (m_pixelRepresentation == 1) {
        // Signed pixels: 12 bits give -2048..2047.
        m_minimum = static_cast<int>(-levels / 2);
        m_maximum = static_cast<int>(std::min<int64_t>(levels - levels / 2 - 1, INT_MAX));
    } else {
        m_minimum = 0;
        // Unsigned pixels: 12 bits give 0..4095. At 32 bits the top would not fit an int and is
        // cut to INT_MAX.
        m_maximum = static_cast<int>(std::min<int64_t>(levels - 1, INT_MAX));
    }

    const bool hasBestTexts = info.bestWindowText.has_value() && info.bestLevelText.has_value();
    // Only a range given per frame can run backwards, as the computed ones have their maximum
    // above their minimum. Buffer values then count downwards from m_minimum.
    if (m_maximum < m_minimum) {
        m_direction = -1;
    } else {
        m_direction = 1;
        if (!info.bestWindowText && !info.bestLevelText && info.photometricText) m_inverted = info.inverted ? 1 : 0;
    }

    m_paddingThreshold = 0;
    int32_t padding = info.pixelPaddingValue;
    // The range limit takes precedence over the single padding value; 0x7FFFFFFF in either means
    // that it was not given.
    if (info.pixelPaddingRangeLimit != 0x7FFFFFFF) padding = info.pixelPaddingRangeLimit;
    if (padding != 0x7FFFFFFF && rangeKnown) {
        // In buffer units: one step beyond the padding value's buffer value.
        const int64_t threshold =
            m_direction == -1 ? int64_t{m_minimum} - padding - 1 : int64_t{padding} - m_minimum + 1;
        // Computed in 64 bits because the difference may exceed an int. Forward, with minimum
        // -1000 and padding -2000, the threshold is -2000 + 1000 + 1 = -999; backward, with
        // minimum 3000 and padding 4095, it is 3000 - 4095 - 1 = -1096.
        m_paddingThreshold = static_cast<int>(std::clamp<int64_t>(threshold, INT_MIN, INT_MAX));
    }

    // Done before ComputeActualRange, whose conversions go through this table.
    if (m_modalityLUT != nullptr) m_modalityLUT->SetDirection(m_direction);

    // ReadBestWindows appends from this count, so it has to start at 0 when the settings are built
    // again.
    m_bestWindowCount = 0;
    for (auto& setting : m_bestWindows) setting = CLightSetting();
    for (auto& setting : m_aggressiveWindows) setting = CLightSetting();
    if (hasBestTexts) ReadBestWindows(info);

    // The value range first: without best windows the default window that
    // replaces an unusable preset comes from it, and a window of width 0
    // must not survive as a preset.
    ComputeActualRange();
    // ComputeHistogramWindow falls back on m_initial when the pixels cannot be analysed. Seeding
    // it here makes the actual range the replacement for unusable presets in that case.
    m_initial->width = m_actualRange->width;
    m_initial->centre = m_actualRange->centre;
    m_initial->SetCurve(nullptr);
    for (auto& preset : m_presets) {
        if (preset->GetCurve() != nullptr) continue;
        // The test is written as a negation so that a NaN width fails it too. Presets with a curve
        // were skipped above and keep their values.
        if (!(preset->width > 0 && preset->width <= 2147483647.0) || !FitsInt(preset->centre))
            GetDefaultWindow(preset->width, preset->centre);
    }

    if (m_bestWindowCount > 0 && m_bestWindows[0].width == 0) {
        for (int i = 0; i < kBestWindowCount; ++i) {
            m_bestWindows[static_cast<size_t>(i)].width = m_aggressiveWindows[static_cast<size_t>(i)].width =
                m_actualRange->width;
            m_bestWindows[static_cast<size_t>(i)].centre = m_aggressiveWindows[static_cast<size_t>(i)].centre =
                m_actualRange->centre;
        }
    }

    m_initial->width = m_actualRange->width;
    m_initial->centre = m_actualRange->centre;
    m_initial->SetCurve(nullptr);
    GetDefaultWindow(m_initial->width, m_initial->centre);
    if (!m_presets.empty()) {
        // With UseVOILUT the first preset wins, which is a table if there is one; otherwise the
        // first preset without a curve. If all presets are curves and the option is off, the
        // default window from above stays.
        const bool useVOILUT = ModalitySetting(EImageSetting::UseVOILUT, m_modality, false) == 1;
        for (const auto& preset : m_presets) {
            if (useVOILUT || preset->GetCurve() == nullptr) {
                m_initial->CopyValuesFrom(*preset);
                break;
            }
        }
    }

    // Set only now that the fields above have their final values; the group is told and the figure
    // rebuilt after that.
    m_lightDataReady.store(1);
    if (m_group != nullptr) m_group->OnLightDataReady(this);
    RebuildOwnFigure();
}

// Each frame owns kBestWindowCount consecutive values in both texts, starting at the given
// character positions. The caller must have checked that both texts exist and have reset
// m_bestWindowCount.
void CDcvImage::ReadBestWindows(DicomObjectInfo& info) {
    const std::string& widths = *info.bestWindowText;
    const std::string& centres = *info.bestLevelText;
    // Frame 3 skips two full sets; frame numbers below 1 are read as the first frame.
    const size_t skip = static_cast<size_t>(std::max(0, m_frameNumber - 1)) * kBestWindowCount;
    CValueCursor width(widths, info.bestWindowFirst.value_or(0));
    CValueCursor centre(centres, info.bestLevelFirst.value_or(0));
    if (!width.Skip(skip) || !centre.Skip(skip)) {
        // Too few values for this frame: read the first frame's.
        width = CValueCursor(widths, info.bestWindowFirst.value_or(0));
        centre = CValueCursor(centres, info.bestLevelFirst.value_or(0));
    }
    int w = 0, c = 0;
    // Both cursors are asked before either moves, so a width without a centre ends the list
    // instead of forming a half-filled entry.
    while (m_bestWindowCount < kBestWindowCount && width.HasValue() && centre.HasValue() && width.Next(w) &&
           centre.Next(c)) {
        CLightSetting& best = m_bestWindows[static_cast<size_t>(m_bestWindowCount)];
        best = CLightSetting("Best " + std::to_string(m_bestWindowCount), w, c, CLightSetting::kFixed);
        ++m_bestWindowCount;
    }

    // The second block holds the aggressive windows of every frame. Read it
    // for this frame directly, so that frames initialised out of order get
    // theirs too.
    bool aggressive = false;
    if (info.bestWindowSecond && info.bestLevelSecond) {
        CValueCursor secondWidth(widths, *info.bestWindowSecond);
        CValueCursor secondCentre(centres, *info.bestLevelSecond);
        if (secondWidth.Skip(skip) && secondCentre.Skip(skip)) {
            aggressive = true;
            // Fills as many entries as there are best windows, keeping the two arrays parallel; a
            // value missing at the end of the text becomes 0.
            for (int n = 0; n < m_bestWindowCount; ++n) {
                CLightSetting& entry = m_aggressiveWindows[static_cast<size_t>(n)];
                entry.width = 0;
                entry.centre = 0;
                if (secondWidth.Next(w)) entry.width = w;
                if (secondCentre.Next(c)) entry.centre = c;
                entry.SetCurve(nullptr);
                entry.kind = CLightSetting::kFixed;
            }
        }
    }
    // Without a readable second block the aggressive windows start as copies of the plain ones,
    // and the scoring below still applies to them.
    if (!aggressive)
        for (int n = 0; n < m_bestWindowCount; ++n)
            m_aggressiveWindows[static_cast<size_t>(n)] = m_bestWindows[static_cast<size_t>(n)];

    // Prefer narrower windows of a higher coverage: each entry takes the
    // best-scoring entry at or after it (ties go to the later one).
    const double levels = std::ldexp(1.0, m_displayBits);
    // The base falls by 5 per entry, from 100. With 4096 levels, entry 0 of width 2048 scores 1.3
    // * 100 = 130 and entry 1 of width 1024 scores 1.45 * 95 = 137.75, so entry 0 takes over entry
    // 1's window.
    std::array<double, kBestWindowCount> score{};
    for (int n = 0; n < m_bestWindowCount; ++n)
        score[static_cast<size_t>(n)] =
            ((1.0 - m_aggressiveWindows[static_cast<size_t>(n)].width / levels) * kScoreWeight + 1.0) * (100 - 5 * n);
    // Runs from the end so that a winner can travel several places down. Its score moves with it;
    // otherwise the next comparison would use the score of the entry just replaced. Scores 130,
    // 100, 140 leave the third window in all three places.
    for (int n = m_bestWindowCount - 1; n >= 1; --n) {
        if (score[static_cast<size_t>(n)] >= score[static_cast<size_t>(n - 1)]) {
            m_aggressiveWindows[static_cast<size_t>(n - 1)] = m_aggressiveWindows[static_cast<size_t>(n)];
            score[static_cast<size_t>(n - 1)] = score[static_cast<size_t>(n)];
        }
    }
}

// Converts both ends of the buffer range and sorts them, since a negative slope or a backward
// direction can swap them. Also sets the modality limits that CheckPresets uses.
void CDcvImage::ComputeActualRange() {
    const double first = ToModalityValueInt(0);
    const double last =
        ToModalityValueInt(static_cast<int>(std::min<int64_t>(std::llabs(int64_t{m_maximum} - m_minimum), INT_MAX)));
    m_modalityMinimum = std::min(first, last);
    m_modalityMaximum = std::max(first, last);
    const double span = m_modalityMaximum - m_modalityMinimum;
    double scale = 1.0, lo = 0.0, hi = 0.0;
    // Wide ranges are rounded to whole units, halves upwards.
    if (span >= 100) {
        lo = std::floor(m_modalityMinimum + 0.5);
        hi = std::floor(m_modalityMaximum + 0.5);
    } else {
        // A small range is windowed at 1/1024 of its top value. A top at or
        // below 0 has no such scale: use 1/1024 of the span, and leave a
        // flat range unscaled.
        if (m_modalityMaximum > 0)
            scale = 1024.0 / m_modalityMaximum;
        else if (span > 0)
            scale = 1024.0 / span;
        // For 0..2 the scale is 512, the scaled ends are 0 and 1024, and the result is width 2,
        // centre 1. For -3..-1 the span of 2 gives the same scale, ends -1536 and -512, and width
        // 2, centre -2.
        lo = std::floor(scale * m_modalityMinimum + 0.5);
        hi = m_modalityMaximum > 0 ? 1024.0 : std::floor(scale * m_modalityMaximum + 0.5);
    }
    m_actualRange->width = (hi - lo) / scale;
    m_actualRange->centre = std::trunc((lo + hi) / 2) / scale;
    m_actualRange->SetCurve(nullptr);
}

// Returns settings owned by the image, or nullptr for an unknown name. Asking for "Auto Range"
// computes it afresh and overwrites the object handed out before.
CLightSetting* CDcvImage::FindLightSetting(const std::string& name) {
    if (name == "Actual Range") return m_actualRange.get();
    if (name == "Auto Range") return GetDefaultLightSetting();
    if (name == "Initial") return m_initial.get();
    size_t length = 0;
    if (name.compare(0, 7, "Default") == 0)
        length = 11;
    else if (name.compare(0, 6, "VOILUT") == 0)
        length = 10;
    else
        return nullptr;
    // The number must be followed by the end or by a space. The explanation after it is not
    // compared, so a preset is found by its number even if the texts differ. Needs a text of at
    // least this length, hence the size checks before it.
    auto endsThere = [length](const std::string& text) { return text.size() == length || text[length] == ' '; };
    if (name.size() < length || !endsThere(name)) return nullptr;
    for (const auto& preset : m_presets) {
        if (preset->name.size() >= length && preset->name.compare(0, length, name, 0, length) == 0 &&
            endsThere(preset->name))
            return preset.get();
    }
    return nullptr;
}

// Overwrites both arguments. Without best windows it goes through ComputeHistogramWindow and so
// changes m_autoRange as well. The arguments may be m_initial's own fields, because those are read
// before the results are written.
void CDcvImage::GetDefaultWindow(double& width, double& centre) {
    if (m_bestWindowCount == 0) {
        const CLightSetting* histogram = ComputeHistogramWindow();
        width = histogram->width;
        centre = histogram->centre;
        return;
    }
    const int percent = std::clamp(ModalitySetting(EImageSetting::WLFilter, m_modality, true), 55, 100);
    // One entry per 5 percent: 98 to 100 give entry 0, 93 to 97 entry 1, and 55 gives 9. A shorter
    // list answers with its last entry.
    const int index = std::min((102 - percent) / 5, m_bestWindowCount - 1);
    const bool aggressive = ModalitySetting(EImageSetting::WLAggressiveFilter, m_modality, true) == 1;
    const CLightSetting& entry =
        aggressive ? m_aggressiveWindows[static_cast<size_t>(index)] : m_bestWindows[static_cast<size_t>(index)];
    width = entry.width;
    centre = entry.centre;
}

CLightSetting* CDcvImage::GetDefaultLightSetting() {
    double width = 0, centre = 0;
    GetDefaultWindow(width, centre);
    m_autoRange->width = width;
    m_autoRange->centre = centre;
    m_autoRange->SetCurve(nullptr);
    return m_autoRange.get();
}

// Starts from m_initial's window, which remains the answer when the analysis fails, so the result
// is not null and has values in either case.
CLightSetting* CDcvImage::ComputeHistogramWindow() {
    m_autoRange->width = m_initial->width;
    m_autoRange->centre = m_initial->centre;
    m_autoRange->SetCurve(nullptr);
    double width = 0, centre = 0;
    if (ComputeRegionWindow(RECT{0, 0, m_columns, m_rows}, width, centre)) {
        m_autoRange->width = width;
        m_autoRange->centre = centre;
    }
    return m_autoRange.get();
}

// The outputs are written only on success, so callers can keep their own fallback in them.
bool CDcvImage::ComputeRegionWindow(const RECT& rect, double& widthOut, double& centreOut) {
    if (!HasLightData()) return false;
    const int percent = std::clamp(ModalitySetting(EImageSetting::WLFilter, m_modality, true), 55, 100);
    double w = 0, c = 0, aw = 0, ac = 0;
    // Loaded once, so that the null check and the call concern the same object.
    IImagePixels* const pixels = m_pixels.load();
    if (pixels == nullptr || !pixels->AnalyseWindow(rect, percent, w, c, aw, ac)) return false;
    if (ModalitySetting(EImageSetting::WLAggressiveFilter, m_modality, true) == 1) {
        w = aw;
        c = ac;
    }
    const int64_t width = WholeValue(w);
    // The analysis works in buffer values. Both edges are converted rather than the width alone,
    // which also suits a modality table. Width 101 and centre 50 give edges 0 and 101; under a
    // conversion of 2x - 1000 these become -1000 and -798, hence width 202 and centre -899.
    const int64_t lower = WholeValue(c) - width / 2;
    const int64_t upper = lower + width;
    const double low = ToModalityValueInt(static_cast<int>(std::clamp<int64_t>(lower, INT_MIN, INT_MAX)));
    const double high = ToModalityValueInt(static_cast<int>(std::clamp<int64_t>(upper, INT_MIN, INT_MAX)));
    // A falling conversion swaps the edges, so the sign is dropped.
    widthOut = std::fabs(high - low);
    centreOut = (high + low) / 2;
    return true;
}

// Returns 1 if the initial setting was replaced and 0 if it was kept. A setting already of the
// wanted kind, curve or plain window, is left alone, even if it is not the first preset.
int CDcvImage::UpdateInitialForVOI() {
    if (m_presets.empty()) return 0;
    if (ModalitySetting(EImageSetting::UseVOILUT, m_modality, false) == 1) {
        if (m_initial->GetCurve() != nullptr) return 0;
        for (const auto& preset : m_presets) {
            if (preset->GetCurve() != nullptr) {
                m_initial->CopyValuesFrom(*preset);
                return 1;
            }
        }
        return 0;
    }
    if (m_initial->GetCurve() == nullptr) return 0;
    for (const auto& preset : m_presets) {
        if (preset->GetCurve() == nullptr) {
            m_initial->CopyValuesFrom(*preset);
            return 1;
        }
    }
    // All presets are curves but none is wanted: use the default window, with the actual range in
    // place first as the histogram's fallback.
    m_initial->width = m_actualRange->width;
    m_initial->centre = m_actualRange->centre;
    m_initial->SetCurve(nullptr);
    GetDefaultWindow(m_initial->width, m_initial->centre);
    return 1;
}

// Drops any curve and ignores the presets. The current width and centre are not reset beforehand,
// so they survive when no histogram window can be computed. The figure is told after the new
// values are in place.
void CDcvImage::ResetInitialSetting() {
    m_initial->SetCurve(nullptr);
    GetDefaultWindow(m_initial->width, m_initial->centre);
    if (m_ownFigure) m_ownFigure->OnInitialReset();
}

// Judges the first preset, and the first matching case wins: -1 no presets, 1 a sole preset equal
// to the actual range within 1, 2 a centre outside the modality range, 3 a width over twice the
// actual one, 0 otherwise.
int CDcvImage::CheckPresets() const {
    if (m_presets.empty()) return -1;
    const CLightSetting& first = *m_presets.front();
    if (m_presets.size() == 1 && std::fabs(first.width - m_actualRange->width) <= 1 &&
        std::fabs(first.centre - m_actualRange->centre) <= 1)
        return 1;
    if (first.centre < m_modalityMinimum || first.centre > m_modalityMaximum) return 2;
    if (first.width > 2 * m_actualRange->width) return 3;
    return 0;
}

// True when there are no presets, or when the only one still equals the initial setting; several
// presets fail outright.
bool CDcvImage::PassesWindowOverrideTest() const {
    if (m_presets.empty()) return true;
    if (m_presets.size() != 1) return false;
    const CLightSetting& stored = *m_presets.front();
    // A stored curve is a window of its own: only the same curve matches it.
    if (stored.GetCurve() != nullptr || m_initial->GetCurve() != nullptr)
        return stored.GetCurve() == m_initial->GetCurve();
    return std::fabs(m_initial->width - stored.width) <= 1 && std::fabs(m_initial->centre - stored.centre) <= 1;
}

bool CDcvImage::ApplyWindowOverride() {
    // Best windows come from the object's texts and need no pixels, so only the histogram case may
    // have to wait.
    if (m_bestWindowCount == 0) {
        // The histogram of pixels still arriving (none yet, or a lossy level
        // of a progressive frame) is not the image's.
        IImagePixels* const pixels = m_pixels.load();
        const bool complete = pixels != nullptr && pixels->GetDecodedRows() > 0 &&
                              pixels->GetDecodedRows() == pixels->GetRows();
        if (!complete || (GetPump(false) != nullptr && m_loaded != 1)) {
            // Remembered for ApplyPendingWindowOverride. The false returned here means postponed,
            // whereas from TakeAutomaticWindow it means that the window did not change.
            m_windowOverridePending = true;
            return false;
        }
    }
    m_windowOverridePending = false;
    return TakeAutomaticWindow();
}

// Does not check the pixels again, so it has to be called once they are complete. Clearing the
// flag first makes each postponed request run once.
bool CDcvImage::ApplyPendingWindowOverride() {
    if (!m_windowOverridePending) return false;
    m_windowOverridePending = false;
    return TakeAutomaticWindow();
}

bool CDcvImage::TakeAutomaticWindow() {
    // A copy, because the reset overwrites m_initial in place and the views are handed the
    // previous window.
    const CLightSetting before = *m_initial;
    ResetInitialSetting();
    // Compared exactly: if nothing changed, the views are not notified.
    if (before.GetCurve() == m_initial->GetCurve() && before.width == m_initial->width &&
        before.centre == m_initial->centre)
        return false;
    ForEachView([&before](IImageView* view) { view->OnInitialWindowChanged(before); });
    return true;
}
