#include "dicom/DicomFileHolder.h"

#include <dcmtk/dcmdata/dcdatset.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcistrmb.h>
#include <dcmtk/dcmdata/dcistrmf.h>
#include <dcmtk/dcmdata/dcmetinf.h>
#include <dcmtk/dcmdata/dcpixel.h>
#include <dcmtk/dcmdata/dcpixseq.h>
#include <dcmtk/dcmdata/dcpxitem.h>
#include <dcmtk/dcmdata/dcsequen.h>

namespace {

DcmTagKey KeyOf(uint32_t tagKey) {
  return DcmTagKey(static_cast<Uint16>(tagKey >> 16), static_cast<Uint16>(tagKey & 0xFFFF));
}

// Takes `target` out of the tree below `item` and deletes it; false when it
// is not there.
bool RemoveBelow(DcmItem& item, DcmObject* target) {
  for (DcmObject* object = item.nextInContainer(nullptr); object != nullptr;
       object = item.nextInContainer(object)) {
    if (object == target) {
      delete item.remove(object);
      return true;
    }
    if (object->ident() == EVR_SQ) {
      auto* sequence = static_cast<DcmSequenceOfItems*>(object);
      for (unsigned long i = 0; i < sequence->card(); ++i) {
        DcmItem* child = sequence->getItem(i);
        if (child == target) {
          delete sequence->remove(i);
          return true;
        }
        if (child != nullptr && RemoveBelow(*child, target)) return true;
      }
    } else if (object->ident() == EVR_PixelData) {
      auto* pixelData = static_cast<DcmPixelData*>(object);
      E_TransferSyntax xfer = EXS_Unknown;
      const DcmRepresentationParameter* parameter = nullptr;
      pixelData->getCurrentRepresentationKey(xfer, parameter);
      DcmPixelSequence* pixels = nullptr;
      if (!DcmXfer(xfer).isEncapsulated() ||
          pixelData->getEncapsulatedRepresentation(xfer, parameter, pixels).bad() || pixels == nullptr)
        continue;
      for (unsigned long i = 0; i < pixels->card(); ++i) {
        DcmPixelItem* pixelItem = nullptr;
        if (pixels->getItem(pixelItem, i).good() && pixelItem == target) {
          DcmPixelItem* removed = nullptr;
          if (pixels->remove(removed, i).bad()) return false;
          delete removed;
          return true;
        }
      }
    }
  }
  return false;
}

}  // namespace

CDicomFileHolder::CDicomFileHolder() : status_(EC_Normal) {}

CDicomFileHolder::CDicomFileHolder(const CDicomFileHolder& source)
    : transferSyntax_(source.transferSyntax_),
      status_(source.status_),
      kind_(source.kind_),
      ownerId_(source.ownerId_) {
  if (source.file_) file_ = std::make_unique<DcmFileFormat>(*source.file_);
  if (source.savedCopy_) savedCopy_ = std::make_unique<DcmFileFormat>(*source.savedCopy_);
}

CDicomFileHolder::~CDicomFileHolder() = default;

void CDicomFileHolder::Reset() {
  stream_.reset();
  file_.reset();
  savedCopy_.reset();
  transferSyntax_ = -1;
  status_ = EC_Normal;
  kind_ = kReadFromStream;
  ownerId_.clear();
}

DcmDataset* CDicomFileHolder::Dataset() const { return file_ ? file_->getDataset() : nullptr; }

void CDicomFileHolder::InitFromPath(const std::string& path) {
  Reset();
  auto stream = std::make_unique<DcmInputFileStream>(path.c_str(), 0);
  status_ = stream->status();
  if (status_.bad()) return;
  stream_ = std::move(stream);
  file_ = std::make_unique<DcmFileFormat>();
}

void CDicomFileHolder::InitFromBuffer(const void* bytes, size_t length) {
  Reset();
  if (bytes == nullptr && length > 0) {
    status_ = EC_IllegalCall;
    return;
  }
  auto stream = std::make_unique<DcmInputBufferStream>();
  stream->setBuffer(bytes, static_cast<offile_off_t>(length));
  stream->setEos();
  status_ = stream->status();
  if (status_.bad()) return;
  stream_ = std::move(stream);
  file_ = std::make_unique<DcmFileFormat>();
}

void CDicomFileHolder::Read() {
  if (status_.bad() || !stream_ || !file_) return;
  file_->transferInit();
  const OFCondition read = file_->read(*stream_, static_cast<E_TransferSyntax>(transferSyntax_),
                                       EGL_noChange, kMaxReadLength);
  file_->transferEnd();
  stream_.reset();
  // A read that stopped early is a failure even where DCMTK's error flag
  // stays clean (a stream that ended inside an element).
  status_ = read.bad() ? read : file_->error();
  if (file_->getDataset()) transferSyntax_ = file_->getDataset()->getOriginalXfer();
}

void CDicomFileHolder::InitFromFile(const std::string& path, const std::string& ownerId) {
  Reset();
  auto file = std::make_unique<DcmFileFormat>();
  DcmInputFileStream stream(path.c_str(), 0);
  status_ = stream.status();
  if (status_.bad()) return;
  file->transferInit();
  OFCondition status = file->read(stream, EXS_Unknown, EGL_noChange, kMaxReadLength);
  file->transferEnd();
  // Everything is loaded now, so the file may be deleted at once.
  if (status.good()) status = file->loadAllDataIntoMemory();
  status_ = status.bad() ? status : file->error();
  if (file->getDataset()) transferSyntax_ = file->getDataset()->getOriginalXfer();
  kind_ = kStored;
  ownerId_ = ownerId;
  savedCopy_ = std::make_unique<DcmFileFormat>(*file);
  file_ = std::move(file);
}

void CDicomFileHolder::InitFromDataset(const DcmFileFormat* file, const char* ownerId) {
  Reset();
  kind_ = kNewFile;
  ownerId_ = ownerId ? ownerId : "";
  if (file == nullptr) {
    status_ = EC_IllegalCall;
    return;
  }
  file_ = std::make_unique<DcmFileFormat>(*file);
  status_ = file_->error();
  transferSyntax_ = file_->getDataset()->getOriginalXfer();
}

OFCondition CDicomFileHolder::SaveToFile(const std::string& path) {
  if (!file_) return status_ = EC_IllegalCall;
  const E_TransferSyntax xfer =
      transferSyntax_ < 0 ? EXS_Unknown : static_cast<E_TransferSyntax>(transferSyntax_);
  status_ = file_->saveFile(path.c_str(), xfer, EET_UndefinedLength, EGL_recalcGL, EPD_noChange);
  return status_;
}

DcmElement* CDicomFileHolder::FindDicomElement(uint32_t tagKey) {
  if (!file_) return nullptr;
  const DcmTagKey key = KeyOf(tagKey);
  DcmElement* element = nullptr;
  DcmDataset* dataset = file_->getDataset();
  if (dataset && dataset->findAndGetElement(key, element, OFFalse).good()) return element;
  DcmMetaInfo* meta = file_->getMetaInfo();
  if (meta && meta->findAndGetElement(key, element, OFTrue).good()) return element;
  if (dataset && dataset->findAndGetElement(key, element, OFTrue).good()) return element;
  return nullptr;
}

void CDicomFileHolder::SaveCopy() {
  savedCopy_.reset();
  if (file_) savedCopy_ = std::make_unique<DcmFileFormat>(*file_);
}

OFCondition CDicomFileHolder::ConvertTextToUTF8() {
  DcmDataset* dataset = Dataset();
  if (dataset == nullptr) return EC_IllegalCall;
  return dataset->convertToUTF8();
}

void CDicomFileHolder::Release() {
  if (references_.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
}

OFCondition CDicomFileHolder::RemoveObject(DcmObject* object) {
  if (!file_ || object == nullptr) return EC_IllegalCall;
  if (DcmMetaInfo* meta = file_->getMetaInfo(); meta && RemoveBelow(*meta, object)) return EC_Normal;
  if (DcmDataset* dataset = file_->getDataset(); dataset && RemoveBelow(*dataset, object))
    return EC_Normal;
  return EC_TagNotFound;
}

OFCondition CDicomFileHolder::RemoveTag(uint32_t tagKey) {
  if (!file_) return EC_IllegalCall;
  const DcmTagKey key = KeyOf(tagKey);
  DcmElement* element = nullptr;
  DcmMetaInfo* meta = file_->getMetaInfo();
  if (!(meta && meta->findAndGetElement(key, element, OFTrue).good())) {
    DcmDataset* dataset = file_->getDataset();
    if (!(dataset && dataset->findAndGetElement(key, element, OFTrue).good())) return EC_TagNotFound;
  }
  return RemoveObject(element);
}

OFCondition CDicomFileHolder::RemoveDatasetTag(uint16_t group, uint16_t element) {
  return RemoveTag(static_cast<uint32_t>(group) << 16 | element);
}
