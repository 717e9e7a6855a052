// Filling the information panel's rows for an enhanced multi-frame object
// of 1,000 frames (a per-frame functional group of four sequences a frame),
// listed whole and through a name search, beside DCMTK printing the same
// dataset to a stream that drops what it is given (the toolkit's own walk
// over every element, the floor).

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <ostream>
#include <streambuf>
#include <string>

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dctk.h>

#include "layout/InfoRows.h"

namespace {

int FrameCount() {
    const char* given = std::getenv("QV_BENCH_INFO_FRAMES");
    const int n = given != nullptr ? std::atoi(given) : 1000;
    return n > 0 && n <= 100000 ? n : 1000;
}

DcmItem* OneItemSequence(DcmItem& into, const DcmTagKey& key) {
    auto* sequence = new DcmSequenceOfItems(key);
    auto* item = new DcmItem();
    sequence->insert(item);
    into.insert(sequence);
    return item;
}

std::unique_ptr<DcmDataset> MakeEnhancedObject(int frames) {
    auto d = std::make_unique<DcmDataset>();
    d->putAndInsertString(DCM_SOPClassUID, UID_EnhancedMRImageStorage);
    d->putAndInsertString(DCM_PatientName, "QV^Bench");
    d->putAndInsertString(DCM_NumberOfFrames, std::to_string(frames).c_str());
    auto* perFrame = new DcmSequenceOfItems(DCM_PerFrameFunctionalGroupsSequence);
    for (int f = 0; f < frames; ++f) {
        auto* item = new DcmItem();
        DcmItem* content = OneItemSequence(*item, DCM_FrameContentSequence);
        content->putAndInsertUint32(DCM_StackID, 1);
        content->putAndInsertUint32(DCM_InStackPositionNumber, static_cast<Uint32>(f + 1));
        const std::string z = std::to_string(0.5 * f);
        OneItemSequence(*item, DCM_PlanePositionSequence)
            ->putAndInsertString(DCM_ImagePositionPatient, ("-120\\-120\\" + z).c_str());
        OneItemSequence(*item, DCM_PlaneOrientationSequence)->putAndInsertString(DCM_ImageOrientationPatient, "1\\0\\0\\0\\1\\0");
        DcmItem* voi = OneItemSequence(*item, DCM_FrameVOILUTSequence);
        voi->putAndInsertString(DCM_WindowCenter, "40");
        voi->putAndInsertString(DCM_WindowWidth, "400");
        perFrame->insert(item);
    }
    d->insert(perFrame);
    return d;
}

DcmDataset& Object() {
    static DcmDataset* object = MakeEnhancedObject(FrameCount()).release();  // made once, kept to the end
    return *object;
}

// A stream that takes everything and keeps nothing.
class CNullBuffer final : public std::streambuf {
protected:
    int overflow(int c) override { return c == EOF ? 0 : c; }
    std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};

void BM_InfoRowsWhole(benchmark::State& state) {
    DcmDataset& d = Object();
    size_t rows = 0;
    for (auto _ : state) {
        std::vector<SInfoRow> listed = MakeInfoRows(d, "");
        rows = listed.size();
        benchmark::DoNotOptimize(listed.data());
    }
    state.counters["rows"] = static_cast<double>(rows);
}
BENCHMARK(BM_InfoRowsWhole)->Unit(benchmark::kMillisecond);

void BM_InfoRowsSearchingPosition(benchmark::State& state) {
    DcmDataset& d = Object();
    size_t rows = 0;
    for (auto _ : state) {
        std::vector<SInfoRow> listed = MakeInfoRows(d, InfoSearchKey("position"));
        rows = listed.size();
        benchmark::DoNotOptimize(listed.data());
    }
    state.counters["rows"] = static_cast<double>(rows);
}
BENCHMARK(BM_InfoRowsSearchingPosition)->Unit(benchmark::kMillisecond);

void BM_DcmtkPrintToNullStream(benchmark::State& state) {
    DcmDataset& d = Object();
    CNullBuffer buffer;
    std::ostream out(&buffer);
    for (auto _ : state) d.print(out);
}
BENCHMARK(BM_DcmtkPrintToNullStream)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
