// One presentation state or CAD report as the archive or a peer sends it:
// read as a file, through the state reader (private text, standard modules,
// overlays), the CAD report reader, then written again from what was read
// against a small image and read back. Any bytes must give a status, never
// a crash, a read past an element's end or a huge allocation.
#include <cstdint>
#include <string>

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdatset.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcuid.h>
#include <dcmtk/oflog/oflog.h>

#include "annotations/PresentationStateReader.h"
#include "annotations/PresentationStateWriter.h"
#include "dicom/DicomFileHolder.h"
#include "dicom/QVPrivateBlock.h"

namespace {
bool Setup() {
    OFLog::configure(OFLogger::FATAL_LOG_LEVEL);
    RegisterQVPrivateDictionary();
    SetQVPrivateBlockTrace(nullptr);
    return true;
}

DcmDataset MakeImage() {
    DcmDataset image;
    image.putAndInsertString(DCM_SOPClassUID, UID_CTImageStorage);
    image.putAndInsertString(DCM_SOPInstanceUID, "1.2.826.0.1.3680043.2.1143.1.1");
    image.putAndInsertString(DCM_StudyInstanceUID, "1.2.826.0.1.3680043.2.1143.1");
    image.putAndInsertString(DCM_SeriesInstanceUID, "1.2.826.0.1.3680043.2.1143.1.2");
    image.putAndInsertString(DCM_Modality, "CT");
    image.putAndInsertUint16(DCM_Rows, 64);
    image.putAndInsertUint16(DCM_Columns, 64);
    return image;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = Setup();
    (void)ready;
    auto* holder = new CDicomFileHolder();
    holder->AddRef();
    holder->InitFromBuffer(data, size);
    holder->Read();
    if (DcmDataset* dataset = holder->Dataset()) {
        SPresentationRecord record, cad;
        std::string why;
        const bool read = ReadPresentationState(*dataset, record, why);
        ReadMammoCadReport(*dataset, cad, why);
        if (read) {
            // Every figure onto the small image, then written and read again.
            static DcmDataset image = MakeImage();
            for (SPsFigureList& list : record.figureLists)
                for (SPsFigureRecord& figure : list) {
                    figure.sopClassUid = UID_CTImageStorage;
                    figure.sopInstanceUid = "1.2.826.0.1.3680043.2.1143.1.1";
                    figure.frame = 0;
                    figure.imageColumns = figure.imageRows = 64;
                }
            SPsWriteOptions options;
            options.label = record.name;
            options.uidRoot = "1.2.826.0.1.3680043.2.1143";
            auto file = WritePresentationState(record, [](const SPsFigureRecord&) -> DcmItem* { return &image; },
                                               options, why);
            if (file) {
                SPresentationRecord again;
                if (!ReadPresentationState(*file->getDataset(), again, why)) __builtin_trap();
            }
        }
    }
    holder->Release();
    return 0;
}
