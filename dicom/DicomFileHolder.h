#pragma once
// One DICOM file held in memory: DCMTK's file object (meta header and
// dataset), the stream it is still to be read from, its transfer syntax, the
// status of the last DCMTK operation, its kind and owner, an optional saved
// copy and a reference count shared by the import, the image records, the
// plug-in file functions and the writers.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcvr.h>
#include <dcmtk/ofstd/ofcond.h>

class DcmElement;
class DcmFileFormat;
class DcmDataset;
class DcmInputStream;
class DcmObject;

class CDicomFileHolder {
public:
    // What kind of file the holder keeps.
    enum Kind : int32_t {
        kReadFromStream = 0,  // downloaded object
        kNewFile = 1,         // a plug-in may still edit it
        kStored = 2,          // added to the viewer, or read whole for an owner
    };

    // Values longer than this are read on first use when the source is a file.
    static constexpr uint32_t kMaxReadLength = 4096;

    CDicomFileHolder();
    // A copy has no stream; file and saved copy are full copies; count 0.
    CDicomFileHolder(const CDicomFileHolder& source);
    CDicomFileHolder& operator=(const CDicomFileHolder&) = delete;
    ~CDicomFileHolder();

    // Opens `path`; only its first bytes are read until Read.
    void InitFromPath(const std::string& path);
    // The same over bytes that must stay valid until Read has run.
    void InitFromBuffer(const void* bytes, size_t length);
    // Reads a whole file at once and keeps a saved copy (kind kStored).
    void InitFromFile(const std::string& path, const std::string& ownerId);
    // A new file (kind kNewFile) as a full copy of `file`, none when null.
    void InitFromDataset(const DcmFileFormat* file, const char* ownerId);

    // Reads the stream into the file, once; the stream is gone afterwards.
    // A source that cannot be read leaves a bad status whose text tells the
    // user why: "is a folder", "not a DICOM file (...)", a malformed
    // Directory Record Type, an element claiming more bytes than the object
    // holds, or DCMTK's own reason; whatever DCMTK throws ends as such a
    // status too. A deflated dataset is inflated before DCMTK reads it.
    void Read();
    // The element of `tagKey` (group << 16 | element): at the dataset's top
    // level first, else the first in the meta header or anywhere in the
    // dataset, depth first. Null when there is none; owned by the file.
    DcmElement* FindDicomElement(uint32_t tagKey);
    // Replaces the saved copy by a fresh copy of the file.
    void SaveCopy();
    // Converts every text value of the dataset from its Specific Character Set
    // to UTF-8 (and the set to "ISO_IR 192"), the form text has in the viewer.
    OFCondition ConvertTextToUTF8();

    OFCondition Status() const { return m_status; }
    DcmFileFormat* File() const { return m_file.get(); }
    DcmDataset* Dataset() const;
    const DcmFileFormat* SavedCopy() const { return m_savedCopy.get(); }
    int32_t TransferSyntax() const { return m_transferSyntax; }
    // The syntax the file was read in or is to be written in (an
    // E_TransferSyntax value).
    void SetTransferSyntax(int32_t syntax) { m_transferSyntax = syntax; }
    int32_t GetKind() const { return m_kind; }
    void SetKind(int32_t kind) { m_kind = kind; }
    const std::string& OwnerId() const { return m_ownerId; }

    // Counted references; the release that brings the count to 0 deletes the
    // holder, so a counted holder must live on the heap.
    void AddRef() { m_references.fetch_add(1, std::memory_order_relaxed); }
    void Release();
    int32_t References() const { return m_references.load(); }

    // Dataset editing for plug-ins and the host's own writers. Every operation
    // reports a DCMTK status and leaves the dataset as it was on failure. A
    // requested VR of EVR_UNKNOWN means any VR; `count` -1 means `data` is a
    // zero-terminated text.
    OFCondition SetElementValue(uint16_t group, uint16_t element, const void* data, long count,
                                DcmEVR requestedVR, bool replace);
    OFCondition SetElementText(uint16_t group, uint16_t element, const char* text, DcmEVR requestedVR);
    // Removes an element, sequence, item or pixel item from its container and
    // deletes it.
    OFCondition RemoveObject(DcmObject* object);
    // Removes the first element of `tagKey` in the meta header or the dataset.
    OFCondition RemoveTag(uint32_t tagKey);
    OFCondition RemoveDatasetTag(uint16_t group, uint16_t element);

private:
    void Reset();

    std::unique_ptr<DcmInputStream> m_stream;
    std::unique_ptr<DcmFileFormat> m_file;
    int32_t m_transferSyntax = -1;
    OFCondition m_status;
    int32_t m_kind = kReadFromStream;
    std::string m_ownerId;
    std::unique_ptr<DcmFileFormat> m_savedCopy;
    std::atomic<int32_t> m_references{0};
    // Size of the source, which no value length may exceed; whether the
    // source is a memory buffer whose values are loaded before Read returns.
    uint64_t m_sourceSize = 0;
    bool m_sourceInMemory = false;
    std::string m_sourcePath;
    // Whether the source starts as a DICOM file or dataset does.
    bool m_startsLikeDicom = true;
};
