/*
 * Defines three radial filter curves: sharpening, smoothing and edge detection.
 * ComputeCurveParameters turns the user's values into a radius and a parameter block, and
 * EvaluateCurve then needs that same block and radius for each point. Sharpening and edge
 * detection share one band-pass shape, whose amplitude ZeroSumAmplitude solves numerically so that
 * the curve sums to about zero over a disc. Parameters are addressed by index, so the order in
 * which a constructor pushes its descriptions must match the presets, the computation and the
 * adjustment.
 */
#include "imaging/GaussianCurves.h"

#include <cmath>
#include <vector>

namespace {

struct SText {
    int32_t id;
    const char* text;
};

// Texts 42215 and 42216 describe the core and kernel sizes of both sharpening and edge detection,
// so an edit shows in both.
const SText kTexts[] = {
    {42206, "Sharpness"},
    {42207, "Sharpen edges."},
    {42208, "Weight:"},
    {42209, "Core size:"},
    {42210, "Kernel size:"},
    {42211, "Size unit:"},
    {42212, "pixel"},
    {42213, "mm"},
    {42214, "Filter strength. Higher value applies a stronger filter."},
    {42215, "Magnitude of the image feature being analyzed, as a percentage of the kernel size. Smaller core values "
            "sharpen lines but can enhance noise. Larger core values reduce noise but can blur lines."},
    {42216, "Size of the processing matrix, in unit size. Larger kernel sizes increase processing time."},
    {42217, "Kernel size units."},
    {42218, "Smoothing"},
    {42219, "Reduce noise to smooth image."},
    {42220, "Size:"},
    {42221, "Size unit:"},
    {42222, "Size of the processing matrix, in unit size."},
    {42223, "Filter size units."},
    {42224, "Edge detection"},
    {42225, "Identify sharp changes in image continuity"},
    {42226, "Weight:"},
    {42227, "Size unit:"},
    {42228, "Filter strength. Higher value applies a stronger filter."},
    {42229, "Kernel size units."},
    {42310, "Core Size:"},
    {42311, "Kernel Size:"},
};

constexpr double kMaxRadius = 15.0;

struct SBandPassParameters final : SCurveParameters {
    double a = 0;  // amplitude
    double c = 0;  // core fraction (sharpening) or scale (edge detection)
    // Core size before division by the radius; edge detection sets it because its c holds the
    // scale. Sharpening leaves it at 0.
    double core = 0;
};

// A peak of height a at the centre minus a ring of height 2 around x = c. Here c is the core's
// share of the radius and has to lie strictly between 0 and 1, as both c and 1 - c are divisors.
// The declared parameter ranges keep it between 0.1 and about 0.67. For c = 1/3 the value at the
// centre is about a - 1.03.
double BandPass(double x, double a, double c) {
    return a * std::exp(-4 * x * x / c) - 2 * std::exp(-4 * (x - c) * (x - c) / (1 - c));
}

void AddFactoryPreset(CGenericCurve& curve, const char* name, const char* description, std::initializer_list<double> values) {
    auto preset = std::make_unique<SPresetImageProcessingData>();
    preset->name = name;
    preset->description = description;
    preset->factoryState = kFactoryPresetShown;
    auto filter = std::make_unique<SPresetIPFilterData>();
    filter->generator = &curve;
    filter->data = curve.CreateDefaultData();
    size_t i = 0;
    // Fills the leading parameters only; those after the last given value, such as the size unit,
    // keep their defaults.
    for (double v : values) filter->data->SetDouble(i++, v);
    preset->filters.push_back(std::move(filter));
    curve.AddPreset(preset);
}

std::unique_ptr<SImageProcessingListDescData> SizeUnit(ProcessingTextFn text, int32_t label, int32_t description) {
    return std::make_unique<SImageProcessingListDescData>(text(label), text(description),
                                                          std::vector<std::string>{text(42212)}, 0);
}

// Keeps core size x kernel size within the largest radius.
bool AdjustCoreAndKernel(SImageProcessingDataList& data, int32_t changed) {
    const double k = data.GetDouble(1), K = data.GetDouble(2);
    // The value just edited stays and the other gives way. Core 6 with kernel 3 makes 18: after a
    // core edit the kernel becomes 15 / 6 = 2.5, after a kernel edit the core becomes 15 / 3 = 5.
    // At the largest core, 10, the kernel becomes 1.5, just its declared minimum.
    if (k * K <= kMaxRadius) return false;
    if (changed == 1 && k > 0) {
        data.SetDouble(2, kMaxRadius / k);
        return true;
    }
    if (changed == 2 && K > 0) {
        data.SetDouble(1, kMaxRadius / K);
        return true;
    }
    // An edit of another parameter corrects nothing here; ComputeCurveParameters caps the radius
    // in any case.
    return false;
}

}  // namespace

std::string DefaultProcessingText(int32_t id) {
    for (const SText& t : kTexts)
        if (t.id == id) return t.text;
    return {};
}

// Finds the amplitude a at which the band-pass, sampled on a 127 x 127 grid over the unit disc,
// sums to within 0.1 of zero. The sum rises steadily with a, since the factors e1 are positive,
// which is what makes bisection work.
double ZeroSumAmplitude(double c, double* positiveSum, int* steps) {
    // The terms are linear in a: keep both exponentials of every point inside
    // the disc, in grid order, and sum a·e1 - 2·e2 per step.
    std::vector<double> e1, e2;
    // Capacity only: about 63 x 63 x pi = 12469 grid points lie in the disc, and another number
    // would change nothing but the allocations.
    e1.reserve(12453);
    e2.reserve(12453);
    for (int i = 0; i <= 126; ++i)
        for (int j = 0; j <= 126; ++j) {
            // Distance from the middle cell (63, 63), scaled so that 63 cells are 1. Corners
            // beyond the disc are left out, while points exactly on the rim count.
            const double r = std::sqrt(static_cast<double>((j - 63) * (j - 63) + (i - 63) * (i - 63))) / 63;
            if (r > 1) continue;
            e1.push_back(std::exp(-4 * r * r / c));
            e2.push_back(std::exp(-4 * (r - c) * (r - c) / (1 - c)));
        }
    double positive = 0;
    auto sum = [&](double a) {
        double s = 0;
        // Reset on each call, so that after the loop it belongs to the amplitude returned, which
        // is the last one tried.
        positive = 0;
        for (size_t k = 0; k < e1.size(); ++k) {
            const double term = a * e1[k] - 2 * e2[k];
            s += term;
            if (term > 0) positive += term;
        }
        return s;
    };
    // The start point 0, where the sum is negative, is not one of the bounds. The first step tries
    // (1100 - 1000) / 2 = 50; if the sum there is above 0.1, hi becomes 50 and lo jumps from -1000
    // to 0, so the next try is 25. From then on aPrev is already one of the bounds.
    double aPrev = 0, sPrev = sum(0), hi = 1100, lo = -1000, a = 0;
    int step = 0;
    // Bisection halves the interval every step; 200 steps are far beyond what
    // any reachable core fraction needs, and bound the loop for any input.
    while (step < 200) {
        ++step;
        a = (hi + lo) / 2;
        const double s = sum(a);
        if (s < -0.1) {
            lo = a;
            if (sPrev > 0) hi = aPrev;
        } else if (s > 0.1) {
            hi = a;
            if (sPrev < 0) lo = aPrev;
        } else {
            // Within the tolerance. A sum that is not a number fails both comparisons and ends the
            // search here too.
            break;
        }
        aPrev = a;
        sPrev = s;
    }
    if (positiveSum) *positiveSum = positive;
    if (steps) *steps = step;
    return a;
}

CSharpeningGaussianCurve::CSharpeningGaussianCurve(ProcessingTextFn text)
    : CGenericCurve(text(42206), "Sharpness", text(42207)) {
    m_normalise = true;
    // Index 0 is the weight, 1 the core size, 2 the kernel size and 3 the unit. The defaults 5, 2
    // and 3 are repeated as fallbacks in ComputeCurveParameters; change them together.
    m_parameterDescriptions.push_back(
        std::make_unique<SImageProcessingDoubleDescData>(text(42208), text(42214), 0.1, 10.0, 5.0, 0.05));
    m_parameterDescriptions.push_back(
        std::make_unique<SImageProcessingDoubleDescData>(text(42209), text(42215), 0.5, 10.0, 2.0, 0.05));
    m_parameterDescriptions.push_back(
        std::make_unique<SImageProcessingDoubleDescData>(text(42210), text(42216), 1.5, 10.0, 3.0, 0.05));
    m_parameterDescriptions.push_back(SizeUnit(text, 42211, 42217));
    AddFactoryPreset(*this, "Small", "Small kernel sized default sharpness filter.", {6.0, 0.5, 3.0});
    AddFactoryPreset(*this, "Medium", "Medium kernel sized default sharpness filter.", {6.0, 1.0, 3.0});
    AddFactoryPreset(*this, "Large", "Large kernel sized default sharpness filter.", {6.0, 2.0, 3.0});
    // Needs the presets in place, so it has to follow the calls that add them.
    m_defaultPreset = GetPresetAt(GetPresetPosition(1));
}

std::unique_ptr<SCurveParameters> CSharpeningGaussianCurve::ComputeCurveParameters(
    double& radius, const SImageProcessingDataList& data) const {
    const double w = data.GetDouble(0, 5.0), k = data.GetDouble(1, 2.0), K = data.GetDouble(2, 3.0);
    radius = std::min(kMaxRadius, k * K);
    auto block = std::make_unique<SBandPassParameters>();
    // Uses the capped radius: core 6 and kernel 3 give radius 15 instead of 18, and so c = 0.4
    // instead of 1/3.
    block->c = k / radius;
    // The surplus over the zero-sum amplitude keeps the curve's sum above zero. It shrinks as the
    // weight grows, 1 at weight 5 and 0.5 at 10, so the negative ring counts for more and the
    // filter is stronger. The weight must not be 0; its declared minimum is 0.1.
    block->a = ZeroSumAmplitude(block->c) + 5 / w;
    return block;
}

double CSharpeningGaussianCurve::EvaluateCurve(double x, const SCurveParameters* block, double) const {
    // An unchecked cast: the block has to come from this class's own ComputeCurveParameters.
    const auto* p = static_cast<const SBandPassParameters*>(block);
    return BandPass(x, p->a, p->c);
}

bool CSharpeningGaussianCurve::AdjustParameters(SImageProcessingDataList& data, int32_t changedIndex) {
    return AdjustCoreAndKernel(data, changedIndex);
}

CSmoothGaussianCurve::CSmoothGaussianCurve(ProcessingTextFn text)
    : CGenericCurve(text(42218), "Smoothing", text(42219)) {
    m_normalise = true;
    m_parameterDescriptions.push_back(
        std::make_unique<SImageProcessingDoubleDescData>(text(42220), text(42222), 1.0, 10.0, 4.0, 0.01));
    m_parameterDescriptions.push_back(SizeUnit(text, 42221, 42223));
    AddFactoryPreset(*this, "Small", "Small kernel sized default smooth filter.", {1.75});
    AddFactoryPreset(*this, "Medium", "Medium kernel sized default smooth filter.", {3.5});
    AddFactoryPreset(*this, "Large", "Large kernel sized default smooth filter.", {7.0});
    m_defaultPreset = GetPresetAt(GetPresetPosition(1));
}

std::unique_ptr<SCurveParameters> CSmoothGaussianCurve::ComputeCurveParameters(
    double& radius, const SImageProcessingDataList& data) const {
    // The size is the radius itself and needs no cap, as its declared maximum of 10 is below
    // kMaxRadius. The curve depends on nothing else, so the block is an empty base object.
    radius = data.GetDouble(0, 4.0);
    return std::make_unique<SCurveParameters>();
}

double CSmoothGaussianCurve::EvaluateCurve(double x, const SCurveParameters*, double radius) const {
    // The radius enters unsquared: at radius 4 the curve is 1 at x = 0, about 0.37 at x = 1 and
    // 0.02 at x = 2.
    return std::exp(-4 * x * x / radius);
}

CEdgeDetectionGaussianCurve::CEdgeDetectionGaussianCurve(ProcessingTextFn text)
    : CGenericCurve(text(42224), "Edge detection", text(42225)) {
    // This curve sums to about zero and gets its scale from the weight in ComputeCurveParameters
    // instead.
    m_normalise = false;
    // The weight may be negative, which flips the sign of the whole curve.
    m_parameterDescriptions.push_back(
        std::make_unique<SImageProcessingDoubleDescData>(text(42226), text(42228), -100.0, 100.0, 2.0, 0.05));
    m_parameterDescriptions.push_back(
        std::make_unique<SImageProcessingDoubleDescData>(text(42310), text(42215), 0.5, 10.0, 0.5, 0.05));
    m_parameterDescriptions.push_back(
        std::make_unique<SImageProcessingDoubleDescData>(text(42311), text(42216), 1.5, 10.0, 7.0, 0.05));
    m_parameterDescriptions.push_back(SizeUnit(text, 42227, 42229));
    AddFactoryPreset(*this, "Small", "Small kernel sized default edge detection filter.", {2.0, 1.0, 3.0});
    AddFactoryPreset(*this, "Medium", "Medium kernel sized default edge detection filter.", {2.0, 2.0, 3.0});
    AddFactoryPreset(*this, "Large", "Large kernel sized default edge detection filter.", {2.0, 4.0, 3.0});
    m_defaultPreset = GetPresetAt(GetPresetPosition(1));
}

std::unique_ptr<SCurveParameters> CEdgeDetectionGaussianCurve::ComputeCurveParameters(
    double& radius, const SImageProcessingDataList& data) const {
    const double w = data.GetDouble(0, 2.0), k = data.GetDouble(1, 0.5), K = data.GetDouble(2, 7.0);
    radius = std::min(kMaxRadius, k * K);
    auto block = std::make_unique<SBandPassParameters>();
    double positive = 0;
    block->a = ZeroSumAmplitude(k / radius, &positive);
    // Scales the curve so that its positive part sums to the weight on the solver's grid; the
    // negative part then sums to about minus the weight. With a positive sum of 400 and weight 2
    // the scale is 0.005. Without any positive part the scale is 0 and the curve flat, which
    // avoids a division by zero.
    block->c = positive > 0 ? w / positive : 0.0;
    block->core = k;
    return block;
}

double CEdgeDetectionGaussianCurve::EvaluateCurve(double x, const SCurveParameters* block, double radius) const {
    const auto* p = static_cast<const SBandPassParameters*>(block);
    // The radius must be the one ComputeCurveParameters returned; with another, core / radius
    // would no longer be the fraction the amplitude was solved for, and the sum would drift from
    // zero.
    return p->c * BandPass(x, p->a, p->core / radius);
}

bool CEdgeDetectionGaussianCurve::AdjustParameters(SImageProcessingDataList& data, int32_t changedIndex) {
    return AdjustCoreAndKernel(data, changedIndex);
}
