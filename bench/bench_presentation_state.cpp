// Reading a presentation state into its record beside DCMTK's own
// DVPresentationState reading the same dataset in-process: a 512 x 512 CT
// state with a window, rotation, displayed area and 50 graphic objects, and
// a 4096 x 3328 mammogram state with 50 marks (ellipses and texts); and our
// writer making each state from its record.

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdatset.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcuid.h>
#include <dcmtk/dcmpstat/dvpstat.h>
#include <dcmtk/oflog/oflog.h>

#include "annotations/PresentationStateReader.h"
#include "annotations/PresentationStateWriter.h"
#include "dicom/QVPrivateBlock.h"

namespace {

// One test case: the image dataset the state refers to, the record the writer starts from, and the
// written state that both readers take. state stays null until the writer has succeeded.
struct SCase {
    DcmFileFormat image;
    SPresentationRecord record;
    std::unique_ptr<DcmFileFormat> state;
};

// Builds a case on first use and returns the same object afterwards. Google Benchmark may call a
// benchmark function several times while it settles the iteration count, so the static array saves
// repeated building, and callers may keep the reference. A null state marks a case as not built,
// so a failed write is tried again on the next call.
SCase& Case(bool mammogram) {
    static SCase cases[2];
    SCase& c = cases[mammogram ? 1 : 0];
    if (c.state) return c;
    // Keeps the toolkit's messages below the fatal level from adding output time to the measured
    // loops.
    OFLog::configure(OFLogger::FATAL_LOG_LEVEL);
    RegisterQVPrivateDictionary();
    SetQVPrivateBlockTrace(nullptr);
    const int columns = mammogram ? 3328 : 512, rows = mammogram ? 4096 : 512;
    const char* uid = mammogram ? "1.2.826.0.1.3680043.2.1143.90.2" : "1.2.826.0.1.3680043.2.1143.90.1";
    const char* sopClass = mammogram ? UID_DigitalMammographyXRayImageStorageForPresentation : UID_CTImageStorage;
    DcmDataset& d = *c.image.getDataset();
    d.putAndInsertString(DCM_SOPClassUID, sopClass);
    d.putAndInsertString(DCM_SOPInstanceUID, uid);
    d.putAndInsertString(DCM_StudyInstanceUID, "1.2.826.0.1.3680043.2.1143.90");
    d.putAndInsertString(DCM_SeriesInstanceUID, "1.2.826.0.1.3680043.2.1143.90.3");
    d.putAndInsertString(DCM_Modality, mammogram ? "MG" : "CT");
    d.putAndInsertUint16(DCM_Rows, static_cast<Uint16>(rows));
    d.putAndInsertUint16(DCM_Columns, static_cast<Uint16>(columns));
    SPsFigureRecord f;
    f.sopClassUid = sopClass;
    f.sopInstanceUid = uid;
    f.imageColumns = columns, f.imageRows = rows;
    f.hasWindow = true, f.windowCentre = 40, f.windowWidth = 400;
    f.orientation = mammogram ? 4 : 1;
    f.hasRoi = true, f.roiLeft = 10, f.roiTop = 10, f.roiRight = columns - 10, f.roiBottom = rows - 10;
    for (int i = 0; i < 50; ++i) {
        SPsGraphicObject g;
        // Dividing by 60 with only 50 objects keeps the marks inside the image: in the CT case the
        // last one, i = 49, has x = 20 + 418 = 438, and its second point at 478 is still below
        // 512.
        const float x = 20.0f + static_cast<float>(i * columns / 60), y = 30.0f + static_cast<float>(i * rows / 60);
        if (mammogram) {
            g.type = "ELLIPSE";
            // The ends of the major axis come first, then those of the minor axis: an ellipse 16
            // wide and 10 high around (x, y).
            g.points = {{x - 8, y}, {x + 8, y}, {x, y - 5}, {x, y + 5}};
            SPsTextObject t;
            // The texts run from "60 %" to "99 %" and start again at "60 %" for i = 40.
            t.text = std::to_string(60 + i % 40) + " %";
            t.hasAnchor = true, t.anchor = {x, y}, t.anchorVisible = true;
            t.hasBox = true, t.boxTopLeft = {x + 10, y + 10}, t.boxBottomRight = {x + 60, y + 30};
            f.texts.push_back(t);
        } else {
            g.points = {{x, y}, {x + 40, y + 25}};
        }
        f.graphics.push_back(g);
    }
    f.figureText = std::string("ID ") + uid + "\r\n";
    c.record.figureLists = {{f}};
    std::string why;
    SPsWriteOptions options;
    options.label = "BENCH";
    options.uidRoot = "1.2.826.0.1.3680043.2.1143";
    // The record holds a single figure, so the callback can answer with the one image without
    // looking at its argument. The pointer is borrowed; the dataset stays with c.image.
    c.state = WritePresentationState(
        c.record, [&c](const SPsFigureRecord&) -> DcmItem* { return c.image.getDataset(); }, options, why);
    return c;
}

// Both readers must take the whole state, or the faster one may only have
// stopped early: ours must give back every object written, the toolkit's
// read must succeed.
bool ReadsWhole(benchmark::State& state, SCase& c) {
    // This has to come first, since both reads below dereference the state.
    if (!c.state) {
        state.SkipWithError("no state written");
        return false;
    }
    SPresentationRecord record;
    std::string why;
    const SPsFigureRecord& written = c.record.figureLists.at(0).at(0);
    // The figure count is tested before at(0).at(0) reaches into the record. The expected counts
    // are 50 graphics and no texts for the CT case, 50 of each for the mammogram.
    if (!ReadPresentationState(*c.state->getDataset(), record, why) || record.FigureCount() != 1 ||
        record.figureLists.at(0).at(0).graphics.size() != written.graphics.size() ||
        record.figureLists.at(0).at(0).texts.size() != written.texts.size()) {
        state.SkipWithError(("our reader fell short: " + why).c_str());
        return false;
    }
    DVPresentationState toolkit;
    const OFCondition result = toolkit.read(*c.state->getDataset());
    if (result.bad()) {
        state.SkipWithError((std::string("DVPresentationState::read failed: ") + result.text()).c_str());
        return false;
    }
    return true;
}

// Argument 0 picks the CT case and 1 the mammogram. Building the case and checking both readers
// happen before the loop and are not timed; after a failed check the function returns without
// entering the loop.
void BM_ReadRecord(benchmark::State& state) {
    SCase& c = Case(state.range(0) != 0);
    if (!ReadsWhole(state, c)) return;
    for (auto _ : state) {
        // A fresh record per iteration, so its construction and release are timed, as they are for
        // the toolkit's object in the next benchmark.
        SPresentationRecord record;
        std::string why;
        benchmark::DoNotOptimize(ReadPresentationState(*c.state->getDataset(), record, why));
        benchmark::DoNotOptimize(record.FigureCount());
    }
}
BENCHMARK(BM_ReadRecord)->Arg(0)->Arg(1)->ArgName("mammogram");

void BM_DcmtkDVPresentationStateRead(benchmark::State& state) {
    SCase& c = Case(state.range(0) != 0);
    if (!ReadsWhole(state, c)) return;
    for (auto _ : state) {
        DVPresentationState toolkit;
        benchmark::DoNotOptimize(toolkit.read(*c.state->getDataset()).good());
    }
}
BENCHMARK(BM_DcmtkDVPresentationStateRead)->Arg(0)->Arg(1)->ArgName("mammogram");

void BM_WriteState(benchmark::State& state) {
    SCase& c = Case(state.range(0) != 0);
    SPsWriteOptions options;
    options.label = "BENCH";
    options.uidRoot = "1.2.826.0.1.3680043.2.1143";
    for (auto _ : state) {
        std::string why;
        // The returned file is freed at the end of each iteration, so its release counts in the
        // time along with the writing.
        auto file = WritePresentationState(
            c.record, [&c](const SPsFigureRecord&) -> DcmItem* { return c.image.getDataset(); }, options, why);
        benchmark::DoNotOptimize(file.get());
    }
}
BENCHMARK(BM_WriteState)->Arg(0)->Arg(1)->ArgName("mammogram");

}  // namespace

BENCHMARK_MAIN();
