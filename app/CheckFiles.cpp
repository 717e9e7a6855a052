/*
 * Takes each path through reading, text conversion, header lookup and pixel decoding, stopping at
 * the first stage that settles the result. A failed read or decode makes the overall result false,
 * while an object without pixel data passes.
 */
#include "CheckFiles.h"

#include <cstdio>

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdatset.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcxfer.h>

#include "dicom/DicomFileHolder.h"
#include "dicom/PixelDecode.h"

namespace {

// Reads one object and decodes its frames; prints one line about it.
bool CheckDicomFile(const std::string& path) {
    CDicomFileHolder holder;
    holder.InitFromPath(path);
    holder.Read();
    if (holder.Status().bad() || !holder.Dataset()) {
        std::printf("%s: cannot be read (%s)\n", path.c_str(), holder.Status().text());
        return false;
    }
    holder.ConvertTextToUTF8();
    DcmDataset& dataset = *holder.Dataset();
    OFString modality, sopClass;
    dataset.findAndGetOFString(DCM_Modality, modality);
    Uint16 rows = 0, columns = 0;
    dataset.findAndGetUint16(DCM_Rows, rows);
    dataset.findAndGetUint16(DCM_Columns, columns);
    Sint32 frames = 1;
    // Single-frame objects commonly lack Number of Frames, so a failed lookup counts as one frame.
    if (dataset.findAndGetSint32(DCM_NumberOfFrames, frames).bad()) frames = 1;
    const std::string syntax = DcmXfer(dataset.getOriginalXfer()).getXferName();
    if (!dataset.tagExists(DCM_PixelData)) {
        std::printf("%s: %s, no pixel data (%s)\n", path.c_str(), modality.c_str(), syntax.c_str());
        return true;
    }
    std::string why;
    const OFCondition decoded = DecodePixelData(dataset, &why);
    if (decoded.bad()) {
        // The decoder's own reason is printed if it gave one, otherwise the text of the returned
        // condition.
        std::printf("%s: %s %ux%u, %d frame(s), %s: cannot be decoded: %s\n", path.c_str(), modality.c_str(),
                    columns, rows, static_cast<int>(frames), syntax.c_str(), why.empty() ? decoded.text() : why.c_str());
        return false;
    }
    std::printf("%s: %s %ux%u, %d frame(s), %s: decoded\n", path.c_str(), modality.c_str(), columns, rows,
                static_cast<int>(frames), syntax.c_str());
    return true;
}

}  // namespace

bool CheckDicomFiles(const std::vector<std::string>& paths) {
    bool allGood = true;
    // The check stands left of && so that later files are still read after one has failed; an
    // empty list gives true.
    for (const std::string& path : paths) allGood = CheckDicomFile(path) && allGood;
    return allGood;
}
