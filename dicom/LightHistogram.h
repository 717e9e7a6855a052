#pragma once
// Histogram of the stored values of an image (or a region of it) and the
// automatic windows derived from it: for ten coverage levels (100 %, 95 % …
// 55 % of the picture) the narrowest run of values holding that share, once
// on a logarithmically compressed histogram and once on a "light" histogram
// in which a value's weight rises with its count but levels off above the
// mean count.
#include <array>
#include <cstdint>
#include <vector>

class CLightHistogram {
 public:
  static constexpr int kLevels = 10;
  static constexpr int32_t kKind16Bit = 2;  // 65536 bins; any other kind: 256 bins

  // Prepares for counting: reallocates the bins when the kind changes and
  // clears counts and results. True when the arrays exist.
  bool Reset(int32_t kind, bool isSigned, double baseCorrection, double exponentCorrection,
             int32_t pixels);
  // Counts one stored value (signed values wrap into the bins).
  void Add(int32_t value) { ++counts_[static_cast<uint32_t>(value) & (bins_ - 1)]; }
  // The bins, for callers that count on their own.
  uint32_t* Counts() { return counts_.data(); }
  uint32_t Bins() const { return bins_; }

  // Sets Low and High: the lowest and highest value counted (the whole range
  // when nothing was).
  void FindRange();
  // With 0 fills all ten levels of both histograms; with a percentage p
  // fills level 0 of both with the run holding p percent.
  void Compute(int percentage);
  // Releases the bins.
  void Free();

  int32_t Low() const { return low_; }
  int32_t High() const { return high_; }
  int32_t Width(int level) const { return widths_[level]; }
  int32_t Centre(int level) const { return centres_[level]; }
  int32_t LightWidth(int level) const { return lightWidths_[level]; }
  int32_t LightCentre(int level) const { return lightCentres_[level]; }
  const std::vector<uint32_t>& LightCounts() const { return lightCounts_; }

  // The narrowest runs of `values` (indexed by value & (size - 1)) over
  // [low, high] holding each level's share of `total`; exposed for tests and
  // for callers with their own weights.
  static void Windows(const std::vector<uint32_t>& values, int32_t low, int32_t high, int64_t total,
                      int percentage, std::array<int32_t, kLevels>& widths,
                      std::array<int32_t, kLevels>& centres);

 private:
  std::vector<uint32_t> counts_;
  int32_t kind_ = -1;
  std::array<int32_t, kLevels> widths_{};
  std::array<int32_t, kLevels> centres_{};
  uint32_t bins_ = 0;
  int32_t low_ = 0;
  int32_t high_ = 0;
  bool signed_ = false;
  double baseCorrection_ = 1.1;
  double exponentCorrection_ = 1.2;
  int32_t pixels_ = 0;
  std::vector<uint32_t> lightCounts_;
  std::array<int32_t, kLevels> lightWidths_{};
  std::array<int32_t, kLevels> lightCentres_{};
};
