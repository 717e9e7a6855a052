// Reading a disc's DICOMDIR: CCDStudyManager::OpenDicomDir of a disc of
// 2,000 studies and 100,000 image records beside the floor, DCMTK's own
// DcmDicomDir load and a walk of the same records reading the same
// elements. The goal: within 1.3 times the floor.
#include <benchmark/benchmark.h>

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcdicdir.h>
#include <dcmtk/dcmdata/dcdirrec.h>

#include <unistd.h>

#include <filesystem>
#include <string>

#include "disc/CDStudyManager.h"

namespace fs = std::filesystem;

namespace {

// 2,000 x 50 gives the 100,000 image records. With one patient, one study and one series record
// for each study, the tree holds 106,000.
constexpr int kStudies = 2000, kImagesPerStudy = 50;

// The parent owns the record once it is inserted. The returned pointer is only for hanging
// children below it and must not be deleted.
DcmDirectoryRecord* Add(DcmDirectoryRecord* parent, E_DirRecType type,
                        std::initializer_list<std::pair<DcmTagKey, std::string>> fields) {
    auto* record = new DcmDirectoryRecord(type, nullptr, OFFilename());
    for (const auto& [tag, value] : fields) record->putAndInsertString(tag, value.c_str());
    parent->insertSub(record);
    return record;
}

// The disc, written once and removed when the program ends.
struct SDisc {
    fs::path folder;
    std::string file;
    SDisc() {
        // mkdtemp writes the chosen name over the six X's, so it needs a writable string.
        std::string pattern = (fs::temp_directory_path() / "qvdisc-bench-XXXXXX").string();
        folder = mkdtemp(pattern.data());
        file = (folder / "DICOMDIR").string();
        DcmDicomDir dir(file.c_str(), "BENCH");
        for (int s = 0; s < kStudies; ++s) {
            // Names and ids repeat every 500 studies, but the records do not: studies 0, 500, 1000
            // and 1500 each have a patient record of their own with the id 0.
            auto* patient = Add(&dir.getRootRecord(), ERT_Patient,
                                {{DCM_PatientName, "PATIENT^" + std::to_string(s % 500)}, {DCM_PatientID, std::to_string(s % 500)}});
            auto* study = Add(patient, ERT_Study,
                              {{DCM_StudyInstanceUID, "1.2.3." + std::to_string(s)}, {DCM_StudyDate, "2026010" + std::to_string(s % 9)},
                               {DCM_StudyTime, "101500"}, {DCM_AccessionNumber, "A" + std::to_string(s)}, {DCM_StudyID, "1"}});
            auto* series = Add(study, ERT_Series, {{DCM_Modality, "CT"}, {DCM_SeriesNumber, "1"}});
            char name[32];
            for (int i = 0; i < kImagesPerStudy; ++i) {
                // Study 1234, image 7 gives S34O0007 and the file id D1234\S34O0007. The folder
                // part keeps apart studies whose last two digits agree; the backslash is DICOM's
                // separator.
                std::snprintf(name, sizeof name, "S%02dO%04d", s % 100, i);
                Add(series, ERT_Image,
                    {{DCM_ReferencedFileID, "D" + std::to_string(s) + "\\" + name},
                     {DCM_ReferencedSOPInstanceUIDInFile, "1.2.3." + std::to_string(s) + "." + std::to_string(i)}});
            }
        }
        dir.write(EXS_LittleEndianExplicit, EET_UndefinedLength, EGL_withoutGL);
    }
    // The error code keeps a failed removal from throwing out of a destructor.
    ~SDisc() {
        std::error_code ec;
        fs::remove_all(folder, ec);
    }
};

// Built on the first call, which both benchmarks make before their timed loop, and shared by them.
const std::string& Disc() {
    static const SDisc disc;
    return disc.file;
}

// Goes depth first and counts each record below the given one, but not that one itself. The three
// lookups are made on every record, whatever its type; their values are dropped, as only the cost
// of reading matters.
void Walk(DcmDirectoryRecord* record, size_t& count) {
    for (unsigned long i = 0; i < record->cardSub(); ++i) {
        DcmDirectoryRecord* sub = record->getSub(i);
        OFString value;
        sub->findAndGetOFStringArray(DCM_ReferencedFileID, value);
        sub->findAndGetOFStringArray(DCM_ReferencedSOPInstanceUIDInFile, value);
        sub->findAndGetOFStringArray(DCM_StudyInstanceUID, value);
        ++count;
        Walk(sub, count);
    }
}

void BM_DcmtkLoadAndWalk(benchmark::State& state) {
    const std::string& file = Disc();
    for (auto _ : state) {
        // The constructor loads the file, so load, walk and release are all timed.
        DcmDicomDir dir(file.c_str());
        size_t count = 0;
        Walk(&dir.getRootRecord(), count);
        benchmark::DoNotOptimize(count);
    }
}
// A single pass is enough, as it already covers every record of the disc.
BENCHMARK(BM_DcmtkLoadAndWalk)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_OpenDicomDir(benchmark::State& state) {
    const std::string& file = Disc();
    for (auto _ : state) {
        // A new manager in each pass, so that nothing read earlier is at hand.
        CCDStudyManager manager;
        manager.OpenDicomDir(file);
        benchmark::DoNotOptimize(manager.PatientCount());
    }
}
BENCHMARK(BM_OpenDicomDir)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
