/*
 * Drives DCMTK's resumable write through one fixed buffer, moving its content into the string each
 * time the write stops because the buffer is full. Any failure leaves the string empty, so a
 * caller never gets part of a file.
 */
#include "dicom/DicomFileBytes.h"

#include <dcmtk/dcmdata/dcdatset.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcostrmb.h>

OFCondition WriteDicomFileBytes(DcmFileFormat& file, E_TransferSyntax xfer, std::string& bytes) {
    bytes.clear();
    DcmDataset* dataset = file.getDataset();
    if (dataset == nullptr) return EC_IllegalCall;
    if (xfer == EXS_Unknown) xfer = dataset->getOriginalXfer();
    if (xfer == EXS_Unknown) xfer = EXS_LittleEndianExplicit;
    // The stream hands its buffer back whenever it is full.
    std::string chunk(64 * 1024, '\0');
    DcmOutputBufferStream stream(chunk.data(), offile_off_t(chunk.size()));
    file.transferInit();
    OFCondition status;
    // The stream reuses its buffer after flushBuffer, so the bytes are copied out before the next
    // write.
    auto take = [&] {
        void* written = nullptr;
        offile_off_t length = 0;
        stream.flushBuffer(written, length);
        if (length > 0) bytes.append(static_cast<const char*>(written), size_t(length));
    };
    while ((status = file.write(stream, xfer, EET_UndefinedLength, nullptr, EGL_recalcGL, EPD_noChange)) ==
           EC_StreamNotifyClient)
        take();
    if (status.good()) {
        // The final write ends with success instead of a full buffer, so its remaining bytes are
        // collected here.
        stream.flush();
        take();
    }
    file.transferEnd();
    if (status.bad()) bytes.clear();
    return status;
}
