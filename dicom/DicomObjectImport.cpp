/*
 * Carries one object from a buffer, a path or a ready holder to the pump and the viewing document.
 * ImportDicomObject resets the failure state and runs ImportUnguarded behind an exception barrier;
 * that method changes the dataset step by step, parses it into info and, with a pump, ends in
 * HandOver. The order of the steps matters, since each one reads the dataset as the one before
 * left it. Failures pass through Fail, which posts one message per object at most.
 * PrepareObjectImport and ClearObjectImport bracket an import and keep the reference counts of
 * pump and holder balanced.
 */
#include "dicom/DicomObjectImport.h"

#include "dicom/AttachmentVisibility.h"
#include "dicom/DatasetReportSink.h"

#include <cstring>
#include <mutex>

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdatset.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcmetinf.h>

#include "dicom/CoercionPrivateBlock.h"
#include "dicom/CoercionRules.h"
#include "dicom/DcmtkCall.h"
#include "dicom/DcvStudy.h"
#include "dicom/DicomFileHolder.h"
#include "dicom/DicomLog.h"
#include "dicom/DicomPump.h"
#include "dicom/ExtractedDataStore.h"
#include "dicom/ImportMessages.h"
#include "dicom/KestoloProcess.h"
#include "dicom/PSData.h"
#include "dicom/PixelDecode.h"
#include "dicom/PrivateMerges.h"
#include "dicom/QVPrivateBlock.h"
#include "dicom/StudyModelServices.h"

namespace {

// Guards the slot's pointer only. The settings behind it are const, so imports read them without
// the lock.
std::mutex g_settingsLock;
// Built on first use with default settings. SetDicomImportSettings puts defaults in place of null,
// so the slot holds an object at all times.
std::shared_ptr<const SDicomImportSettings>& SettingsSlot() {
    static std::shared_ptr<const SDicomImportSettings> slot = std::make_shared<SDicomImportSettings>();
    return slot;
}

const char* const kSRClasses[] = {"1.2.840.10008.5.1.4.1.1.88.11", "1.2.840.10008.5.1.4.1.1.88.22",
                                  "1.2.840.10008.5.1.4.1.1.88.33", "1.2.840.10008.5.1.4.1.1.88.50"};
const char* const kForProcessing[] = {"1.2.840.10008.5.1.4.1.1.1.1.1", "1.2.840.10008.5.1.4.1.1.1.2.1",
                                      "1.2.840.10008.5.1.4.1.1.1.3.1", "1.2.840.10008.5.1.4.1.1.13.1.5"};
const char* const kForPresentation[] = {
    "1.2.840.10008.5.1.4.1.1.1.1",    "1.2.840.10008.5.1.4.1.1.1.2",    "1.2.840.10008.5.1.4.1.1.1.3",
    "1.2.840.10008.5.1.4.1.1.11.1",   "1.2.840.10008.5.1.4.1.1.11.2",   "1.2.840.10008.5.1.4.1.1.11.3",
    "1.2.840.10008.5.1.4.1.1.11.4",   "1.2.840.10008.5.1.4.1.1.13.1.3", "1.2.840.10008.5.1.4.1.1.13.1.4"};
const char* const kGrayscalePresentationState = "1.2.840.10008.5.1.4.1.1.11.1";
const char* const kMammographyCADReport = "1.2.840.10008.5.1.4.1.1.88.50";

// N is deduced from the array, so a list can grow without a count to keep in step. A missing UID
// matches no entry.
template <size_t N>
bool OneOf(const OptText& uid, const char* const (&list)[N]) {
    if (!uid) return false;
    for (const char* entry : list)
        if (*uid == entry) return true;
    return false;
}

bool Is(const OptText& uid, const char* value) { return uid && *uid == value; }

}  // namespace

void SetDicomImportSettings(std::shared_ptr<const SDicomImportSettings> settings) {
    std::lock_guard<std::mutex> lock(g_settingsLock);
    // Imports that run already keep the settings they took, because each holds its own shared
    // pointer to them.
    SettingsSlot() = settings ? std::move(settings) : std::make_shared<SDicomImportSettings>();
}

std::shared_ptr<const SDicomImportSettings> GetDicomImportSettings() {
    std::lock_guard<std::mutex> lock(g_settingsLock);
    return SettingsSlot();
}

CDicomObjectImport::CDicomObjectImport() { PrepareObjectImport(); }

// Only the buffer's address is kept here; the bytes are read later, in ImportUnguarded. The count
// taken on the pump is given back in ClearObjectImport.
CDicomObjectImport::CDicomObjectImport(CDicomPump* owner, const void* buffer, uint32_t length, char mode)
    : importMode(mode), sourceBuffer(buffer), sourceLength(length), pump(owner) {
    if (pump) pump->AddRef();
    PrepareObjectImport();
}

CDicomObjectImport::CDicomObjectImport(CDicomFileHolder* given, CDicomPump* owner) : pump(owner) {
    if (pump) pump->AddRef();
    PrepareObjectImport();
    // Set after PrepareObjectImport, which would null it. The count added here is released with
    // the object unless HandOver passes it on.
    holder = given;
    if (holder) holder->AddRef();
}

CDicomObjectImport::~CDicomObjectImport() { ClearObjectImport(); }

// Resets the results of an import but leaves pump, mode, source, objectName and serverBase alone.
// On a new object holder is still null, so nothing is released.
void CDicomObjectImport::PrepareObjectImport() {
    if (holder && ownsHolder) holder->Release();
    holder = nullptr;
    ownsHolder = 1;
    // The whole condition decides between 1 and 0: no pump, or a pump whose kind mask lacks the
    // kNotIntoDocument bit, gives 1.
    intoDocument = pump == nullptr || (pump->GetKindMask() & CDicomPump::kNotIntoDocument) == 0 ? 1 : 0;
    ::PrepareObjectImport(info, pump ? &pump->values : nullptr);
    result = 0;
    transferSyntaxKind = 0;
    palettes = {};
    deviceModel.reset();
    deviceSoftware.reset();
    faults.clear();
    framesPresent.reset();
    nestingDepth = 0;
    IStudyModelServices& services = StudyModelServices();
    organisationUidRoot = services.UidRoot();
    formats = &services.DisplayFormats();
    // Taken once, so a profile change halfway through does not mix two sets of settings within one
    // object.
    settings = GetDicomImportSettings();
}

// Nulls what it releases, so a second call, such as the destructor's after an explicit one, gives
// no count back twice. Afterwards the object has no pump.
void CDicomObjectImport::ClearObjectImport() {
    if (holder && ownsHolder) holder->Release();
    holder = nullptr;
    ownsHolder = 0;
    palettes = {};
    deviceModel.reset();
    deviceSoftware.reset();
    ::ClearObjectImport(info);
    objectName.clear();
    serverBase.clear();
    // The pump goes last, after the record has dropped its references to a package store that came
    // from it.
    if (pump) pump->Release();
    pump = nullptr;
}

// Without settings or without a list every name is shown. The list is parsed anew on each call.
bool CDicomObjectImport::IsAttachmentShown(const std::string& name) const {
    if (!settings || settings->attachmentVisibility.empty()) return true;
    return CAttachmentVisibility::Parse(settings->attachmentVisibility).IsShown(name);
}

// A value that is already set wins over the SOP class. A class in neither list leaves the intent
// unknown.
void CDicomObjectImport::ClassifyPresentationIntent(DicomObjectInfo& record) {
    if (record.presentationIntent != DicomObjectInfo::kIntentUnknown) return;
    if (OneOf(record.sopClassUid, kForProcessing))
        record.presentationIntent = DicomObjectInfo::kForProcessing;
    else if (OneOf(record.sopClassUid, kForPresentation))
        record.presentationIntent = DicomObjectInfo::kForPresentation;
}

// Either sign is enough: a class from kForProcessing counts even if the record's intent says
// kForPresentation.
bool CDicomObjectImport::IsForProcessingImage(const DicomObjectInfo& record) {
    return OneOf(record.sopClassUid, kForProcessing) || record.presentationIntent == DicomObjectInfo::kForProcessing;
}

// Runs the package process over the dataset, once for frames and once for a document, and enters
// the outcome in info. On failure `why` holds the text for Fail.
int32_t CDicomObjectImport::ExtractPackage(bool document, std::string& why) {
    DcmDataset* dataset = holder->Dataset();
    // The pump's package store when it keeps the data (in the cache); else
    // frames and documents stay on the heap, and the record's frame objects
    // share its ownership, so the memory lives as long as they do.
    const std::shared_ptr<IPackageStore> package = pump ? pump->NewPackageStore() : nullptr;
    // Exactly one of package and memory is set, which the branches below rely on when they
    // dereference the other one.
    const auto memory = package ? nullptr : std::make_shared<CMemoryExtractedDataStore>();
    IExtractedDataStore& store = package ? static_cast<IExtractedDataStore&>(*package) : *memory;
    CKestoloProcess process(dataset, objectName, store);
    if (pump) process.SetMessages(&pump->importMessages);
    if (process.Process() != 0) {
        why = process.ErrorText().empty() ? std::string("its pixel data or document could not be read")
                                          : process.ErrorText();
        // The process told the user itself, except of report content; the
        // reason stays the import's failure.
        const EImageProcessError error = process.Error();
        // With the flag set, Fail still stores the reason in failure but posts no second message.
        if (error != EImageProcessError::kNone && error != EImageProcessError::kReportContent) m_failureSaid = true;
        return kExtractionFailed;
    }
    // The cache object that keeps a document belongs to the cache layer;
    // here the record learns its size (either run may have taken it out).
    if (memory) {
        for (const auto& entry : memory->Entries())
            if (!entry->hasSecond) {
                info.documentValue = static_cast<int32_t>(entry->size);
                break;
            }
    } else if (document) {
        info.documentValue = static_cast<int32_t>(package->ItemSize(1));
    }
    // A document run stops here, so it leaves the frame fields of an earlier pixel run untouched.
    if (document) return kOk;
    const uint32_t frames = static_cast<uint32_t>(process.FramesExtracted());
    info.frameCount = frames;
    // Kept beside info.frameCount so that the later parse can check the object's stated number of
    // frames against what was really extracted.
    framesPresent = frames;
    // All four lists get their full length first, so slots that are not filled below stay null or
    // 0 and the indexes stay in step.
    info.frameObjects.assign(frames, nullptr);
    info.frameSecondObjects.assign(frames, nullptr);
    info.frameObjectValues.assign(frames, 0);
    info.frameSecondValues.assign(frames, 0);
    uint32_t frame = 0;
    if (package) {
        // Frame n is item n; the marks keep the store alive with the record
        // until the pump has handed the items over.
        info.packageStore = package;
        for (; frame < frames; ++frame) {
            const int32_t number = static_cast<int32_t>(frame + 1);
            const uint32_t size = package->ItemSize(number);
            // An item of size 0 ends the marking. With three frames and an empty item 2, only
            // frame 0 is marked, and hasFrameObjects still becomes 1.
            if (size == 0) break;
            // Shares ownership of the store and points at the store itself, not at the frame's
            // bytes.
            info.frameObjects[frame] = std::shared_ptr<void>(package, package.get());
            info.frameObjectValues[frame] = static_cast<int32_t>(size);
            if (const uint32_t second = package->SecondItemSize(number)) {
                info.frameSecondObjects[frame] = std::shared_ptr<void>(package, package.get());
                info.frameSecondValues[frame] = static_cast<int32_t>(second);
            }
        }
    } else {
        // Previews are made for frames only, which tells them from a document.
        for (const auto& entry : memory->Entries()) {
            if (!entry->hasSecond || frame >= frames) continue;
            // Points at the frame's bytes but counts on the whole memory store, which therefore
            // lives until the last such pointer is gone.
            info.frameObjects[frame] = std::shared_ptr<void>(memory, entry->buffer.get());
            info.frameObjectValues[frame] = static_cast<int32_t>(entry->size);
            info.frameSecondObjects[frame] = std::shared_ptr<void>(memory, entry->second.data());
            info.frameSecondValues[frame] = static_cast<int32_t>(entry->second.size());
            ++frame;
        }
    }
    info.hasFrameObjects = frame > 0 ? 1 : 0;
    return kOk;
}

// Merges the pump's study information first and the open study's second; a failed merge skips what
// follows. Without a pump there is nothing to merge.
int32_t CDicomObjectImport::MergeReferences() {
    if (!pump) return kOk;
    CDicomPump::SReferencePair pair = pump->AcquireReferencePair();
    DcmDataset* dataset = holder->Dataset();
    bool ok = true;
    if (pair.studyInformation) ok = MergeReferenceData(*dataset, *pair.studyInformation).good();
    if (ok && pair.openStudyInformation) {
        ok = MergeReferenceData(*dataset, *pair.openStudyInformation).good();
        // Written after both merges, so the pump's UID replaces whatever they left in the dataset.
        if (ok && !pump->studyInstanceUid.empty())
            ok = dataset->putAndInsertString(DCM_StudyInstanceUID, pump->studyInstanceUid.c_str(), OFTrue).good();
    }
    // Reached after a failed merge too, so each acquired pair goes back.
    pump->GiveBackReferencePair(pair);
    return ok ? kOk : kReferenceMergeFailed;
}

// Stores code and reason and returns the code, so that callers can leave with `return Fail(...)`.
int32_t CDicomObjectImport::Fail(int32_t code, const std::string& reason) {
    failure = reason;
    // An empty reason: the user has been told already. One message per
    // object, within what the pump's reply may say.
    if (!reason.empty() && !m_failureSaid) {
        m_failureSaid = true;
        const std::string name = !objectName.empty() ? objectName : !sourcePath.empty() ? sourcePath : "object";
        PostImportError("Import failed", name + ": " + reason, pump ? &pump->importMessages : nullptr);
    }
    return result = code;
}

int32_t CDicomObjectImport::ImportDicomObject(int32_t presentationStateKind) {
    failure.clear();
    m_failureSaid = false;
    // DCMTK's own lines about this object are bounded.
    CDcmtkLogScope dcmtkLines;
    // Whatever DCMTK throws on a malformed object ends this import, not the
    // worker it runs on.
    int32_t code = kOk;
    // The callback returns EC_Normal even when the import failed, so a bad status comes from
    // CallDcmtk itself; the import's own result travels in code.
    const OFCondition status = CallDcmtk("importing the object", [&] {
        code = ImportUnguarded(presentationStateKind);
        return EC_Normal;
    });
    if (status.bad()) return Fail(kHolderBad, status.text());
    return code;
}

int32_t CDicomObjectImport::ImportUnguarded(int32_t presentationStateKind) {
    // Copied now rather than in PrepareObjectImport, so a serverBase set after construction still
    // reaches the record.
    info.serverBase = serverBase;
    // A holder given to the constructor skips the reading and goes straight to the checks below.
    if (!holder) {
        if (sourcePath.empty() && (sourceBuffer == nullptr || sourceLength == 0))
            return Fail(kNoSource, "nothing to read");
        holder = new CDicomFileHolder();
        holder->AddRef();
        ownsHolder = 1;
        if (!sourcePath.empty())
            holder->InitFromPath(sourcePath);
        else
            holder->InitFromBuffer(sourceBuffer, sourceLength);
        if (holder->Status().bad()) return Fail(kNoSource, holder->Status().text());
        holder->Read();
    }
    // Checked again because Read can fail after a good start, and because a given holder has not
    // been checked yet.
    if (holder->Status().bad() || !holder->File() || !holder->Dataset())
        return Fail(kHolderBad, holder->Status().bad() ? holder->Status().text() : "no dataset");
    // Brings in values that DCMTK may have left unread, so later steps do not depend on the
    // source.
    if (const OFCondition loaded = holder->File()->loadAllDataIntoMemory(); loaded.bad())
        return Fail(kLoadFailed, loaded.text());
    DcmDataset* dataset = holder->Dataset();

    // Objects the viewer stored itself carry their frames by reference.
    CQVPrivateBlock block(dataset);
    DcmElement* found = nullptr;
    DcmSequenceOfItems* sequence = nullptr;
    // Either private element is enough to skip the pixel extraction. An encapsulated document is
    // still taken out.
    const bool extracted = block.FindAndGetElement(QVElement::kPixeldataReference, found, false).good() ||
                           block.FindAndGetSequence(QVElement::kOverlaySequence, sequence, false).good();
    const bool needPixels =
        !extracted && (dataset->tagExists(DCM_PixelData) || dataset->tagExists(DcmTagKey(0x6000, 0x3000)));
    const bool needDocument = dataset->tagExists(DCM_EncapsulatedDocument);
    std::string why;
    // 32-bit samples become 16-bit ones before anything reads the image's
    // description, so that the extraction and the parse agree on it.
    if (needPixels && NarrowWideSamples(*dataset, &why).bad()) return Fail(kExtractionFailed, why);
    if (needPixels && ExtractPackage(false, why) != kOk) return Fail(kExtractionFailed, why);
    // The tag is looked up again because the pixel run may have removed the document already.
    if (needDocument && dataset->tagExists(DCM_EncapsulatedDocument) && ExtractPackage(true, why) != kOk)
        return Fail(kExtractionFailed, why);

    // The file meta information is not part of the dataset, so it needs a parse of its own.
    DcmMetaInfo* meta = holder->File()->getMetaInfo();
    if (meta && meta->card() > 0) ParseWithViewerList(*this, meta);
    // From here on the dataset is in one uncompressed encoding. This fails if remaining pixel data
    // cannot be decoded.
    if (const OFCondition converted = dataset->chooseRepresentation(EXS_LittleEndianExplicit, nullptr); converted.bad())
        return Fail(kConversionFailed, std::string("its pixel data could not be converted: ") + converted.text());
    // Coercion precedes the merges, so its rules are not applied to the reference data or the
    // study item.
    if (settings && settings->coercion) ApplyMappingToDataset(*settings->coercion, *dataset);
    if (MergeReferences() != kOk)
        return Fail(kReferenceMergeFailed, "the study's reference data could not be merged into it");

    DcmItem* studyItem = nullptr;
    // A missing study sequence is no error; the step is skipped.
    if (CQVPrivateBlock(dataset).FindAndGetSequenceItem(QVElement::kStudySequence, studyItem, 0).good() &&
        studyItem) {
        // The item is copied before it is merged: merging adds elements to
        // the dataset that holds the item.
        DcmItem copy(*studyItem);
        if (const OFCondition merged = MergeStudyItem(*dataset, copy, nullptr); merged.bad())
            return Fail(kStudyItemMergeFailed, std::string("its study item could not be merged: ") + merged.text());
    }

    // Text to UTF-8, the parse, and the counts checked against each other.
    ParseDicomObject(*this, nullptr, dataset);
    // A missing and an empty class are treated alike. The import ends before HandOver, so no
    // record reaches the pump.
    if (!info.sopClassUid || info.sopClassUid->empty())
        return Fail(kNoSopClass, "SOP Class UID (0008,0016) missing");
    // The parse is already done, so dataset and record are both corrected. A listed class with
    // Modality "OT", for instance, ends as "SR" in both.
    if (OneOf(info.sopClassUid, kSRClasses) && (!info.modality || *info.modality != "SR")) {
        if (dataset->putAndInsertString(DCM_Modality, "SR", OFTrue).bad())
            return Fail(kNoSopClass, "its Modality could not be set to SR");
        info.modality = "SR";
    }
    // Applies to a missing Modality only; one that is present without a value stays empty.
    if (!info.modality) info.modality = info.modalityOverride;
    // An edition that collects reports sees the parsed dataset; the object
    // imports whatever it makes of it.
    if (IDatasetReportSink* sink = DatasetReportSink()) sink->DatasetParsed(*dataset);
    if (pump) HandOver(presentationStateKind);
    return result = kOk;
}

// Order matters: the attachment name and the intent must be settled before the record is listed,
// because they decide how it is listed.
void CDicomObjectImport::HandOver(int32_t presentationStateKind) {
    pump->HandOverRecord(info);

    bool shown = true;
    if (importMode == 'a' || importMode == 'p') {
        // Named before the visibility test, so a rule for "0" covers attachments without a name.
        if (info.attachmentName.empty()) info.attachmentName = "0";
        shown = IsAttachmentShown(info.attachmentName);
        // Hidden attachments count too. The counter is atomic, as imports may run on several
        // threads.
        if (pump->studyPump) pump->attachmentCounter.fetch_add(1);
    } else if (info.objectKind == 5 && pump->studyPump) {
        pump->imageCounter.fetch_add(1);
    }
    ClassifyPresentationIntent(info);

    // Hidden attachments and all of mode 'p' are listed as non-image objects, even with kind 5. A
    // shown object of another kind enters neither list here.
    if (!shown || importMode == 'p') {
        pump->AddObjectRecord(info, *this);
    } else if (info.objectKind == 5) {
        // Only a loadKind of 0 or less lets the settings hide an image; without settings nothing
        // is hidden.
        const bool hidden = pump->loadKind <= 0 &&
                            ((importMode == 'a' && settings && !settings->showDocuments) ||
                             (IsForProcessingImage(info) && settings && !settings->showForProcessing));
        pump->AddImageRecord(info, *this, hidden);
    }

    if (!organisationUidRoot.empty() && Is(info.sopClassUid, (organisationUidRoot + ".1.0.1").c_str())) {
        pump->ApplyStudyRecord(info, true);
        CDcvStudy* open = pump->secondKeyMode && pump->document ? pump->document->FindOpenStudy(pump->secondKey)
                                                               : nullptr;
        // Our count goes with the holder.
        if (open)
            open->SetInformationDataset(holder);
        else
            pump->SetStudyInformation(holder);
        // Keeps ClearObjectImport from releasing the count that the receiver now holds.
        ownsHolder = 0;
        pump->DropReferencePairs();
        if (intoDocument) PostNotes();
    }

    if (!pump->document || !intoDocument) return;
    if (Is(info.sopClassUid, kGrayscalePresentationState) || Is(info.sopClassUid, kMammographyCADReport)) {
        // InsertStudy may give no study; the state is then not added.
        if (CDcvStudy* study = pump->document->InsertStudy(info)) {
            CPSData* state = study->AddPresentationStateData(holder, presentationStateKind);
            pump->SetLatestPresentationState(state);
            pump->OnPresentationState(study, state);
        }
    } else if (Is(info.sopClassUid, "1.2.840.10008.5.1.4.1.1.66.1") ||
               Is(info.sopClassUid, "1.2.840.10008.5.1.4.1.1.66.3") || !info.registrations.empty() ||
               (!info.referencedClassUids.empty() &&
                info.referencedClassUids.size() == info.referencedInstanceUids.size())) {
        // Referenced classes and instances qualify only in equal, nonzero numbers: 2 and 2 do, 2
        // and 3 do not, unless another condition holds.
        pump->document->AddRegistrations(info);
    }
}

void CDicomObjectImport::PostNotes() {
    if (!settings || !settings->showTechNotes || info.notes.empty() || !settings->postNotification) return;
    for (const SQVNote& note : info.notes) {
        const std::string text = note.author + " " + note.date + " " + note.time + "\n" + note.text;
        // The setting is in seconds and the callback takes milliseconds: 10 becomes 10000, while 0
        // asks for a modal note.
        settings->postNotification("Note", text,
                                   settings->showTechNotesInModal ? 0 : settings->showTechNotesTime * 1000);
    }
}
