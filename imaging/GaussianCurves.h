#pragma once
// The three filter generators: sharpening, smoothing and edge detection, each
// a Gaussian radial curve with its parameters and three factory presets
// (Small, Medium, Large; Medium is the default).

#include <cstdint>
#include <string>

#include "imaging/GenericCurve.h"

// Texts of the generators by string-table number; the interface language may
// replace them. Stored names never use them (see IPresetContainer::GetKey).
using ProcessingTextFn = std::string (*)(int32_t id);
std::string DefaultProcessingText(int32_t id);

// The amplitude a at which a·exp(-4r²/c) - 2·exp(-4(r - c)²/(1 - c)) sums to
// about 0 (within 0.1) over the unit disc of a 127 x 127 reference grid,
// found by bisection. positiveSum receives the sum of the positive terms of
// the last evaluation, steps the number of bisection steps.
double ZeroSumAmplitude(double c, double* positiveSum = nullptr, int* steps = nullptr);

class CSharpeningGaussianCurve final : public CGenericCurve {
public:
    explicit CSharpeningGaussianCurve(ProcessingTextFn text = DefaultProcessingText);
    std::unique_ptr<SCurveParameters> ComputeCurveParameters(double& radius,
                                                             const SImageProcessingDataList& data) const override;
    double EvaluateCurve(double x, const SCurveParameters* block, double radius) const override;
    bool AdjustParameters(SImageProcessingDataList& data, int32_t changedIndex) override;
};

class CSmoothGaussianCurve final : public CGenericCurve {
public:
    explicit CSmoothGaussianCurve(ProcessingTextFn text = DefaultProcessingText);
    std::unique_ptr<SCurveParameters> ComputeCurveParameters(double& radius,
                                                             const SImageProcessingDataList& data) const override;
    double EvaluateCurve(double x, const SCurveParameters* block, double radius) const override;
    bool AdjustParameters(SImageProcessingDataList&, int32_t) override { return false; }
};

class CEdgeDetectionGaussianCurve final : public CGenericCurve {
public:
    explicit CEdgeDetectionGaussianCurve(ProcessingTextFn text = DefaultProcessingText);
    std::unique_ptr<SCurveParameters> ComputeCurveParameters(double& radius,
                                                             const SImageProcessingDataList& data) const override;
    double EvaluateCurve(double x, const SCurveParameters* block, double radius) const override;
    bool AdjustParameters(SImageProcessingDataList& data, int32_t changedIndex) override;
};
