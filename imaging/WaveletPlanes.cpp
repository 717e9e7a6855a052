#include "imaging/WaveletPlanes.h"

#include "imaging/WaveletVector.h"

#include <algorithm>
#include <utility>

namespace {
struct CEndOfData {};
struct CStopped {};
}  // namespace

unsigned BitReader::ReadBits(int n) {
    unsigned r = 0;
    for (int j = 0; j < n; ++j) {
        if (ReadBit()) r |= 1u << j;
    }
    return r;
}

void BitReader::Refill() { throw CEndOfData{}; }

size_t BitReader::BitsLeft() const {
    // The buffer's top set bit marks the end of the word's unread bits.
    const size_t inBuffer = static_cast<size_t>(31 - __builtin_clz(m_buffer));
    return inBuffer + 32 * (m_count - m_next);
}

void BitReader::Skip(size_t n) {
    const size_t inBuffer = static_cast<size_t>(31 - __builtin_clz(m_buffer));
    if (n <= inBuffer) {
        m_buffer >>= n;
        return;
    }
    n -= inBuffer;  // 1 or more bits from the following words
    m_next += (n - 1) / 32;
    n -= 32 * ((n - 1) / 32);  // 1 .. 32 bits of the word that becomes current
    const uint8_t* w = m_words + 4 * m_next++;
    const uint64_t word = static_cast<uint64_t>(w[0]) | static_cast<uint64_t>(w[1]) << 8 |
                          static_cast<uint64_t>(w[2]) << 16 | static_cast<uint64_t>(w[3]) << 24;
    m_buffer = static_cast<uint32_t>(word >> n) | (0x80000000u >> (n - 1));
}

int WaveletLevels(int width, int height) {
    const int hw = width / 2, hh = height / 2;
    if (hw < 1 || hh < 1) return -1;
    int levels = 0;
    while (levels < 5 && (2 << levels) <= hw && (2 << levels) <= hh) ++levels;
    return levels;
}

template <typename T>
void PlaneSet<T>::Allocate(int count, int w, int h) {
    std::vector<T> owned[3];
    T* zeroedPlanes[3] = {};
    for (int i = 0; i < count; ++i) {
        owned[i].assign(static_cast<size_t>(w) * static_cast<size_t>(h), T(0));
        zeroedPlanes[i] = owned[i].data();
    }
    Lend(count, w, h, zeroedPlanes);
    // A moved vector keeps its storage: the lent pointers stay right.
    for (int i = 0; i < 3; ++i) planes[i] = std::move(owned[i]);
}

template <typename T>
void PlaneSet<T>::Lend(int count, int w, int h, T* const* zeroedPlanes) {
    planeCount = count;
    width = w;
    height = h;
    stride = w;
    for (int i = 0; i < 3; ++i) {
        planes[i].clear();
        data[i] = i < count ? zeroedPlanes[i] : nullptr;
    }
    zeroed = true;
}

template <typename T>
void PlaneSet<T>::InverseColourTransformRange(size_t begin, size_t end) {
    if (planeCount != 3) return;
    T* p0 = data[0];
    T* p1 = data[1];
    T* p2 = data[2];
    for (size_t i = begin; i < end; ++i) {
        const T c = static_cast<T>(p0[i] - ((static_cast<int64_t>(p1[i]) + p2[i]) >> 2));
        p0[i] = static_cast<T>(p1[i] + c);
        p1[i] = c;
        p2[i] = static_cast<T>(p2[i] + c);
    }
}

namespace {
inline int64_t Clamp(int64_t v, int64_t limit) {
    if (limit <= 0) return v;
    return v < 0 ? 0 : (v >= limit ? limit - 1 : v);
}

// One row of one plane into every planeCount-th destination sample, the row
// cleared behind it.
template <typename T, typename Out>
void WriteRow(T* row, int width, int64_t limit, Out* dest, int planeCount) {
    for (int x = 0; x < width; ++x) {
        dest[static_cast<size_t>(x) * planeCount] = static_cast<Out>(Clamp(row[x], limit));
        row[x] = T(0);
    }
}
}  // namespace

template <typename T>
void PlaneSet<T>::WriteRows(uint8_t* dest, int64_t limit, int y0, int y1) {
    const size_t rowSamples = static_cast<size_t>(width) * planeCount;
    for (int y = y0; y < y1; ++y) {
        for (int p = 0; p < planeCount; ++p) {
            T* row = data[p] + static_cast<size_t>(y) * stride;
            if constexpr (sizeof(T) == 2) {
                WriteRow(row, width, limit, dest + y * rowSamples + p, planeCount);
            } else {
                // Little-endian 16-bit samples, built as bytes: dest has no alignment.
                uint8_t* out = dest + 2 * (y * rowSamples + p);
                for (int x = 0; x < width; ++x) {
                    const auto u = static_cast<uint16_t>(Clamp(row[x], limit));
                    out[2 * static_cast<size_t>(x) * planeCount] = static_cast<uint8_t>(u);
                    out[2 * static_cast<size_t>(x) * planeCount + 1] = static_cast<uint8_t>(u >> 8);
                    row[x] = T(0);
                }
            }
        }
    }
}

namespace {
template <typename T>
void ToSignedRange(T* v, size_t n, int shift) {
    for (size_t i = 0; i < n; ++i) {
        const T m = static_cast<T>(v[i] >> (shift + 1));
        v[i] = ((v[i] >> shift) & 1) ? static_cast<T>(-m) : m;
    }
}

// Runs the phases one after another on this thread, stopping between two
// when `cancelled` is set.
void RunPhasesHere(const std::vector<SWaveletPhase>& phases, const std::atomic<uint32_t>& cancelled) {
    for (const SWaveletPhase& phase : phases) {
        if (cancelled.load(std::memory_order_relaxed)) return;
        phase.run(0, phase.items);
    }
}
}  // namespace

namespace {
// The constants of the pass over bit plane p. Values hold sign in bit 0 and
// magnitude above it: magnitude bit p is value bit p + 1.
SBitPlanePass PassConstants(int p) {
    SBitPlanePass pass;
    pass.l = int64_t{1} << (p + 1);
    pass.m = int64_t{1} << (p + 2);
    pass.half = p >= 1 ? int64_t{1} << p : 0;
    pass.keepMask = ~((int64_t{1} << (p + 2)) - 2);  // clears bits 1 .. p + 1
    return pass;
}

// Where the rows of band group k start (ScanBandGroup's positions).
inline void GroupRow(int y, int k, int levels, int& x0, int& dx) {
    const int s = 1 << k;
    const bool evenRow = (y % (2 * s)) == 0;
    x0 = (k < levels && evenRow) ? s : 0;
    dx = (k < levels && evenRow) ? 2 * s : s;
}
}  // namespace

template <typename T>
void PlaneDecoder<T>::CodeSignificance(PlaneSet<T>& planes, int plane, int k, int levels, int p, BitReader& reader,
                                       size_t& significant, SRefinementPlan& plan) {
    auto checkStop = [this] {
        if (stop.load(std::memory_order_relaxed)) throw CStopped{};
    };
    // The refinement bits come first: one per coefficient significant before
    // this pass, as many as there are where the payload ends inside them.
    const size_t present = std::min(significant, reader.BitsLeft());
    plan.passes.push_back({plane, k, p, reader.Position(), present, plan.entryCount, plan.entryCount});
    if (present < significant) throw CEndOfData{};
    reader.Skip(present);

    // Significance, run-length coded over the coefficients still at zero.
    SBitPlanePass pass = PassConstants(p);
    pass.runBits = static_cast<int>(reader.ReadBits(5));
    pass.fullRun = (int64_t{1} << pass.runBits) - 1;
    const int s = 1 << k;
    uint64_t* const map = plan.map[plane].data();
    uint32_t* out = plan.entries + plan.entryCount;
    auto ended = [&] {
        significant += pass.made;
        plan.entryCount = static_cast<size_t>(out - plan.entries);
        plan.passes.back().end = plan.entryCount;
    };
    try {
        for (int y = 0; y < planes.height; y += s) {
            int x0, dx;
            GroupRow(y, k, levels, x0, dx);
            SignificanceRow(map + y * plan.mapWords, static_cast<uint32_t>(y) * static_cast<uint32_t>(planes.stride), x0,
                            dx, planes.width, pass, reader, out);
            checkStop();
            const int next = y + s;
            constexpr int kReport = SRefinementPlan::kReportRows;
            if (plan.progress && next < planes.height && next / kReport != y / kReport) {
                const size_t listed = static_cast<size_t>(out - plan.entries);
                plan.progress(SRefinementPlan::SProgress{plan.passes.size() - 1, next, listed}.Word());
            }
        }
    } catch (...) {
        ended();
        throw;
    }
    ended();
}

template <typename T>
int PlaneDecoder<T>::ReadSignificance(PlaneSet<T>& planes, BitReader& reader, SRefinementPlan& plan) {
    const int levels = WaveletLevels(planes.width, planes.height);
    plan.levels = levels;
    int top;
    try {
        top = static_cast<int>(reader.ReadBits(8));
    } catch (const CEndOfData&) {
        return kWaveletEndOfData;
    }
    if (top == 255) top = -1;
    if (top > MaxWaveletTop<T>()) return -1;  // more bit planes than the coefficients hold
    if (!planes.zeroed)
        for (int i = 0; i < planes.planeCount; ++i) std::fill(planes.data[i], planes.data[i] + planes.Samples(), T(0));
    planes.zeroed = false;
    plan.mapWords = static_cast<size_t>(planes.width + 63) / 64 + 1;
    for (int i = 0; i < planes.planeCount; ++i) plan.map[i].assign(plan.mapWords * planes.height, 0);
    // A coefficient becomes significant once at most: one entry per sample.
    if (!plan.entries) {
        plan.ownedEntries.reset(new uint32_t[planes.Samples() * planes.planeCount]);
        plan.entries = plan.ownedEntries.get();
    }
    plan.entryCount = 0;
    plan.passes.clear();
    if (top >= 0) plan.passes.reserve(static_cast<size_t>(top + 1) * (std::max(levels, 0) + 1) * planes.planeCount);

    int result = 0;
    size_t significant[3][6] = {};  // per plane and band group (levels <= 5)
    try {
        for (int f = levels + top; f >= 0; --f) {
            for (int plane = 0; plane < planes.planeCount; ++plane) {
                for (int k = 0; k <= levels; ++k) {
                    if (k <= f && f - k <= top) {
                        CodeSignificance(planes, plane, k, levels, f - k, reader, significant[plane][k], plan);
                        if (plan.progress)
                            plan.progress(SRefinementPlan::SProgress{plan.passes.size(), 0, plan.entryCount}.Word());
                    }
                }
            }
        }
    } catch (const CEndOfData&) {
        result = 1;
    } catch (const CStopped&) {
        result = 1;
    }
    return result;
}

template <typename T>
void PlaneDecoder<T>::PrepareBands(const PlaneSet<T>& planes, SRefinementPlan& plan) {
    plan.bands = static_cast<size_t>((planes.height + SRefinementPlan::kBandRows - 1) / SRefinementPlan::kBandRows);
    plan.bandState.reset(new SRefinementPlan::SBand[plan.bands]);
}

// A pass refines the coefficients of its group that earlier passes made
// significant, in scan order: a band's refinement bits of the pass follow
// those of the group's coefficients in the bands above. Within the band, the
// refinements come first, then the coefficients the pass made significant
// (below its threshold, so its refinements leave them).
template <typename T>
void PlaneDecoder<T>::ApplyPasses(PlaneSet<T>& planes, const SRefinementPlan& plan, size_t b, size_t end,
                                  size_t whole, size_t partialEntries) {
    constexpr int kRows = SRefinementPlan::kBandRows;
    SRefinementPlan::SBand& band = plan.bandState[b];
    const int groups = std::max(plan.levels, 0) + 1;
    const int y0 = static_cast<int>(b) * kRows;
    const int y1 = std::min(planes.height, y0 + kRows);
    const uint64_t bandSamples = uint64_t{kRows} * static_cast<uint64_t>(planes.stride);
    const size_t start = band.applied.load(std::memory_order_relaxed);
    for (size_t i = start; i < end; ++i) {
        const SRefinementPlan::SPass& pass = plan.passes[i];
        const uint32_t* const first = plan.entries + pass.first;
        const uint32_t* const last = plan.entries + (i < whole ? pass.end : partialEntries);
        auto below = [](uint32_t e, uint64_t key) { return e < key; };
        const uint32_t* const from = std::lower_bound(first, last, 2 * b * bandSamples, below);
        const uint32_t* const to =
            b + 1 == plan.bands ? last : std::lower_bound(from, last, 2 * (b + 1) * bandSamples, below);
        size_t& above = band.above[static_cast<size_t>(pass.plane) * groups + pass.k];
        const size_t before = above;
        above += static_cast<size_t>(from - first);

        const SBitPlanePass constants = PassConstants(pass.p);
        if (before < pass.count) {
            size_t left = pass.count - before;
            BitReader bits(plan.words, plan.wordCount);
            bits.Skip(pass.bit + before);
            const int s = 1 << pass.k;
            for (int y = (y0 + s - 1) / s * s; y < y1 && left > 0; y += s) {
                int x0, dx;
                GroupRow(y, pass.k, plan.levels, x0, dx);
                RefineRow(planes.data[pass.plane] + static_cast<size_t>(y) * planes.stride, x0, dx, planes.width,
                          constants, bits, left);
            }
        }
        T* const base = planes.data[pass.plane];
        const auto made = static_cast<T>(constants.l + constants.half);
        for (const uint32_t* e = from; e < to; ++e) base[*e >> 1] = static_cast<T>(made + static_cast<T>(*e & 1));
    }
    band.applied.store(std::max(start, end), std::memory_order_relaxed);
}

template <typename T>
bool PlaneDecoder<T>::ApplyReadPasses(PlaneSet<T>& planes, SRefinementPlan& plan, uint64_t progress) {
    const SRefinementPlan::SProgress read = SRefinementPlan::SProgress::Of(progress);
    // The passes band b may take: the whole ones, and the one being read
    // once the reading is past the band's rows.
    auto ready = [&read, &planes](size_t b) {
        const int y1 = std::min<int>(planes.height, static_cast<int>(b + 1) * SRefinementPlan::kBandRows);
        return read.passes + (y1 <= read.rows ? 1 : 0);
    };
    // The band lagging furthest behind first: in each pass the bands above are
    // read first, but every band takes about as long.
    size_t best = plan.bands, bestApplied = 0;
    for (size_t b = 0; b < plan.bands; ++b) {
        SRefinementPlan::SBand& band = plan.bandState[b];
        if (band.busy.load(std::memory_order_relaxed)) continue;
        const size_t applied = band.applied.load(std::memory_order_relaxed);
        if (applied < ready(b) && (best == plan.bands || applied < bestApplied)) {
            best = b;
            bestApplied = applied;
        }
    }
    if (best == plan.bands) return false;
    SRefinementPlan::SBand& band = plan.bandState[best];
    if (band.busy.exchange(1, std::memory_order_acquire)) return true;  // another thread took it first
    if (band.applied.load(std::memory_order_relaxed) < ready(best))
        ApplyPasses(planes, plan, best, ready(best), read.passes, read.entries);
    band.busy.store(0, std::memory_order_release);
    band.busy.notify_all();
    return true;
}

template <typename T>
void PlaneDecoder<T>::AddRefinementPhases(PlaneSet<T>& planes, SRefinementPlan& plan, bool signedForm,
                                          std::vector<SWaveletPhase>& phases) {
    constexpr int kRows = SRefinementPlan::kBandRows;
    if (!plan.bandState) PrepareBands(planes, plan);
    if (!plan.passes.empty() && plan.levels >= 0) {
        // Band by band, the passes the band still lacks while its rows are in
        // the cache, then the band in signed form.
        phases.push_back({plan.bands, 1, [this, &planes, &plan, signedForm](size_t b0, size_t b1) {
                              const size_t passCount = plan.passes.size();
                              for (size_t b = b0; b < b1; ++b) {
                                  // A thread that took the band while the reading went on may still hold it.
                                  SRefinementPlan::SBand& band = plan.bandState[b];
                                  while (band.busy.exchange(1, std::memory_order_acquire)) band.busy.wait(1);
                                  ApplyPasses(planes, plan, b, passCount, passCount, 0);
                                  band.busy.store(0, std::memory_order_release);
                                  if (signedForm) {
                                      const int y0 = static_cast<int>(b) * kRows;
                                      const int y1 = std::min(planes.height, y0 + kRows);
                                      for (int plane = 0; plane < planes.planeCount; ++plane)
                                          ToSignedRange(planes.data[plane] + static_cast<size_t>(y0) * planes.stride,
                                                        static_cast<size_t>(y1 - y0) * planes.stride, 0);
                                  }
                              }
                          }});
    } else if (signedForm) {
        AddToSignedPhase(planes, phases);
    }
}

template <typename T>
int PlaneDecoder<T>::DecodeCoefficients(PlaneSet<T>& planes, BitReader& reader, bool signedForm) {
    SRefinementPlan plan;
    plan.words = reader.Words();
    plan.wordCount = reader.WordCount();
    const int result = ReadSignificance(planes, reader, plan);
    if (result != 0 && result != 1) return result;
    std::vector<SWaveletPhase> phases;
    AddRefinementPhases(planes, plan, signedForm, phases);
    RunPhasesHere(phases, cancelled);
    return result;
}


template <typename T>
void PlaneDecoder<T>::ToSigned(PlaneSet<T>& planes, int shift) {
    for (int i = 0; i < planes.planeCount; ++i) {
        ToSignedRange(planes.data[i], planes.Samples(), shift);
        if (cancelled.load(std::memory_order_relaxed)) return;
    }
}

template <typename T>
void PlaneDecoder<T>::AddToSignedPhase(PlaneSet<T>& planes, std::vector<SWaveletPhase>& phases) {
    // Pieces are rows of each plane in turn.
    const size_t rows = static_cast<size_t>(planes.height);
    const size_t stride = static_cast<size_t>(planes.stride);
    phases.push_back({rows * planes.planeCount, 8, [&planes, rows, stride](size_t begin, size_t end) {
                          for (size_t r = begin; r < end; ++r)
                              ToSignedRange(planes.data[r / rows] + (r % rows) * stride, stride, 0);
                      }});
}

// Long columns far apart in memory are copied kColumnBlock at a time into
// contiguous scratch lines, so that each row of the plane is read and written
// once per block instead of once per column.
template <typename T>
void PlaneDecoder<T>::InverseColumnBlocks(T* base, int width, int rows, ptrdiff_t lineStep, int g, int first,
                                          int end) {
    constexpr int kBlock = kColumnBlock;
    constexpr int kGuard = Filter4_2<T>::kGuard;
    const size_t lineLength = static_cast<size_t>(rows) + 2 * kGuard;
    thread_local std::vector<T> scratchLines;
    if (scratchLines.size() < lineLength * kBlock) scratchLines.resize(lineLength * kBlock);
    T* const scratch = scratchLines.data();
    const int columns = (width - 1) / g + 1;
    end = std::min(end, columns);
    for (int c0 = first; c0 < end; c0 += kBlock) {
        const int count = std::min(kBlock, end - c0);
        const int x0 = c0 * g;
        for (int r = 0; r < rows; ++r) {
            const T* row = base + r * lineStep + x0;
            for (int c = 0; c < count; ++c) scratch[c * lineLength + kGuard + r] = row[c * g];
        }
        for (int c = 0; c < count; ++c) Filter4_2<T>::InverseGuarded(scratch + c * lineLength + kGuard, rows);
        for (int r = 0; r < rows; ++r) {
            T* row = base + r * lineStep + x0;
            for (int c = 0; c < count; ++c) row[c * g] = scratch[c * lineLength + kGuard + r];
        }
    }
}

template <typename T>
void PlaneDecoder<T>::AddInversePhases(PlaneSet<T>& planes, std::vector<SWaveletPhase>& phases) {
    const int levels = WaveletLevels(planes.width, planes.height);
    // With no level (a side below 4) the writer applied no transform.
    if (levels <= 0) return;
    for (int i = 0; i < planes.planeCount; ++i) {
        T* base = planes.data[i];
        const ptrdiff_t stride = planes.stride;
        const int width = planes.width;
        for (int g = 1 << (levels - 1); g >= 1; g /= 2) {
            const int rows = (planes.height - 1) / g + 1;
            const int cols = (width - 1) / g + 1;
            const ptrdiff_t lineStep = stride * g;
            // Columns of the level's grid, then its rows.
            if (g == 1 && rows >= 5) {
                // Every column: row segments at a time, in strips of columns.
                const size_t strips = static_cast<size_t>(cols + kRowwiseColumns - 1) / kRowwiseColumns;
                phases.push_back({strips, 1, [this, base, width, rows, lineStep](size_t s0, size_t s1) {
                                      for (size_t s = s0; s < s1; ++s) {
                                          const int c0 = static_cast<int>(s) * kRowwiseColumns;
                                          const int c1 = std::min(width, c0 + kRowwiseColumns);
                                          if (!InverseColumnsRowwise(base, lineStep, rows, c0, c1))
                                              InverseColumnBlocks(base, width, rows, lineStep, 1, c0, c1);
                                      }
                                  }});
            } else if (lineStep > 512 && rows > 512) {
                const size_t blocks = static_cast<size_t>(cols + kColumnBlock - 1) / kColumnBlock;
                phases.push_back({blocks, 1, [this, base, width, rows, lineStep, g](size_t b0, size_t b1) {
                                      InverseColumnBlocks(base, width, rows, lineStep, g,
                                                          static_cast<int>(b0) * kColumnBlock,
                                                          static_cast<int>(b1) * kColumnBlock);
                                  }});
            } else {
                phases.push_back({static_cast<size_t>(cols), 16, [this, base, rows, lineStep, g](size_t c0, size_t c1) {
                                      for (size_t c = c0; c < c1; ++c)
                                          m_filter.InverseStrided(base + c * g, rows, lineStep);
                                  }});
            }
            phases.push_back({static_cast<size_t>(rows), 8, [this, base, stride, cols, g](size_t r0, size_t r1) {
                                  for (size_t r = r0; r < r1; ++r)
                                      m_filter.InverseStrided(base + static_cast<ptrdiff_t>(r) * g * stride, cols, g);
                              }});
        }
    }
}

template class PlaneDecoder<int16_t>;
template class PlaneDecoder<int32_t>;
template struct PlaneSet<int16_t>;
template struct PlaneSet<int32_t>;
