/*
 * Builds a small CT image in memory, writes it out as DICOM bytes and hands these to the importer,
 * so a test document is filled without a file or a server. The pump passed in decides which
 * document gets the image, so its document has to be set first. Both import helpers return the
 * importer's result, which the tests expect to be 0.
 */
#pragma once
// DICOM objects made with DCMTK for the document tests, and their import
// through a pump into a document as a download would do it.

#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcostrmb.h>

#include <memory>
#include <string>
#include <vector>

#include "dicom/DicomObjectImport.h"
#include "dicom/DicomPump.h"

inline std::unique_ptr<DcmFileFormat> MakeImageObject(const std::string& study, const std::string& series,
                                                      const std::string& instance, const std::string& frame) {
    auto file = std::make_unique<DcmFileFormat>();
    DcmDataset* d = file->getDataset();
    d->putAndInsertString(DCM_SOPClassUID, "1.2.840.10008.5.1.4.1.1.2");
    d->putAndInsertString(DCM_SOPInstanceUID, instance.c_str());
    d->putAndInsertString(DCM_StudyInstanceUID, study.c_str());
    d->putAndInsertString(DCM_SeriesInstanceUID, series.c_str());
    // An empty frame leaves the attribute out rather than writing it empty, which gives a study
    // without a frame of reference.
    if (!frame.empty()) d->putAndInsertString(DCM_FrameOfReferenceUID, frame.c_str());
    d->putAndInsertString(DCM_SeriesNumber, "1");
    d->putAndInsertString(DCM_InstanceNumber, "1");
    d->putAndInsertString(DCM_Modality, "CT");
    d->putAndInsertString(DCM_StudyDate, "20240101");
    d->putAndInsertUint16(DCM_Rows, 4);
    d->putAndInsertUint16(DCM_Columns, 4);
    d->putAndInsertUint16(DCM_BitsAllocated, 16);
    d->putAndInsertUint16(DCM_BitsStored, 12);
    d->putAndInsertUint16(DCM_HighBit, 11);
    d->putAndInsertUint16(DCM_PixelRepresentation, 0);
    d->putAndInsertUint16(DCM_SamplesPerPixel, 1);
    d->putAndInsertString(DCM_PhotometricInterpretation, "MONOCHROME2");
    // One 16-bit sample for each of the 4 x 4 = 16 pixels declared above.
    std::vector<Uint16> pixels(16, 100);
    d->putAndInsertUint16Array(DCM_PixelData, pixels.data(), pixels.size());
    return file;
}

inline std::vector<uint8_t> ObjectBytes(DcmFileFormat& file) {
    std::vector<uint8_t> bytes(1 << 20);
    DcmOutputBufferStream stream(bytes.data(), bytes.size());
    file.transferInit();
    file.write(stream, EXS_LittleEndianExplicit, EET_ExplicitLength, nullptr);
    file.transferEnd();
    void* data = nullptr;
    offile_off_t length = 0;
    // The stream has written straight into `bytes`; this call is made for `length`, to which the 1
    // MiB buffer is then cut. An object has to fit that buffer.
    stream.flushBuffer(data, length);
    bytes.resize(size_t(length));
    return bytes;
}

inline int32_t ImportObject(CDicomPump& pump, DcmFileFormat& file, const std::string& name) {
    const std::vector<uint8_t> bytes = ObjectBytes(file);
    CDicomObjectImport import(&pump, bytes.data(), uint32_t(bytes.size()), 0);
    import.objectName = name;
    return import.ImportDicomObject(1);
}

// The null buffer of length 0 goes with sourcePath, which names the object instead.
inline int32_t ImportFile(CDicomPump& pump, const std::string& path, const std::string& name) {
    CDicomObjectImport import(&pump, nullptr, 0, 0);
    import.sourcePath = path;
    import.objectName = name;
    return import.ImportDicomObject(1);
}
