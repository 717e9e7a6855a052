// Films a minute: a 24-image series of 512² grey images printed at 3 × 4
// (two films) on DCMTK's print SCP (dcmprscp on 127.0.0.1, the film printer
// scripts/run.sh starts), by the viewer's film job and spooler in the
// process (PrintDicomFilms) beside DCMTK's own tools with the same
// configuration and the same SCP: dcmpsprt renders each film into the
// database, dcmprscu sends the stored print. One run, side by side.

#include <benchmark/benchmark.h>

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcuid.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "bench/DiscImages.h"
#include "print/DicomPrintJob.h"
#include "tests/print/PrivatePrintScp.h"

namespace {

namespace fs = std::filesystem;

constexpr int kSide = 512, kImages = 24, kColumns = 3, kRows = 4;
constexpr int kFilms = (kImages + kColumns * kRows - 1) / (kColumns * kRows);

// The SCP, the client's configuration (both sides read it; the viewer's job
// replaces its folders with its own) and the series: as the viewer's
// images and as DICOM files of the same pixels for dcmpsprt.
struct SFilmWorld {
    SFilmWorld() {
        SetImagingHost(&host);
        scp = std::make_unique<testscp::CPrivatePrintScp>(std::vector<testscp::SPrinter>{{"FILMS", testscp::kRunFilmsCapabilities, 0}});
        char folder[] = "/tmp/qvbench-films-XXXXXX";
        if (mkdtemp(folder) == nullptr) return;
        root = folder;
        for (const char* sub : {"db", "spool", "log", "client", "series"}) fs::create_directories(root / sub);
        config = (root / "client.cfg").string();
        std::ofstream(config) << "[[GENERAL]]\n[DATABASE]\nDirectory = " << (root / "db").string()
                              << "\n[PRINT]\nDirectory = " << (root / "spool").string()
                              << "\nLogDirectory = " << (root / "log").string()
                              << "\n[NETWORK]\nAETitle = QVSTATION\n[[COMMUNICATION]]\n[FILMS]\nType = PRINTER\n"
                                 "AETitle = FILMS\nHostname = 127.0.0.1\nPort = "
                              << scp->Port("FILMS") << "\nTimeout = 10\n" << testscp::kRunFilmsCapabilities;
        for (int i = 0; i < kImages; ++i) {
            const std::shared_ptr<uint8_t[]> bytes = DiscImageBytes(kSide, i);
            images.push_back(GreyImageOf(bytes, kSide, kSide));
            figures.push_back(std::make_unique<CFigureData>(images.back().get()));
            files.push_back(WriteImage(bytes.get(), i));
        }
        started = scp->Start("FILMS");
    }
    ~SFilmWorld() {
        scp.reset();
        figures.clear();
        images.clear();
        SetImagingHost(nullptr);
        std::error_code ec;
        if (!root.empty()) fs::remove_all(root, ec);
    }

    static std::string NewUid() {
        char uid[100];
        return dcmGenerateUniqueIdentifier(uid, SITE_INSTANCE_UID_ROOT);
    }

    std::string WriteImage(const uint8_t* pixels, int index) const {
        DcmFileFormat file;
        DcmDataset* d = file.getDataset();
        char uid[100];
        d->putAndInsertString(DCM_SOPClassUID, UID_SecondaryCaptureImageStorage);
        d->putAndInsertString(DCM_SOPInstanceUID, dcmGenerateUniqueIdentifier(uid, SITE_INSTANCE_UID_ROOT));
        d->putAndInsertString(DCM_StudyInstanceUID, studyUid.c_str());
        d->putAndInsertString(DCM_SeriesInstanceUID, seriesUid.c_str());
        d->putAndInsertString(DCM_PatientName, "Bench^Films");
        d->putAndInsertString(DCM_PatientID, "BENCH-FILMS");
        d->putAndInsertString(DCM_StudyID, "1");
        d->putAndInsertString(DCM_SeriesNumber, "1");
        d->putAndInsertString(DCM_InstanceNumber, std::to_string(index + 1).c_str());
        d->putAndInsertString(DCM_ConversionType, "WSD");
        d->putAndInsertString(DCM_Modality, "OT");
        d->putAndInsertString(DCM_PhotometricInterpretation, "MONOCHROME2");
        d->putAndInsertUint16(DCM_SamplesPerPixel, 1);
        d->putAndInsertUint16(DCM_Rows, kSide);
        d->putAndInsertUint16(DCM_Columns, kSide);
        d->putAndInsertUint16(DCM_BitsAllocated, 8);
        d->putAndInsertUint16(DCM_BitsStored, 8);
        d->putAndInsertUint16(DCM_HighBit, 7);
        d->putAndInsertUint16(DCM_PixelRepresentation, 0);
        d->putAndInsertUint8Array(DCM_PixelData, pixels, kSide * kSide);
        const std::string path = (root / "series" / ("IM" + std::to_string(index) + ".dcm")).string();
        file.saveFile(path.c_str(), EXS_LittleEndianExplicit);
        return path;
    }

    render_test::CTestHost host;
    std::unique_ptr<testscp::CPrivatePrintScp> scp;
    fs::path root;
    std::string config;
    std::string studyUid = NewUid(), seriesUid = NewUid();
    std::vector<TestImage> images;
    std::vector<std::unique_ptr<CFigureData>> figures;
    std::vector<std::string> files;
    bool started = false;
};

SFilmWorld& World() {
    static SFilmWorld world;
    return world;
}

// Films a second (films a minute: times 60).
void CountFilms(benchmark::State& state) {
    state.counters["films"] = benchmark::Counter(static_cast<double>(state.iterations()) * kFilms, benchmark::Counter::kIsRate);
}

// The viewer: the print list as films through the film job and the spooler
// in the process.
void BM_ViewerFilms(benchmark::State& state) {
    SFilmWorld& world = World();
    if (!world.started) {
        state.SkipWithError("dcmprscp did not start");
        return;
    }
    SDicomPrintRequest request;
    request.configPath = world.config;
    request.displayFormat = "3,4";
    request.orientationChoice = 0;
    request.layout.orientation = 0;
    request.layout.SetTextAttribute(15, "FILMS");
    request.layout.SetTextAttribute(16, "3,4");
    request.baseFolder = (world.root / "client").string();
    for (const auto& figure : world.figures) request.figures.push_back(figure.get());
    SDicomPrintJobHost host;
    for (auto _ : state)
        if (!PrintDicomFilms(request, host)) {
            state.SkipWithError("the films did not reach the printer");
            return;
        }
    CountFilms(state);
}
BENCHMARK(BM_ViewerFilms)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(5);

// DCMTK's tools: dcmpsprt renders each film's twelve images into a stored
// print in the database, dcmprscu sends it.
void BM_DcmtkToolsFilms(benchmark::State& state) {
    SFilmWorld& world = World();
    if (!world.started) {
        state.SkipWithError("dcmprscp did not start");
        return;
    }
    const fs::path db = world.root / "db";
    for (auto _ : state) {
        for (int film = 0; film < kFilms; ++film) {
            std::set<fs::path> before;
            for (const auto& entry : fs::directory_iterator(db)) before.insert(entry.path());
            std::string render = "dcmpsprt -q -c '" + world.config + "' -p FILMS --layout 3 4";
            for (int i = film * kColumns * kRows; i < std::min(kImages, (film + 1) * kColumns * kRows); ++i)
                render += " '" + world.files[size_t(i)] + "'";
            if (std::system(render.c_str()) != 0) {
                state.SkipWithError("dcmpsprt failed");
                return;
            }
            std::string stored;
            for (const auto& entry : fs::directory_iterator(db))
                if (!before.count(entry.path()) && entry.path().filename().string().rfind("SP_", 0) == 0)
                    stored = entry.path().string();
            const std::string send = "dcmprscu -q -c '" + world.config + "' -p FILMS '" + stored + "'";
            if (stored.empty() || std::system(send.c_str()) != 0) {
                state.SkipWithError("dcmprscu failed");
                return;
            }
        }
    }
    CountFilms(state);
}
BENCHMARK(BM_DcmtkToolsFilms)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(5);

}  // namespace

BENCHMARK_MAIN();
