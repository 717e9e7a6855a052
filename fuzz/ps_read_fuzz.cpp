// One presentation state or CAD report as the archive or a peer sends it:
// read as a file, through the state reader (private text, standard modules,
// overlays), the CAD report reader, then written again from what was read
// against a small image and read back. Any bytes must give a status, never
// a crash, a read past an element's end or a huge allocation. Each figure
// read also becomes a stored figure of a small image record and that figure
// a record again, as the viewer makes and writes them.
#include <cstdint>
#include <string>

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdatset.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcuid.h>
#include <dcmtk/oflog/oflog.h>

#include "annotations/AnnotatedPresentationState.h"
#include "annotations/FigureData.h"
#include "annotations/PresentationStateReader.h"
#include "annotations/PresentationStateWriter.h"
#include "dicom/DcvImage.h"
#include "dicom/DicomFileHolder.h"
#include "dicom/DicomObjectInfo.h"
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

// The figures of the record on a 64 x 64 image record, and back.
void AsFigures(const SPresentationRecord& record) {
    static CDcvImage* image = [] {
        DicomObjectInfo info;
        info.columns = info.rows = 64;
        info.bitsStored = 8;
        info.sopInstanceUid = "1.2.826.0.1.3680043.2.1143.1.1";
        info.sopClassUid = UID_CTImageStorage;
        auto* made = new CDcvImage();
        made->InitFromObject(nullptr, "fuzz", info);
        return made;
    }();
    for (const SPsFigureList& list : record.figureLists)
        for (SPsFigureRecord figure : list) {
            figure.imageColumns = figure.imageRows = 64;
            ResolveDisplayUnits(figure);
            CFigureData stored(image);
            FigureFromRecord(figure, stored);
            if (record.isCAD) {
                int calcTally = -1, densityTally = -1;
                CadListTallies(list, calcTally, densityTally);
                AddCadMarksToFigure(figure, record.cadVendor, calcTally, densityTally, stored);
            }
            SPsFigureRecord again;
            if (!RecordFromFigure(stored, again)) __builtin_trap();
        }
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
        if (ReadMammoCadReport(*dataset, cad, why)) AsFigures(cad);
        if (read) AsFigures(record);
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
