// One received object through the import road: read into a file holder
// from memory, taken apart by the package process (frames decoded by
// whichever codec the transfer syntax needs, raw images with their histograms
// and best windows, overlays, documents, report content), then what is left
// parsed into the object record by the tag parser listener. Any bytes must
// give a result, never a crash, a read past the end or a huge allocation.

#include <cstdint>

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdatset.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcmetinf.h>

#include "dicom/DicomFileHolder.h"
#include "dicom/DicomTagParserDicomListener.h"
#include "dicom/ExtractedDataStore.h"
#include "dicom/KestoloProcess.h"
#include "settings/DisplayFormats.h"

#include "FuzzDicom.h"

namespace {
bool Setup() {
    SetUpDicomFuzzing();
    ViewerTagList();
    return true;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = Setup();
    (void)ready;
    CDicomFileHolder holder;
    holder.InitFromBuffer(data, size);
    holder.Read();
    if (holder.Status().bad() || holder.Dataset() == nullptr) return 0;

    CMemoryExtractedDataStore store(128u << 20);
    CKestoloProcess process(holder.Dataset(), "fuzz", store);
    process.Process();
    // Everything kept must be as large as it claims: read it all.
    uint64_t sum = 0;
    for (const auto& entry : store.Entries()) {
        for (uint32_t i = 0; i < entry->size; ++i) sum += entry->buffer[i];
        for (uint8_t byte : entry->second) sum += byte;
    }
    // Keeps the reads from being optimised away.
    asm volatile("" : : "r"(sum));

    // The header with the computed fields the process wrote, as the import
    // parses it.
    CDisplayFormats formats;
    formats.nameFormat = {{1, " "}, {0, ""}};
    SDicomParseTarget target;
    target.organisationUidRoot = "1.2.826.0.1.3680043.2.1";
    target.formats = &formats;
    DcmFileFormat* file = holder.File();
    ParseDicomObject(target, file != nullptr ? file->getMetaInfo() : nullptr, holder.Dataset());
    return 0;
}
