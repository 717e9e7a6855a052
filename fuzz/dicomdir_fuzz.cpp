// DICOMDIRs: the whole disc is outside input. The bytes are read by the
// toolkit as the DICOMDIR of a folder; the study manager lists it and writes
// each study's information text, which must read back as one block naming
// only relative files that stay on the disc, and the DICOMDIR is never
// written back.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "disc/CDStudyManager.h"
#include "disc/DiscPaths.h"
#include "disc/StudyInfoText.h"
#include "FuzzBytes.h"

namespace fs = std::filesystem;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // One folder for the whole run, removed when the run ends.
    struct SFolder {
        fs::path path;
        SFolder() {
            std::string pattern = (fs::temp_directory_path() / "qvdisc-fuzz-XXXXXX").string();
            if (mkdtemp(pattern.data())) path = pattern;
        }
        ~SFolder() {
            std::error_code ec;
            fs::remove_all(path, ec);
        }
    };
    static const SFolder run;
    const fs::path& folder = run.path;
    if (folder.empty()) return 0;
    const fs::path file = folder / "DICOMDIR";
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;

    CCDStudyManager manager;
    manager.OpenDicomDir(file.string());
    for (const auto& patient : manager.Patients()) {
        fuzz::Check(!patient->studies.empty());
        for (const auto& study : patient->studies) {
            const auto blocks = ReadStudyInformation(study->informationText);
            fuzz::Check(blocks.size() == 1);
            const SStudyInformationBlock& b = blocks[0];
            fuzz::Check(b.objectCount == static_cast<int>(b.objects.size()));
            fuzz::Check(b.path == folder.string() + "/");
            for (const CObjectData& o : b.objects) {
                fuzz::Check(o.type >= 0 && o.type <= 3);
                fuzz::Check(IsSafeFileId(o.file));
            }
            if (!study->reportFile.empty()) fuzz::Check(StaysInside(folder, study->reportFile));
        }
    }
    std::ifstream in(file, std::ios::binary);
    fuzz::Check(std::string(std::istreambuf_iterator<char>(in), {}) == bytes);
    return 0;
}
