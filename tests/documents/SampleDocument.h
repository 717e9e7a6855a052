#pragma once
// The bundled sample study written once per test program and imported, with
// its pixels, into a viewer document on the test thread; the manager and its
// doubles stay for the whole program.
#include <sys/stat.h>
#include <unistd.h>

#include <dcmtk/oflog/oflog.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "DocumentDoubles.h"
#include "DocumentTestSupport.h"
#include "dicom/DcvGroup.h"
#include "dicom/DcvImage.h"
#include "dicom/DcvStudy.h"
#include "dicom/QVPrivateBlock.h"
#include "documents/DicomDoc.h"
#include "documents/MultiDicomDocManager.h"
#include "imaging/DicomImagePixels.h"
#include "tools/SampleStudy.h"

namespace qvsample {

struct SSampleDocument {
    std::filesystem::path folder;
    SSampleStudy study;
    CRecordingHost host;
    CRecordingTransfers transfers;
    std::unique_ptr<CMultiDicomDocManager> manager;
    CDicomDoc* document = nullptr;
    CImportedPixelsFactory pixels;
    std::map<std::string, std::string> pathOfSop;
    std::string error;

    // Files an object into the document as a download does; 0 on success.
    int32_t Import(const std::string& path) {
        auto* pump = new CDicomPump();
        pump->document = document;
        SetImagePixelsFactory(&pixels);
        ++document->workCounters[0];
        const int32_t result = ImportFile(*pump, path, std::filesystem::path(path).filename().string());
        --document->workCounters[0];
        SetImagePixelsFactory(nullptr);
        pump->Release();
        return result;
    }
    int32_t Import(DcmFileFormat& file, const std::string& name) {
        auto* pump = new CDicomPump();
        pump->document = document;
        SetImagePixelsFactory(&pixels);
        const int32_t result = ImportObject(*pump, file, name);
        SetImagePixelsFactory(nullptr);
        pump->Release();
        return result;
    }
    // The sample's series group of the modality (its files are named after it).
    CDcvGroup* GroupOf(const std::string& modality) const {
        for (CDcvStudy* s : document->Studies())
            for (CDcvGroup* g : s->Groups()) {
                if (g->IsVirtual() || g->GetImageCount() == 0) continue;
                std::string text;
                if (g->GetImage(0)->GetTagString(0x00080060, text) && text == modality &&
                    g->GetImage(0)->GetObjectName().rfind(modality, 0) == 0)
                    return g;
            }
        return nullptr;
    }
};

inline SSampleDocument*& SharedSample() {
    static SSampleDocument* sample = nullptr;
    return sample;
}

// Made on first use, gone at exit of the program's suite that asks to.
inline SSampleDocument& Sample() {
    SSampleDocument*& sample = SharedSample();
    if (sample) return *sample;
    sample = new SSampleDocument;
    OFLog::configure(OFLogger::FATAL_LOG_LEVEL);
    RegisterQVPrivateDictionary();
    std::string pattern = (std::filesystem::temp_directory_path() / "qv-hang-XXXXXX").string();
    if (!mkdtemp(pattern.data())) {
        sample->error = "no temporary folder";
        return *sample;
    }
    sample->folder = pattern;
    sample->study = WriteSampleStudy(pattern);
    sample->error = sample->study.error;
    if (!sample->error.empty()) return *sample;
    sample->transfers.manager = nullptr;
    sample->manager = std::make_unique<CMultiDicomDocManager>(sample->host, sample->transfers);
    sample->transfers.manager = sample->manager.get();
    sample->document = sample->manager->CreateDocument();
    for (const SSampleFile& file : sample->study.files) {
        const std::string path = (sample->folder / file.path).string();
        sample->pathOfSop[file.sopInstanceUID] = path;
        if (sample->Import(path) != 0) sample->error = "import failed: " + file.path;
    }
    return *sample;
}

inline void ReleaseSample() {
    SSampleDocument*& sample = SharedSample();
    if (!sample) return;
    std::error_code ignored;
    if (!sample->folder.empty()) std::filesystem::remove_all(sample->folder, ignored);
    sample->manager.reset();
    delete sample;
    sample = nullptr;
}

}  // namespace qvsample
