#pragma once
// What a study model holds, for comparing an import through the transfer
// pumps with a direct import of the same files: per series its images (SOP
// UID, size, pixel checksum) in UID order, and the presentation states.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <zlib.h>

#include "dicom/DcvGroup.h"
#include "dicom/DcvImage.h"
#include "dicom/DcvStudy.h"
#include "dicom/DicomObjectImport.h"
#include "dicom/DicomPump.h"
#include "dicom/StudySet.h"
#include "imaging/DicomImagePixels.h"
#include "tools/FixtureStreamForms.h"

struct SStudyModel {
    std::vector<std::vector<std::string>> series;
    size_t presentationStates = 0;
    int32_t objectRecords = 0;
    bool operator==(const SStudyModel&) const = default;
};

inline std::string DescribeImage(CDcvImage* image) {
    std::string text = image->GetSopInstanceUid() + " " + std::to_string(image->GetColumns()) + "x" +
                       std::to_string(image->GetRows());
    IImagePixels* pixels = image->GetPixelObject();
    IImagePixels::SBuffer buffer;
    if (pixels && pixels->LockPixels(buffer)) {
        const size_t bytes = size_t(buffer.width) * size_t(buffer.height) * (buffer.pixelKind == 2 ? 2 : 1);
        text += " " + std::to_string(crc32(0, buffer.data, static_cast<uInt>(bytes)));
        pixels->UnlockPixels();
    } else {
        text += " no pixels";
    }
    return text;
}

// document: a study set, or a viewer document.
template <class Document>
SStudyModel StudyModelOf(Document& document, CDicomPump& pump) {
    SStudyModel model;
    for (CDcvStudy* study : document.Studies()) {
        for (CDcvGroup* group : study->Groups()) {
            if (group->IsVirtual()) continue;
            std::vector<std::string> images;
            for (CDcvImage* image : group->GetImages()) images.push_back(DescribeImage(image));
            std::sort(images.begin(), images.end());
            model.series.push_back(std::move(images));
        }
        model.presentationStates += study->PresentationStates().size();
    }
    std::sort(model.series.begin(), model.series.end());
    model.objectRecords = pump.ObjectRecordCount();
    return model;
}

// The model without the import pump's object count, which an import object by
// object or a viewer document keeps elsewhere.
template <class Document>
SStudyModel ImportedModelOf(Document& document) {
    CDicomPump counter;
    SStudyModel model = StudyModelOf(document, counter);
    model.objectRecords = 0;
    return model;
}

// The model of the sample study the build made, imported straight from its
// files: what every road through the transfers must give.
inline SStudyModel DirectImportModel() {
    CStudySet document;
    auto* pump = new CDicomPump();
    pump->document = &document;
    for (const SStreamObject& object : ReadStreamObjects(QV_BUILT_SAMPLES)) {
        CDicomObjectImport import(pump, object.bytes.data(), uint32_t(object.bytes.size()), 0);
        import.objectName = object.name;
        EXPECT_EQ(import.ImportDicomObject(1), 0) << object.name;
    }
    SStudyModel model = ImportedModelOf(document);
    pump->Release();
    document.Clear();
    return model;
}

// Frame and preview objects (kinds "img" and "thn") below a cache's root:
// the package memory's, where no frame was fetched, and the study's
// thumbnail section.
inline size_t FrameObjectFiles(const std::filesystem::path& root) {
    size_t count = 0;
    std::error_code ec;
    for (std::filesystem::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec))
        if (it->is_regular_file(ec) &&
            (it->path().parent_path().filename() == "img" || it->path().parent_path().filename() == "thn"))
            ++count;
    return count;
}
