#pragma once
// Filter generators: they describe their parameters, make default values,
// keep the presets of their kind (each generator is a preset container) and
// turn a parameter list into a convolution processor. Every generator here is
// a radial curve: a curve of the normalised distance from the kernel centre,
// sampled on a grid eight times finer than the kernel, optionally scaled to
// sum 1, and reduced to an odd-sized, mirror-symmetric square kernel.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "imaging/ImageProcessingManager.h"
#include "imaging/OverlayIconMouseEvent.h"
#include "imaging/PresetContainer.h"
#include "imaging/ProcessingValues.h"

class CDicomImage;
class IImageProcessor;

// Commands of the generator's context menu.
enum : int32_t {
    kCmdDeleteFilter = 201,
    kCmdFilterProperties = 301,
};

class IImageProcessingGeneratorData : public IOverlayIconMouseEvent, public CPresetContainer {
public:
    using CPresetContainer::CPresetContainer;

    bool OnOverlayIconMouseEvent(int32_t iconId, int32_t phase, int32_t button, POINT point,
                                 IImageProcessingManager* tile) override;
    // A new list of default values, one per parameter description.
    virtual CRefPtr<SImageProcessingDataList> CreateDefaultData() const = 0;
    // A convolution processor made by the image's processor factory, with the
    // kernel of these values; null when no kernel results.
    virtual CRefPtr<IImageProcessor> CreateFilter(const SImageProcessingDataList* data, CDicomImage& image) = 0;
    // Keeps coupled values consistent after the user changed one; true when a
    // value was changed.
    virtual bool AdjustParameters(SImageProcessingDataList& data, int32_t changedIndex) = 0;
    virtual void FillContextMenu(std::vector<SContextMenuItem>& menu);
    virtual bool OnContextMenuCommand(int32_t command, IImageProcessingManager* manager);
};

// The working values of one curve, made per filter.
struct SCurveParameters {
    virtual ~SCurveParameters() = default;
};

struct SFilterKernel {
    int32_t size = 0;
    std::vector<double> weights;  // size x size, row-major
};

class CGenericCurve : public IImageProcessingGeneratorData {
public:
    using IImageProcessingGeneratorData::IImageProcessingGeneratorData;

    CRefPtr<SImageProcessingDataList> CreateDefaultData() const override;
    CRefPtr<IImageProcessor> CreateFilter(const SImageProcessingDataList* data, CDicomImage& image) override;

    // The kernel of these values (held within their ranges), or null when a
    // normalised curve sums to 0. Kernels are cached per parameter values:
    // building one costs a search over thousands of exponentials.
    std::shared_ptr<const SFilterKernel> GetKernel(const SImageProcessingDataList* data);

    // The radius in pixels and the curve's working values.
    virtual std::unique_ptr<SCurveParameters> ComputeCurveParameters(double& radius,
                                                                     const SImageProcessingDataList& data) const = 0;
    virtual double EvaluateCurve(double x, const SCurveParameters* block, double radius) const = 0;

    const std::vector<std::unique_ptr<SImageProcessingValueDescData>>& GetParameterDescriptions() const {
        return m_parameterDescriptions;
    }
    bool IsNormalised() const { return m_normalise; }
    size_t CachedKernelCount() const;

protected:
    std::vector<std::unique_ptr<SImageProcessingValueDescData>> m_parameterDescriptions;
    bool m_normalise = true;

private:
    std::shared_ptr<const SFilterKernel> BuildKernel(const SImageProcessingDataList& data) const;

    mutable std::mutex m_cacheLock;
    std::map<std::vector<double>, std::shared_ptr<const SFilterKernel>> m_kernels;
};

// Kernel size of a radius: 2R + 1 truncated, made odd.
int32_t KernelSizeForRadius(double radius);
// The kernel row (or column) that grid sample t of a kernel of this radius
// adds to.
int32_t KernelCellOfSample(int32_t t, double radius);
// The kernel of a radial curve: f(x) for the normalised distance x of each
// grid sample; null when normalise is set and the samples sum to 0 (or to no
// finite number).
std::shared_ptr<SFilterKernel> SampleRadialKernel(double radius, bool normalise,
                                                  const std::function<double(double)>& f);
