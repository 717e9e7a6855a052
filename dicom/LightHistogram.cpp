#include "dicom/LightHistogram.h"

#include <algorithm>
#include <cmath>

namespace {

int64_t RoundHalfUp(double value) { return static_cast<int64_t>(value + 0.5); }

}  // namespace

bool CLightHistogram::Reset(int32_t kind, bool isSigned, double baseCorrection,
                            double exponentCorrection, int32_t pixels) {
  const uint32_t bins = kind == kKind16Bit ? 65536u : 256u;
  if (kind != kind_ || counts_.size() != bins) {
    counts_.assign(bins, 0);
    lightCounts_.assign(bins, 0);
    kind_ = kind;
  } else {
    std::fill(counts_.begin(), counts_.end(), 0u);
    std::fill(lightCounts_.begin(), lightCounts_.end(), 0u);
  }
  bins_ = bins;
  signed_ = isSigned;
  baseCorrection_ = baseCorrection;
  exponentCorrection_ = exponentCorrection;
  pixels_ = pixels;
  widths_.fill(0);
  centres_.fill(0);
  lightWidths_.fill(0);
  lightCentres_.fill(0);
  return counts_.size() == bins && lightCounts_.size() == bins;
}

void CLightHistogram::Free() {
  counts_ = std::vector<uint32_t>();
  lightCounts_ = std::vector<uint32_t>();
  kind_ = -1;
  bins_ = 0;
}

void CLightHistogram::FindRange() {
  if (bins_ == 0) return;
  const uint32_t mask = bins_ - 1;
  const int32_t first = signed_ ? -static_cast<int32_t>(bins_ / 2) : 0;
  const int32_t last = first + static_cast<int32_t>(bins_) - 1;
  low_ = first;
  high_ = last;
  int32_t v = first;
  while (v <= last && counts_[static_cast<uint32_t>(v) & mask] == 0) ++v;
  if (v > last) return;  // nothing counted: the whole range
  low_ = v;
  v = last;
  while (counts_[static_cast<uint32_t>(v) & mask] == 0) --v;
  high_ = v;
}

void CLightHistogram::Compute(int percentage) {
  if (bins_ == 0) return;
  FindRange();
  const uint32_t mask = bins_ - 1;
  const int64_t n = static_cast<int64_t>(high_) - low_ + 1;
  const double c = std::log(30.0);
  const double d = std::log(1.001);
  const double mean = static_cast<double>(pixels_) / static_cast<double>(n);
  const double q = std::pow(mean, exponentCorrection_);
  const double floorValue = std::pow(baseCorrection_, -q);
  int64_t logTotal = 0;
  int64_t lightTotal = 0;
  for (int64_t v = low_; v <= high_; ++v) {
    const uint32_t bin = static_cast<uint32_t>(v) & mask;
    const double r = counts_[bin];
    const int64_t u = RoundHalfUp((std::log(r + 30.0) - c) / d);
    const double curve = std::pow(baseCorrection_, -std::pow(mean / (r + 1.0), exponentCorrection_));
    const int64_t b = std::max<int64_t>(0, RoundHalfUp((curve - floorValue) * 1000.0));
    counts_[bin] = static_cast<uint32_t>(u);
    lightCounts_[bin] = static_cast<uint32_t>(b);
    logTotal += u;
    lightTotal += b;
  }
  Windows(counts_, low_, high_, logTotal, percentage, widths_, centres_);
  Windows(lightCounts_, low_, high_, lightTotal, percentage, lightWidths_, lightCentres_);
}

void CLightHistogram::Windows(const std::vector<uint32_t>& values, int32_t low, int32_t high,
                              int64_t total, int percentage, std::array<int32_t, kLevels>& widths,
                              std::array<int32_t, kLevels>& centres) {
  if (values.empty() || high < low) return;
  const uint32_t mask = static_cast<uint32_t>(values.size() - 1);
  auto value = [&](int64_t index) { return values[static_cast<uint32_t>(index) & mask]; };

  struct Level {
    int64_t target = 0;
    int64_t sum = 0;
    int64_t j = 0;
    int64_t bestI = 0;
    int64_t bestJ = 0;
    int64_t bestSum = 0;
  };
  const int levels = percentage != 0 ? 1 : kLevels;
  std::array<Level, kLevels> level;
  for (int k = 0; k < levels; ++k) {
    const int share = percentage != 0 ? percentage : 100 - 5 * k;
    // At least one, so that an empty histogram keeps the whole range.
    level[k].target = std::max<int64_t>(1, RoundHalfUp(static_cast<double>(share) * total / 100.0));
    level[k].j = low;
    level[k].bestI = low;
    level[k].bestJ = static_cast<int64_t>(high) + 1;
    level[k].bestSum = total;
  }
  for (int64_t i = low; i <= high; ++i) {
    bool reached = false;
    for (int k = 0; k < levels; ++k) {
      Level& l = level[k];
      while (l.j <= high && l.sum < l.target) l.sum += value(l.j++);
      if (l.sum < l.target) continue;
      reached = true;
      const int64_t width = l.j - i;
      const int64_t bestWidth = l.bestJ - l.bestI;
      if (width < bestWidth || (width == bestWidth && l.sum > l.bestSum)) {
        l.bestI = i;
        l.bestJ = l.j;
        l.bestSum = l.sum;
      }
    }
    if (!reached) break;
    for (int k = 0; k < levels; ++k)
      if (i < level[k].j) level[k].sum -= value(i);
  }
  for (int k = 0; k < levels; ++k) {
    widths[k] = static_cast<int32_t>(level[k].bestJ - level[k].bestI);
    centres[k] = static_cast<int32_t>((level[k].bestJ + level[k].bestI) / 2);
  }
}
