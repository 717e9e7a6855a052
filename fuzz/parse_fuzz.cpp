// One DICOM object as it arrives from outside, parsed into its record: text
// converted to UTF-8, every registered element read, sequence items read,
// counts and sizes checked. The object also serves as the study information
// merged into a second object, so the private merges walk its sequences.
// Any bytes must give a record and faults, never a crash, a read past a
// value or a huge allocation.

#include <cstdint>
#include <string>

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdatset.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcmetinf.h>
#include <dcmtk/oflog/oflog.h>

#include "dicom/DicomFileHolder.h"
#include "dicom/DicomTagParserDicomListener.h"
#include "dicom/PrivateMerges.h"
#include "dicom/QVPrivateBlock.h"
#include "settings/DisplayFormats.h"

namespace {
bool Setup() {
    OFLog::configure(OFLogger::FATAL_LOG_LEVEL);
    RegisterQVPrivateDictionary();
    SetQVPrivateBlockTrace(nullptr);
    ViewerTagList();
    DCSTagList();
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
    DcmDataset& dataset = *holder.Dataset();

    DcmDataset merged;
    OFString uid;
    if (dataset.findAndGetOFString(DCM_SeriesInstanceUID, uid).good())
        merged.putAndInsertString(DCM_SeriesInstanceUID, uid.c_str());
    if (dataset.findAndGetOFString(DCM_SOPInstanceUID, uid).good())
        merged.putAndInsertString(DCM_SOPInstanceUID, uid.c_str());
    MergeReferenceData(merged, dataset);

    CDisplayFormats formats;
    formats.nameFormat = {{1, " "}, {0, ""}};
    SDicomParseTarget target;
    target.organisationUidRoot = "1.2.826.0.1.3680043.2.1";
    target.formats = &formats;
    DcmFileFormat* file = holder.File();
    ParseDicomObject(target, file != nullptr ? file->getMetaInfo() : nullptr, &dataset);

    SDicomParseTarget second;
    ParseDicomObject(second, nullptr, &merged);
    return 0;
}
