#include "imaging/GenericCurve.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "imaging/ConvolutionFilter.h"
#include "imaging/DicomImage.h"

namespace {

// Geometry shared by the sampling and the mapping: grid of N = 8·size samples
// whose disc fills the grid; the grid is laid over the kernel with a margin
// of h samples on each side (m samples in all).
struct SGridGeometry {
    int32_t size;
    int32_t n;
    double h;
    double m;
};

SGridGeometry GeometryOf(double radius) {
    SGridGeometry g;
    const double twoR1 = radius * 2 + 1;
    const uint32_t u = twoR1 > 0 ? static_cast<uint32_t>(twoR1) : 0;
    g.size = static_cast<int32_t>(u | 1);
    g.n = 8 * g.size;
    g.h = ((static_cast<double>(u & ~1u) - 2 * radius) * 0.5 + 0.5) / g.size * g.n;
    g.m = g.n + 2 * g.h;
    return g;
}

int32_t CellOf(int32_t t, const SGridGeometry& g) {
    const auto cell = static_cast<int32_t>(std::floor((t + g.h) * g.size / g.m));
    return std::clamp(cell, 0, g.size - 1);
}

std::shared_ptr<SFilterKernel> SampleKernel(double radius, bool normalise, const std::function<double(double)>& f) {
    const SGridGeometry g = GeometryOf(radius);
    // The largest radius the parameter ranges allow is 15 (a 31 x 31 kernel);
    // anything far beyond is refused rather than sampled.
    if (!(radius >= 0) || g.size > 255) return nullptr;
    const int32_t n = g.n;
    const double c0 = n / 2;
    std::vector<double> grid(static_cast<size_t>(n) * n);
    for (int32_t t = 0; t < n; ++t)
        for (int32_t j = 0; j < n; ++j) {
            const double x = std::sqrt((j - c0) * (j - c0) + (t - c0) * (t - c0)) / c0;
            grid[static_cast<size_t>(t) * n + j] = x <= 1.0 ? f(x) : 0.0;
        }
    if (normalise) {
        double sum = 0;
        for (double v : grid) sum += v;
        if (sum == 0.0 || !std::isfinite(sum)) return nullptr;
        const double scale = 1.0 / sum;
        for (double& v : grid) v *= scale;
    }
    auto kernel = std::make_shared<SFilterKernel>();
    const int32_t size = g.size;
    kernel->size = size;
    std::vector<double> cells(static_cast<size_t>(size) * size, 0.0);
    std::vector<int32_t> cellOf(static_cast<size_t>(n));
    for (int32_t t = 0; t < n; ++t) cellOf[static_cast<size_t>(t)] = CellOf(t, g);
    for (int32_t t = 0; t < n; ++t)
        for (int32_t j = 0; j < n; ++j)
            cells[static_cast<size_t>(cellOf[static_cast<size_t>(t)]) * size + cellOf[static_cast<size_t>(j)]] +=
                grid[static_cast<size_t>(t) * n + j];
    // The grid's first row and column have no mirror partner, and a sample on
    // a cell boundary falls to one side: average each weight with its mirror
    // images so that the kernel is symmetric and never shifts the image.
    kernel->weights.resize(cells.size());
    for (int32_t i = 0; i < size; ++i)
        for (int32_t j = 0; j < size; ++j) {
            const int32_t mi = size - 1 - i, mj = size - 1 - j;
            auto at = [&](int32_t r, int32_t c) { return cells[static_cast<size_t>(r) * size + c]; };
            // Summed in sorted order so that all four mirror positions get
            // the very same number.
            std::array<double, 4> v = {at(i, j), at(i, mj), at(mi, j), at(mi, mj)};
            std::sort(v.begin(), v.end());
            kernel->weights[static_cast<size_t>(i) * size + j] = (v[0] + v[1] + v[2] + v[3]) / 4;
        }
    return kernel;
}

}  // namespace

int32_t KernelSizeForRadius(double radius) { return GeometryOf(radius).size; }

int32_t KernelCellOfSample(int32_t t, double radius) { return CellOf(t, GeometryOf(radius)); }

std::shared_ptr<SFilterKernel> SampleRadialKernel(double radius, bool normalise,
                                                  const std::function<double(double)>& f) {
    return SampleKernel(radius, normalise, f);
}

bool IImageProcessingGeneratorData::OnOverlayIconMouseEvent(int32_t iconId, int32_t phase, int32_t button,
                                                            POINT point, IImageProcessingManager* tile) {
    if (button != 1 && button != 2 && button != 4) return false;
    if (phase != 1 || !tile) return true;
    if (button == 1) {
        tile->ToggleEnhancementWindow();
    } else if (button == 2) {
        std::vector<SContextMenuItem> menu;
        FillContextMenu(menu);
        OnContextMenuCommand(tile->TrackContextMenu(point, menu), tile);
    } else {
        tile->RemoveProcessing(iconId);
        tile->PushFilterSetToPanel();
    }
    return true;
}

void IImageProcessingGeneratorData::FillContextMenu(std::vector<SContextMenuItem>& menu) {
    menu.push_back({kCmdDeleteFilter, "Delete Filter"});
    menu.push_back({0, {}});
    menu.push_back({kCmdFilterProperties, "Filter Properties"});
}

bool IImageProcessingGeneratorData::OnContextMenuCommand(int32_t command, IImageProcessingManager* manager) {
    if (!manager) return false;
    if (command == kCmdDeleteFilter) {
        manager->RemoveProcessing(0);
        manager->PushFilterSetToPanel();
        return true;
    }
    if (command == kCmdFilterProperties) {
        manager->ToggleEnhancementWindow();
        return true;
    }
    return false;
}

CRefPtr<SImageProcessingDataList> CGenericCurve::CreateDefaultData() const {
    CRefPtr<SImageProcessingDataList> list(new SImageProcessingDataList);
    for (const auto& desc : m_parameterDescriptions) list->values.push_back(desc->CreateValue());
    return list;
}

std::shared_ptr<const SFilterKernel> CGenericCurve::BuildKernel(const SImageProcessingDataList& data) const {
    double radius = 0;
    std::unique_ptr<SCurveParameters> block = ComputeCurveParameters(radius, data);
    return SampleKernel(radius, m_normalise, [&](double x) { return EvaluateCurve(x, block.get(), radius); });
}

std::shared_ptr<const SFilterKernel> CGenericCurve::GetKernel(const SImageProcessingDataList* data) {
    // Work on values held within their ranges: the list may come from a
    // stored panel state or from another program.
    CRefPtr<SImageProcessingDataList> values = CreateDefaultData();
    std::vector<double> key;
    for (size_t i = 0; i < values->values.size(); ++i) {
        auto* d = dynamic_cast<SImageProcessingDoubleData*>(values->values[i].get());
        if (!d) continue;
        if (data && i < data->values.size()) d->value = d->desc->Clamp(data->GetDouble(i, d->desc->defaultValue));
        key.push_back(d->value);
    }
    {
        std::lock_guard guard(m_cacheLock);
        auto it = m_kernels.find(key);
        if (it != m_kernels.end()) return it->second;
    }
    std::shared_ptr<const SFilterKernel> kernel = BuildKernel(*values);
    std::lock_guard guard(m_cacheLock);
    if (m_kernels.size() >= 64) m_kernels.clear();  // live edits make many; keep the cache small
    m_kernels.emplace(std::move(key), kernel);
    return kernel;
}

size_t CGenericCurve::CachedKernelCount() const {
    std::lock_guard guard(m_cacheLock);
    return m_kernels.size();
}

CRefPtr<IImageProcessor> CGenericCurve::CreateFilter(const SImageProcessingDataList* data, CDicomImage& image) {
    auto processor = CRefPtr<IImageProcessor>::Adopt(image.CreateProcessor(kProcessorConvolution, this));
    auto* matrix = dynamic_cast<SBaseKernelMatrix*>(processor.Get());
    if (!matrix) return {};
    std::shared_ptr<const SFilterKernel> kernel = GetKernel(data);
    if (!kernel || !matrix->SetKernel(kernel->size, kernel->weights.data())) return {};
    return processor;
}
