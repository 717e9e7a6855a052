/*
 * Files parsed DICOM records into the document's studies, series groups and images, and gives
 * imported frames their pixel objects. HandOverRecord swaps keys and study texts with the record.
 * AddImageRecord then goes from study to group to one image per frame, while AddObjectRecord
 * handles objects without images. The lock m_lock guards the counters, the collected texts and the
 * pool of reference datasets, and m_objectIndex is atomic so that both filing paths can draw
 * numbers from it without the lock. A borrowed reference pair has to come back through
 * GiveBackReferencePair before the pump is destroyed.
 */
#include "dicom/DicomPump.h"

#include <mutex>

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdatset.h>

#include "dicom/DcvGroup.h"
#include "dicom/DcvImage.h"
#include "dicom/DcvStudy.h"
#include "dicom/DicomFileHolder.h"
#include "dicom/DicomObjectImport.h"
#include "dicom/KestoloProcess.h"
#include "dicom/PSData.h"
#include "settings/SectionHold.h"

namespace {

// The frame's extracted pixels (and its preview as the thumbnail) become the
// image's pixel objects when the pixel pipeline has installed its factory.
void AttachImportedPixels(CDcvImage& image, const DicomObjectInfo& record, size_t index) {
    IImagePixelsFactory* factory = GetImagePixelsFactory();
    // Frames in the pump's package store are handed over by the pump.
    if (!factory || record.packageStore) return;
    auto make = [&](const std::vector<std::shared_ptr<void>>& objects, const std::vector<int32_t>& sizes,
                    int32_t width, int32_t height) -> IImagePixels* {
        // A frame without an entry in either list, without an object or without a positive size
        // yields null, so the pixels and the preview can each be absent independently.
        if (index >= objects.size() || index >= sizes.size() || !objects[index] || sizes[index] <= 0)
            return nullptr;
        SImportedFrame frame;
        frame.bytes = objects[index];
        frame.byteSize = sizes[index];
        frame.width = width;
        frame.height = height;
        frame.bitsStored = record.bitsStored;
        return factory->CreateFramePixels(frame);
    };
    IImagePixels* pixels = make(record.frameObjects, record.frameObjectValues, record.columns, record.rows);
    IImagePixels* preview = make(record.frameSecondObjects, record.frameSecondValues, CKestoloProcess::kPreviewSize,
                                 CKestoloProcess::kPreviewSize);
    {
        // The image is listed already: readers take its pixels under this lock.
        std::lock_guard<CCriticalSection> hold(image.GetViewLock());
        if (pixels) image.AttachDicomImage(pixels);
        // The attach can decline the object, so the image is marked loaded only when it really
        // holds these pixels.
        if (pixels && image.GetPixelObject() == pixels) {
            // The whole object arrived: its pixels are the full-quality original.
            image.SetLoaded(1);
            image.SetFullQuality(1);
        }
        if (preview) image.AttachSecondImage(preview, false);
    }
    // The record took its own counts (or none, for a frame of the wrong size).
    if (pixels) pixels->Release();
    if (preview) preview->Release();
}

}  // namespace

CDicomPump::CDicomPump() = default;

CDicomPump::~CDicomPump() {
    importMessages.Flush();
    // Deletes only the pairs lying in the pool; a pair still lent out is not reached from here.
    DropReferencePairs();
    if (m_studyInformation) m_studyInformation->Release();
}

int32_t CDicomPump::Release() {
    // fetch_sub returns the count before the subtraction, hence the extra minus one: from 2 the
    // first release returns 1, the next returns 0 and deletes. Acquire-release order lets the
    // deleting thread see what the other holders wrote.
    const int32_t left = m_refs.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0) delete this;
    return left;
}

void CDicomPump::HandOverRecord(DicomObjectInfo& record) {
    CSectionHold hold(m_lock);
    (secondKeyMode ? record.secondKey : record.primaryKey) = studyInstanceUid;
    // The first record that carries a text wins; later records fill only fields that are still
    // empty.
    auto fill = [](std::string& field, const OptText& text) {
        if (field.empty() && text) field = *text;
    };
    // In second-key mode the record's second key was overwritten just above, so an empty pump key
    // takes the pump's own study UID here.
    if (secondKey.empty()) secondKey = record.secondKey;
    fill(m_patientName, record.patientName);
    fill(m_studyDate, record.studyDate);
    fill(m_studyTime, record.studyTime);
    fill(m_modality, record.modality);
    fill(m_accessionNumber, record.accessionNumber);
    fill(m_patientId, record.patientId);
}

void CDicomPump::ApplyStudyRecord(const DicomObjectInfo& record, bool apply) {
    // Only load kind 0 writes to the document, and the caller can still decline with apply.
    if (loadKind != 0 || !apply || !document) return;
    CDcvStudy* study = document->InsertStudy(record);
    if (!study) return;
    study->StoreDemographics(record, true);
    study->ApplyDemographics(true);
    study->AddRadiologists(record.radiologists);
    study->AddTranscriptionists(record.transcriptionists);
}

bool CDicomPump::AddImageRecord(DicomObjectInfo& record, CDicomObjectImport& import, bool hidden) {
    if (!document) return false;
    // A hidden image is only counted, yet reported as success; without a document it is neither
    // counted nor accepted.
    if (hidden) {
        CSectionHold hold(m_lock);
        ++m_hiddenImages;
        return true;
    }
    CDcvStudy* study = document->InsertStudy(record);
    if (!study) return false;
    CDcvGroup* group = study->FindOrCreateGroup(record);
    if (!group) return false;
    // Drawn once per object and only after the study and group exist, so all frames share the
    // index and differ by their frame number, which starts at 1.
    const int32_t objectIndex = m_objectIndex.fetch_add(1);
    // A record with a frame count of 0 still gets one image, as frame 1.
    const uint32_t frames = record.frameCount == 0 ? 1 : record.frameCount;
    CDcvImage* last = nullptr;
    std::vector<CDcvImage*> images(frames, nullptr);
    for (uint32_t frame = 1; frame <= frames; ++frame) {
        CDcvImage* image = group->AddImage(import.objectName.c_str(), objectIndex, static_cast<int32_t>(frame),
                                           import.transferSyntaxKind, 0, record, false, import.holder);
        // A frame that fails keeps its null slot, so positions stay frame - 1. With three frames
        // of which the second fails, the list is image, null, image, and the call still succeeds.
        if (!image) continue;
        AttachImportedPixels(*image, record, frame - 1);
        document->OnImageAdded(study, image);
        images[frame - 1] = image;
        last = image;
    }
    if (!last) return false;
    // Called before m_lock is taken, so an override does not run under a lock held by this method.
    OnImageFrames(record, import, images);
    CSectionHold hold(m_lock);
    m_lastImage = last;
    return true;
}

void CDicomPump::AddObjectRecord(DicomObjectInfo& record, CDicomObjectImport& import) {
    record.overlays.clear();
    // Load kind 4 neither counts nor files the object, kind 1 counts it only, and kind 0 counts
    // and files it. The overlays are dropped in all three cases.
    if (loadKind & 4) return;
    {
        CSectionHold hold(m_lock);
        ++m_objectRecords;
    }
    if (!document || loadKind != 0) return;
    if (CDcvStudy* study = document->InsertStudy(record))
        study->AddObject(import.objectName.c_str(), m_objectIndex.fetch_add(1), record);
}

void CDicomPump::OnPresentationState(CDcvStudy* study, CPSData* state) {
    if (!study || !state) return;
    // The state is offered the next number, but the counter moves only after a successful read, so
    // a failed read uses up no number and leaves the study's group untouched.
    if (state->ReadDataset(PresentationStateCounter().load() + 1, nullptr)) {
        PresentationStateCounter().fetch_add(1);
        study->UpdatePSGroup(state);
    }
}

CDicomPump::SReferencePair CDicomPump::AcquireReferencePair() {
    CSectionHold hold(m_lock);
    // A returned pair is reused as it is, which saves copying whole datasets for every import.
    if (!m_pool.empty()) {
        SReferencePair pair = m_pool.back();
        m_pool.pop_back();
        return pair;
    }
    // Each import merges from its own copy: DCMTK's searches move a cursor
    // inside the dataset, so one dataset must not be read by two threads.
    SReferencePair pair;
    // The copy is made under the lock, so two imports cannot walk the source dataset at once and
    // SetStudyInformation cannot release it meanwhile.
    if (m_studyInformation && m_studyInformation->Dataset())
        pair.studyInformation = new DcmDataset(*m_studyInformation->Dataset());
    if (!secondKey.empty() && document) {
        if (CDcvStudy* open = document->FindOpenStudy(secondKey))
            pair.openStudyInformation = open->CopyInformationDataset();
    }
    // The caller now owns both datasets until it gives the pair back. Either pointer may be null
    // when there was nothing to copy.
    return pair;
}

void CDicomPump::GiveBackReferencePair(SReferencePair pair) {
    CSectionHold hold(m_lock);
    m_pool.push_back(pair);
}

void CDicomPump::DropReferencePairs() {
    CSectionHold hold(m_lock);
    for (SReferencePair& pair : m_pool) {
        // Deleting a null member is harmless, so half-filled pairs need no check.
        delete pair.studyInformation;
        delete pair.openStudyInformation;
    }
    m_pool.clear();
}

void CDicomPump::SetStudyInformation(CDicomFileHolder* holder) {
    CSectionHold hold(m_lock);
    if (m_studyInformation) m_studyInformation->Release();
    // No AddRef here: the caller's count passes to the pump, and the destructor or the next call
    // releases it.
    m_studyInformation = holder;
}

void CDicomPump::SetLatestPresentationState(CPSData* state) {
    CSectionHold hold(m_lock);
    // Only the pointer is stored, with no count taken on the state.
    m_latestState = state;
}

CDcvImage* CDicomPump::LastImage() const {
    CSectionHold hold(m_lock);
    return m_lastImage;
}

int32_t CDicomPump::HiddenImageCount() const {
    CSectionHold hold(m_lock);
    return m_hiddenImages;
}

int32_t CDicomPump::ObjectRecordCount() const {
    CSectionHold hold(m_lock);
    return m_objectRecords;
}

std::string CDicomPump::PatientName() const {
    CSectionHold hold(m_lock);
    // The copy is finished before the lock is let go, so HandOverRecord cannot change the text
    // midway.
    return m_patientName;
}
