#pragma once
// Coefficient planes of a wavelet image stream and their embedded bit-plane
// decoding: bit planes from the most significant down, so any prefix of the
// payload gives an approximation of every coefficient, and the whole payload
// gives them exactly.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "imaging/WaveletFilter.h"

// Reads 32-bit little-endian words in place, bits least significant first.
class BitReader {
public:
    BitReader(const uint8_t* words, size_t wordCount) : m_words(words), m_count(wordCount) {}
    // Throws the end-of-data error (caught inside the decoder) when every whole
    // word has been used.
    unsigned ReadBit() {
        unsigned b = m_buffer & 1;
        m_buffer >>= 1;
        if (m_buffer == 0) {
            if (m_next >= m_count) Refill();
            const uint32_t word = Word(m_next++);
            b = word & 1;
            m_buffer = (word >> 1) | 0x80000000u;
        }
        return b;
    }
    unsigned ReadBits(int n);
    // The next n bits (n at most 32), the first in the lowest bit: ReadBit n
    // times at once.
    uint32_t Take(int n) {
        const int inBuffer = 31 - __builtin_clz(m_buffer);
        if (n <= inBuffer) {
            const uint32_t v = m_buffer & static_cast<uint32_t>((uint64_t{1} << n) - 1);
            m_buffer >>= n;
            return v;
        }
        const uint32_t low = m_buffer & ((uint32_t{1} << inBuffer) - 1);
        if (m_next >= m_count) Refill();
        const uint64_t word = Word(m_next++);
        const int rest = n - inBuffer;  // 1 .. 32
        m_buffer = static_cast<uint32_t>((word >> rest) | (uint64_t{1} << (32 - rest)));
        return low | static_cast<uint32_t>((word & ((uint64_t{1} << rest) - 1)) << inBuffer);
    }
    // Bits not yet read, and skipping n of them (n at most that many).
    size_t BitsLeft() const;
    const uint8_t* Words() const { return m_words; }
    size_t WordCount() const { return m_count; }
    // Bits read (or skipped) so far.
    size_t Position() const { return 32 * m_next - static_cast<size_t>(31 - __builtin_clz(m_buffer)); }
    void Skip(size_t n);

private:
    [[noreturn]] void Refill();
    uint32_t Word(size_t i) const {
        const uint8_t* w = m_words + 4 * i;
        return static_cast<uint32_t>(w[0]) | static_cast<uint32_t>(w[1]) << 8 | static_cast<uint32_t>(w[2]) << 16 |
               static_cast<uint32_t>(w[3]) << 24;
    }

    const uint8_t* m_words;
    size_t m_count;
    size_t m_next = 0;
    uint32_t m_buffer = 1;  // the top set bit marks the end of the current word
};

template <typename T>
struct PlaneSet {
    int planeCount = 0;
    int width = 0;
    int height = 0;
    int stride = 0;
    std::vector<T> planes[3];  // owned storage (Allocate)
    T* data[3] = {};           // the planes, owned or lent
    // The planes hold nothing but zeros: decoding need not clear them first.
    bool zeroed = false;

    T& At(int plane, int x, int y) { return data[plane][static_cast<size_t>(y) * stride + x]; }
    size_t Samples() const { return static_cast<size_t>(width) * static_cast<size_t>(height); }
    void Allocate(int count, int w, int h);
    // Planes in the caller's memory, each of w * h samples, all zero.
    void Lend(int count, int w, int h, T* const* zeroedPlanes);
    // The colour planes' samples [begin, end) back to red, green and blue.
    void InverseColourTransformRange(size_t begin, size_t end);
    // Rows [y0, y1) into dest, the start of the whole image: the planes' low
    // bytes (16-bit coefficients) or low 16 bits, little-endian (32-bit
    // coefficients), interleaved; with limit > 0, samples are first clamped to
    // [0, limit - 1]. The rows written are left at zero, ready for the next
    // decode.
    void WriteRows(uint8_t* dest, int64_t limit, int y0, int y1);
};

// A part of the work after the coefficients are read: `items` independent
// pieces, run(begin, end) doing pieces [begin, end) in any order and on any
// thread. Phases run one after another.
struct SWaveletPhase {
    size_t items = 0;
    size_t grain = 1;  // pieces worth handing out together
    std::function<void(size_t, size_t)> run;
};

// Calls fn(x, y) for every position of band group k in scan order (rows from
// the top; within rows on the coarser grid of a detail group only the odd
// multiples of the step), and afterRow() after each row.
template <typename Fn, typename AfterRow>
void ScanBandGroup(int width, int height, int k, int levels, Fn&& fn, AfterRow&& afterRow) {
    const int s = 1 << k;
    for (int y = 0; y < height; y += s) {
        const bool evenRow = (y % (2 * s)) == 0;
        const int x0 = (k < levels && evenRow) ? s : 0;
        const int dx = (k < levels && evenRow) ? 2 * s : s;
        for (int x = x0; x < width; x += dx) fn(x, y);
        afterRow();
    }
}

// The number of transform levels of an image: the largest L <= 5 with
// 2^L <= width/2 and 2^L <= height/2, or -1 when a side is below 2.
int WaveletLevels(int width, int height);

// Bit planes a coefficient of this type can carry (top must stay below it).
template <typename T>
constexpr int MaxWaveletTop() {
    return sizeof(T) == 2 ? 13 : 29;
}

enum EWaveletError { kWaveletEndOfData = 3, kWaveletStopped = 5 };

// Where the refinement bits of each pass are. Reading the significance bits
// only needs to know which coefficients are significant, not their lower
// bits, so one thread reads the significance of every pass in turn, skipping
// each pass's refinement bits (their count is known: one per coefficient
// significant before the pass), and lists the coefficients each pass makes
// significant instead of writing them into the planes; the refinements and
// the listed coefficients are applied afterwards, band of rows by band, on
// any number of threads. A band takes the passes in order but need not wait
// for the last: the passes read so far may be applied to it while the
// reading goes on.
struct SRefinementPlan {
    struct SPass {
        int plane = 0, k = 0, p = 0;
        size_t bit = 0;    // the first refinement bit
        size_t count = 0;  // refinement bits present (short of the significant count where the payload ends)
        // The pass's entries [first, end) of the list of coefficients made significant.
        size_t first = 0, end = 0;
    };
    // Room for every pass is made before the first is read: a pass, once
    // read, stays where it is while others are added behind it.
    std::vector<SPass> passes;
    const uint8_t* words = nullptr;
    size_t wordCount = 0;
    int levels = 0;
    static constexpr int kBandRows = 32;
    size_t bands = 0;
    // The coefficients made significant, pass after pass, each pass's in scan
    // order: (index in its plane << 1) | sign bit. Lent by the caller with
    // room for one entry per sample of every plane, else owned.
    uint32_t* entries = nullptr;
    size_t entryCount = 0;
    std::unique_ptr<uint32_t[]> ownedEntries;
    // Per plane, a bit per coefficient: significant (rows of mapWords words).
    std::vector<uint64_t> map[3];
    size_t mapWords = 0;

    // How far the reading is: `passes` read whole, and of the pass after
    // them the rows above `rows`, with `entries` listed by then. In one word
    // (below its top bit) for other threads.
    struct SProgress {
        size_t passes = 0;
        int rows = 0;
        size_t entries = 0;
        uint64_t Word() const { return uint64_t{entries} << 27 | uint64_t{passes} << 16 | static_cast<uint64_t>(rows); }
        static SProgress Of(uint64_t word) {
            return {static_cast<size_t>(word >> 16 & 0x7FF), static_cast<int>(word & 0xFFFF),
                    static_cast<size_t>(word >> 27 & 0xFFFFFFFFFull)};
        }
    };
    // Rows of a pass read between two reports of progress.
    static constexpr int kReportRows = 16 * kBandRows;
    // Called by the reading thread as it goes: after each pass, and inside a
    // pass every kReportRows rows (none after the last pass: the reading's
    // end says that).
    std::function<void(uint64_t)> progress;

    // What one band of rows has taken so far: its first `applied` passes.
    struct SBand {
        std::atomic<uint32_t> busy{0};  // a thread is applying passes to it
        std::atomic<size_t> applied{0};  // written by the thread holding the band
        // Per plane and band group: its coefficients in the bands above this
        // one, of the passes applied (they come first in a pass's refinement bits).
        size_t above[3 * 6] = {};
    };
    std::unique_ptr<SBand[]> bandState;
};
template <typename T>
class PlaneDecoder {
public:
    explicit PlaneDecoder(Filter4_2<T>& filter) : m_filter(filter) {}

    // 0 when every bit plane was read, 1 when the payload ran out or decoding
    // was stopped. Returns kWaveletEndOfData when not even the first field
    // could be read, and -1 for a field top the coefficients cannot hold.
    // signedForm false leaves the coefficients in their sign-and-magnitude
    // form, for a ToSigned phase run later.
    int DecodeCoefficients(PlaneSet<T>& planes, BitReader& reader, bool signedForm = true);
    void ToSigned(PlaneSet<T>& planes, int shift);
    // DecodeCoefficients in two steps: the significance of every pass read
    // here (the same results as DecodeCoefficients), then the refinements and,
    // with signedForm, ToSigned(planes, 0) as phases.
    int ReadSignificance(PlaneSet<T>& planes, BitReader& reader, SRefinementPlan& plan);
    // The plan's bands of rows, none of them with a pass applied; before the
    // reading when bands take passes while it goes on (else the refinement
    // phases make them).
    void PrepareBands(const PlaneSet<T>& planes, SRefinementPlan& plan);
    // While the reading goes on: the passes read so far (`progress` as the
    // plan's progress gave it) applied to one band that lacks some and no
    // other thread holds; the pass being read counts for the bands above the
    // rows read. False when there was none.
    bool ApplyReadPasses(PlaneSet<T>& planes, SRefinementPlan& plan, uint64_t progress);
    // After the reading: each band's remaining passes, then (with signedForm)
    // its coefficients in signed form.
    void AddRefinementPhases(PlaneSet<T>& planes, SRefinementPlan& plan, bool signedForm,
                             std::vector<SWaveletPhase>& phases);
    // ToSigned(planes, 0) and the inverse transform as phases.
    void AddToSignedPhase(PlaneSet<T>& planes, std::vector<SWaveletPhase>& phases);
    void AddInversePhases(PlaneSet<T>& planes, std::vector<SWaveletPhase>& phases);

    std::atomic<uint32_t> stop{0};
    std::atomic<uint32_t> cancelled{0};

private:
    // Columns [first, end) of the level's grid, in blocks of kColumnBlock.
    void InverseColumnBlocks(T* base, int width, int rows, ptrdiff_t lineStep, int g, int first, int end);
    static constexpr int kColumnBlock = 16;
    // Columns of the finest grid one share of its vertical pass takes (a
    // multiple of kColumnBlock).
    static constexpr int kRowwiseColumns = 64;
    // significant: how many coefficients of the group are significant (counted
    // up by each pass).
    void CodeSignificance(PlaneSet<T>& planes, int plane, int group, int levels, int p, BitReader& reader,
                          size_t& significant, SRefinementPlan& plan);
    // Passes [band.applied, end) to band b's rows, the caller holding the
    // band; of a pass not read whole (from `whole` on) the first
    // `partialEntries` entries are listed.
    void ApplyPasses(PlaneSet<T>& planes, const SRefinementPlan& plan, size_t b, size_t end, size_t whole,
                     size_t partialEntries);

    Filter4_2<T>& m_filter;
};

extern template class PlaneDecoder<int16_t>;
extern template class PlaneDecoder<int32_t>;
extern template struct PlaneSet<int16_t>;
extern template struct PlaneSet<int32_t>;
