#include "imaging/WaveletDecoder.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "imaging/RenderPool.h"
#include "imaging/WaveletPlanes.h"

namespace {
constexpr size_t kHeaderSize = 10;
// Pixels that make a worker's share worth a thread of its own.
constexpr uint64_t kPixelsPerWorker = uint64_t{1} << 18;
constexpr int kMostWorkers = 16;

// Memory kept between decodes, so that a decode neither allocates nor clears
// (nor touches fresh pages of) its large buffers: blocks are kept up to
// `keptBytes` in all; beyond that they are freed.
//
// Coefficient planes: every kept block holds nothing but zeros, and a decode
// gives its block back cleared (the output pass clears the rows it writes).
// 192 MiB are about three 16-bit 4096 x 4096 images decoding at once.
// The lists of coefficients made significant: any content.
class CBlockStore {
public:
    CBlockStore(size_t keptBytes, bool zeroed) : m_keptBytes(keptBytes), m_zeroed(zeroed) {}

    struct SBlock {
        void* memory = nullptr;
        size_t bytes = 0;
    };

    // The smallest kept block of at least `bytes`, else a new one, zeroed for
    // a store of zeroed blocks (memory null when there is none to be had).
    SBlock Take(size_t bytes) {
        {
            std::lock_guard lock(m_lock);
            auto best = m_blocks.end();
            for (auto it = m_blocks.begin(); it != m_blocks.end(); ++it)
                if (it->bytes >= bytes && (best == m_blocks.end() || it->bytes < best->bytes)) best = it;
            if (best != m_blocks.end()) {
                const SBlock b = *best;
                m_blocks.erase(best);
                m_kept -= b.bytes;
                return b;
            }
        }
        return SBlock{m_zeroed ? std::calloc(bytes, 1) : std::malloc(bytes), bytes};
    }

    // A block of a zeroed store must be all zeros again.
    void Give(SBlock block) {
        if (!block.memory) return;
        {
            std::lock_guard lock(m_lock);
            if (m_kept + block.bytes <= m_keptBytes) {
                m_blocks.push_back(block);
                m_kept += block.bytes;
                return;
            }
        }
        std::free(block.memory);
    }

private:
    const size_t m_keptBytes;
    const bool m_zeroed;
    std::mutex m_lock;
    std::vector<SBlock> m_blocks;
    size_t m_kept = 0;
};

CBlockStore& Store() {
    static CBlockStore* store = new CBlockStore(size_t{192} << 20, true);  // outlives every decoding thread
    return *store;
}

CBlockStore& EntryStore() {
    static CBlockStore* store = new CBlockStore(size_t{192} << 20, false);
    return *store;
}

// The threads of one decode: this one reads the coefficients' significance
// while the others apply the passes read so far to the bands of rows
// (`beside`), then all of them run the phases in order. The workers take a
// phase's items between them, and a phase begins once every item of the one
// before is done (not once every worker has come: a worker the system keeps
// waiting between two items holds nobody up). Between two phases, a set
// `cancelled` ends the run for all of them at once.
class CDecodeCrew {
public:
    // beside(progress): some work on what the reading has reached (its
    // progress word, below the top bit); false when there was none to take.
    CDecodeCrew(int workers, std::function<bool(uint64_t)> beside, const std::atomic<uint32_t>& cancelled)
        : m_beside(std::move(beside)), m_cancelled(cancelled) {
        for (int i = 1; i < workers; ++i) {
            try {
                m_helpers.emplace_back([this] { Help(); });
            } catch (const std::system_error&) {
                break;  // no thread to be had: the others do its share
            }
        }
    }
    ~CDecodeCrew() {
        if (!(m_stage.load() & kReadingOver)) Begin(nullptr);
        for (std::thread& t : m_helpers) t.join();
    }
    CDecodeCrew(const CDecodeCrew&) = delete;
    CDecodeCrew& operator=(const CDecodeCrew&) = delete;

    // From the reading thread: how far it is.
    void Read(uint64_t progress) {
        if (m_helpers.empty()) return;
        m_stage.store(progress & ~kReadingOver, std::memory_order_release);
        m_stage.notify_all();
    }

    // Once the reading is over: runs the phases here and on the helpers.
    // Returns how many phases ran.
    size_t Run(const std::vector<SWaveletPhase>& phases) {
        Begin(&phases);
        Work();
        // This thread's share is done; the phases end when their last items do.
        const size_t count = phases.size();
        for (size_t now = m_current.load(); now < count; now = m_current.load()) m_current.wait(now);
        for (std::thread& t : m_helpers) t.join();
        m_helpers.clear();
        const size_t ran = m_current.load();
        return ran > count ? 0 : ran;
    }

private:
    static constexpr uint64_t kReadingOver = uint64_t{1} << 63;

    struct SProgress {
        std::atomic<size_t> next{0};
        std::atomic<size_t> done{0};
    };

    void Begin(const std::vector<SWaveletPhase>* phases) {
        m_phases = phases;
        const size_t count = phases ? phases->size() : 0;
        m_progress = std::make_unique<SProgress[]>(count);
        // The phase running now; count when all ran, count + 1 when cancelled.
        m_current.store(m_cancelled.load() ? count + 1 : 0);
        m_stage.fetch_or(kReadingOver, std::memory_order_release);
        m_stage.notify_all();
    }

    void Help() {
        for (uint64_t stage = m_stage.load(std::memory_order_acquire); !(stage & kReadingOver);
             stage = m_stage.load(std::memory_order_acquire)) {
            if (!m_beside(stage)) m_stage.wait(stage, std::memory_order_acquire);
        }
        if (m_phases) Work();
    }

    // Phase p is done: the next may begin (once, whoever sees it first).
    void Finished(size_t p) {
        const size_t count = m_phases->size();
        const size_t following = p + 1 < count && m_cancelled.load() ? count + 1 : p + 1;
        if (m_current.compare_exchange_strong(p, following)) m_current.notify_all();
    }

    void Work() {
        const std::vector<SWaveletPhase>& phases = *m_phases;
        const size_t count = phases.size();
        for (size_t p = 0; p < count; ++p) {
            for (size_t now = m_current.load(); now < p; now = m_current.load()) m_current.wait(now);
            if (m_current.load() > count) return;
            const SWaveletPhase& phase = phases[p];
            if (phase.items == 0) {
                Finished(p);
                continue;
            }
            const size_t grain = std::max<size_t>(1, phase.grain);
            SProgress& mine = m_progress[p];
            for (size_t b = mine.next.fetch_add(grain); b < phase.items; b = mine.next.fetch_add(grain)) {
                const size_t e = std::min(phase.items, b + grain);
                phase.run(b, e);
                if (mine.done.fetch_add(e - b) + (e - b) == phase.items) Finished(p);
            }
        }
    }

    const std::function<bool(uint64_t)> m_beside;
    const std::atomic<uint32_t>& m_cancelled;
    // The reading's progress, with kReadingOver once the reading is over (the
    // phases are then set, or there are none).
    std::atomic<uint64_t> m_stage{0};
    const std::vector<SWaveletPhase>* m_phases = nullptr;
    std::unique_ptr<SProgress[]> m_progress;
    std::atomic<size_t> m_current{0};
    std::vector<std::thread> m_helpers;
};

template <typename T>
int DecodePlanes(PlaneDecoder<T>& decoder, const SWaveletHeader& h, int planeCount, const uint8_t* payload,
                 size_t words, uint8_t* dest, int workers, const std::atomic<uint32_t>& cancelled) {
    const size_t samples = size_t{h.width} * h.height;
    const size_t bytes = samples * sizeof(T) * planeCount;
    CBlockStore::SBlock block = Store().Take(bytes);
    if (!block.memory) return kWaveletInvalid;
    // A coefficient becomes significant once at most: one entry per sample.
    CBlockStore::SBlock entries = EntryStore().Take(samples * planeCount * sizeof(uint32_t));
    if (!entries.memory) {
        Store().Give(block);
        return kWaveletInvalid;
    }
    T* lent[3] = {};
    for (int i = 0; i < planeCount; ++i) lent[i] = static_cast<T*>(block.memory) + i * samples;
    PlaneSet<T> planes;
    planes.Lend(planeCount, h.width, h.height, lent);

    BitReader reader(payload, words);
    SRefinementPlan plan;
    plan.words = payload;
    plan.wordCount = words;
    plan.entries = static_cast<uint32_t*>(entries.memory);
    decoder.PrepareBands(planes, plan);
    int r;
    bool written = false;  // the output pass ran, clearing every plane
    {
        // The helpers are gone before the memory goes back.
        CDecodeCrew crew(
            workers,
            [&decoder, &planes, &plan](uint64_t progress) { return decoder.ApplyReadPasses(planes, plan, progress); },
            cancelled);
        plan.progress = [&crew](uint64_t progress) { crew.Read(progress); };
        r = decoder.ReadSignificance(planes, reader, plan);
        if (r == 0 || r == 1) {
            std::vector<SWaveletPhase> phases;
            decoder.AddRefinementPhases(planes, plan, true, phases);
            decoder.AddInversePhases(planes, phases);
            if (planeCount == 3)
                phases.push_back(
                    {samples, 4096, [&planes](size_t b, size_t e) { planes.InverseColourTransformRange(b, e); }});
            const int64_t limit = r == 1 ? (int64_t{1} << h.bitDepth) : 0;
            phases.push_back({h.height, 8, [&planes, dest, limit](size_t y0, size_t y1) {
                                  planes.WriteRows(dest, limit, static_cast<int>(y0), static_cast<int>(y1));
                              }});
            written = crew.Run(phases) == phases.size();
        }
    }
    // A decode stopped before its output pass leaves coefficients behind.
    if (!planes.zeroed && !written) std::memset(block.memory, 0, bytes);
    Store().Give(block);
    EntryStore().Give(entries);
    if (r != 0 && r != 1) return r == kWaveletEndOfData ? kWaveletNoData : kWaveletInvalid;
    return r;
}
}  // namespace

bool IsWaveletStream(const uint8_t* stream, size_t size) {
    return stream && size >= kHeaderSize && std::memcmp(stream, "GW10", 4) == 0;
}

WaveletDecoder::WaveletDecoder(const uint8_t* stream, size_t size, int workers)
    : m_stream(stream),
      m_size(size),
      m_decoder16(std::make_unique<PlaneDecoder<int16_t>>(m_filter16)),
      m_decoder32(std::make_unique<PlaneDecoder<int32_t>>(m_filter32)),
      m_workers(std::max(workers, 0)) {
    if (!IsWaveletStream(stream, size)) return;
    m_header.mode = stream[4];
    m_header.bitDepth = stream[5];
    m_header.width = static_cast<uint16_t>(stream[6] | stream[7] << 8);
    m_header.height = static_cast<uint16_t>(stream[8] | stream[9] << 8);
    // Everything that sizes memory or shifts is checked once, here.
    const uint64_t pixels = uint64_t{m_header.width} * m_header.height;
    const uint64_t coefficientBytes = pixels * (m_header.mode == 2 ? 4u : 2u) * (m_header.mode == 3 ? 3u : 1u);
    m_valid = m_header.mode >= 1 && m_header.mode <= 3 && m_header.width > 0 && m_header.height > 0 &&
              m_header.bitDepth >= 1 && m_header.bitDepth <= 16 &&
              coefficientBytes <= kMaxCoefficientBytes;
}

WaveletDecoder::~WaveletDecoder() = default;

size_t WaveletDecoder::OutputSize() const {
    if (!m_valid) return 0;
    return static_cast<size_t>(m_header.mode) * m_header.width * m_header.height;
}

int WaveletDecoder::Workers() const {
    if (m_workers > 0) return m_workers;
    const uint64_t pixels = uint64_t{m_header.width} * m_header.height;
    const uint64_t bySize = std::max<uint64_t>(1, pixels / kPixelsPerWorker);
    return static_cast<int>(std::min<uint64_t>({bySize, static_cast<uint64_t>(RunnableProcessors()), kMostWorkers}));
}

int WaveletDecoder::Decode(uint8_t* dest, size_t destSize, size_t size) {
    if (!m_valid || !dest || destSize < OutputSize() || size < kHeaderSize) return kWaveletInvalid;
    if (size > m_size) size = m_size;
    const uint8_t* payload = m_stream + kHeaderSize;
    const size_t words = (size - kHeaderSize) / 4;
    const int workers = Workers();
    switch (m_header.mode) {
        case 1: return DecodePlanes(*m_decoder16, m_header, 1, payload, words, dest, workers, m_cancelled);
        case 2: return DecodePlanes(*m_decoder32, m_header, 1, payload, words, dest, workers, m_cancelled);
        case 3: return DecodePlanes(*m_decoder16, m_header, 3, payload, words, dest, workers, m_cancelled);
        default: return kWaveletIncomplete;
    }
}

void WaveletDecoder::Cancel() {
    m_cancelled = 1;
    m_decoder16->stop = 1;
    m_decoder16->cancelled = 1;
    m_decoder32->stop = 1;
    m_decoder32->cancelled = 1;
}
