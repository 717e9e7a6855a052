// The plug-in API's new DICOM files: a secondary capture derived from an
// image of the open document, edited by the plug-in (series identity, typed
// values), then added to its study, where it becomes an image like a
// downloaded one and names the plug-in as its creator. A new-file handle is
// an entry of a handle table: unknown, destroyed or added handles edit
// nothing; adding keeps a saved copy of the object and imports that copy.

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdatset.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcsequen.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "annotations/PresentationRecord.h"
#include "annotations/PresentationStateWriter.h"
#include "dicom/DatasetEditing.h"
#include "dicom/DcvGroup.h"
#include "dicom/DcvImage.h"
#include "dicom/DcvStudy.h"
#include "dicom/DicomFileHolder.h"
#include "dicom/ImageCreators.h"
#include "dicom/MadeObjectImport.h"
#include "dicom/SecondaryCapture.h"
#include "dicom/StudyModelServices.h"
#include "documents/DicomDoc.h"
#include "platform/HandleTable.h"
#include "pluginhost/PluginList.h"
#include "pluginhost/api/QVPluginApi.h"
#include "pluginhost/PluginApiGuard.h"
#include "pluginhost/PluginApiLookup.h"
#include "resources/StringTable.h"

namespace {

// An entry of the handle table, handed out as a shared_ptr so that a call at work keeps its file
// even if the handle is removed meanwhile. It outlives its holder: once the file is added the
// entry stays with state 2, and a second add can then be told from an unknown handle.
struct SNewFile {
    // Owns the dataset that a plug-in's item, sequence and element pointers lead into. Resetting
    // it, as AddToViewer does, ends all of those pointers at once.
    std::unique_ptr<CDicomFileHolder> holder;
    // Empty when the file was made without a plug-in ID. AddToViewer records it as the image's
    // creator, which the delete functions later compare with.
    std::string pluginId;
    int state = 1;  // 1 open for editing, 2 added to the viewer
};

CHandleTable<SNewFile>& NewFiles() {
    static CHandleTable<SNewFile> table(0x4E460001);
    return table;
}

// The file behind a handle while it is open for editing.
std::shared_ptr<SNewFile> Editable(void* handle) {
    // The handle is a table key cast to a pointer; it is looked up and not dereferenced, so
    // whatever value a plug-in passes can be tried here.
    std::shared_ptr<SNewFile> file = handle ? NewFiles().Get(reinterpret_cast<uintptr_t>(handle)) : nullptr;
    return file && file->state == 1 && file->holder && file->holder->Dataset() ? file : nullptr;
}

// Reads the first value of the tag at the dataset's top level. A missing dataset and a missing tag
// both give an empty string, which the callers take as "matches nothing".
std::string DatasetText(CDicomFileHolder& holder, const DcmTagKey& tag) {
    OFString text;
    DcmDataset* dataset = holder.Dataset();
    return dataset && dataset->findAndGetOFString(tag, text).good() ? std::string(text.c_str()) : std::string();
}

// An empty UID is turned away before the search, so a file without a study UID cannot match a
// study whose UID is empty too.
CDcvStudy* OpenStudy(const std::string& studyUid) {
    CDicomDoc* document = studyUid.empty() ? nullptr : PluginApiDocument();
    if (!document) return nullptr;
    for (CDcvStudy* study : document->Studies())
        if (study && study->studyInstanceUid == studyUid) return study;
    return nullptr;
}

// At most 99 bytes and the terminating zero go into a plug-in's error buffer.
void WriteError(char* buffer, const char* text) {
    // The plug-in must provide 100 bytes whatever the message. The longest fixed text, the one for
    // a study that is not open, has 99 characters and just fits; a longer import reason is cut.
    if (!buffer) return;
    std::snprintf(buffer, 100, "%s", text);
}

// The common front of the typed dataset setters: it checks the arguments, finds the file and
// leaves the writing to `set`. A failure is logged under the one name QVNewFileSetDataset,
// whichever export was called.
template <class T, class Set>
void SetDataset(void* handle, int group, int element, const T* values, int count, Set set) {
    PluginApiGuarded("QVNewFileSetDataset", 0, [&] {
        // Group and element arrive as int and are narrowed to 16 bits below. Without the range
        // test 0x10010 would silently become 0x0010 and edit another tag. The count must be
        // positive before its cast to unsigned, where -1 would become a huge length.
        if (!values || count <= 0 || group < 0 || group > 0xFFFF || element < 0 || element > 0xFFFF) return 0;
        if (std::shared_ptr<SNewFile> file = Editable(handle))
            (void)set(*file->holder, static_cast<uint16_t>(group), static_cast<uint16_t>(element), values,
                      static_cast<unsigned long>(count));
        return 0;
    });
}

// Null studies and studies without images are passed over, so null means that no open study has an
// image.
CDcvImage* FirstImageOf(CDicomDoc& document) {
    for (CDcvStudy* study : document.Studies())
        if (CDcvImage* image = study ? study->ForEachImage([](CDcvImage* i) { return i; }) : nullptr) return image;
    return nullptr;
}

// A presentation state a plug-in asks for, of one image of the open study.
struct SPluginStateRequest {
    // An empty pluginId makes the viewer itself the maker; both device fields written to the state
    // depend on it.
    std::string pluginId, deviceManufacturer, creatorName;
    std::string instanceUid;  // empty, or one of an image of the study: a new one
    std::string seriesUid, sopClassUid, sopInstanceUid;  // the image referred to (empty: `image`)
    std::string contentLabel, privateText;
};

// The state, written by the viewer's own presentation-state writer with a
// figure of the referred image and nothing drawn; null when the references
// name no image of the study or disagree with it. `uid` gets its SOP
// instance UID.
std::unique_ptr<CDicomFileHolder> MakePluginPresentationState(CDcvImage& given, const SPluginStateRequest& request,
                                                              std::string& uid) {
    // Everything below is looked up within the study of the given image, so an image outside a
    // series group or a group without a study gives no state.
    auto* group = dynamic_cast<CDcvGroup*>(given.GetGroup());
    CDcvStudy* study = group ? group->study : nullptr;
    if (!study) return nullptr;
    CDcvImage* image = &given;
    // The SOP instance UID may name another image than the given one. It then replaces it, but
    // must be found in the same study; an empty UID or the given image's own keeps the given
    // image.
    if (!request.sopInstanceUid.empty() && request.sopInstanceUid != given.GetSopInstanceUid()) {
        std::vector<CDcvImage*> found;
        study->FindImagesByUID(request.sopInstanceUid, found);
        if (found.empty()) return nullptr;
        image = found.front();
    }
    // The group is asked for again because the chosen image may belong to another series than the
    // given one.
    auto* shownGroup = dynamic_cast<CDcvGroup*>(image->GetGroup());
    if (!shownGroup || !image->GetFileHolder() || !image->GetFileHolder()->Dataset()) return nullptr;
    // Class and series are compared with the chosen image, not with the given one. An empty value
    // makes no demand; one that disagrees refuses the whole request, so no state refers to an
    // image under a wrong class or series.
    if ((!request.sopClassUid.empty() && request.sopClassUid != image->GetSopClassUid()) ||
        (!request.seriesUid.empty() && request.seriesUid != shownGroup->seriesInstanceUid))
        return nullptr;
    SPresentationRecord record;
    SPsFigureRecord figure;
    figure.sopClassUid = image->GetSopClassUid();
    figure.sopInstanceUid = image->GetSopInstanceUid();
    figure.seriesInstanceUid = shownGroup->seriesInstanceUid;
    figure.imageColumns = image->GetColumns();
    figure.imageRows = image->GetRows();
    record.figureLists.push_back({figure});
    SPsWriteOptions options;
    options.label = request.contentLabel;
    // A UID already naming an image of the study would make two objects one.
    const bool taken = !request.instanceUid.empty() && study->ForEachImage([&](CDcvImage* i) -> CDcvImage* {
        return i->GetSopInstanceUid() == request.instanceUid ? i : nullptr;
    }) != nullptr;
    // A UID that is taken or too long is not an error: it is left out of the options and the state
    // is still written. The caller must therefore read the UID back through `uid` instead of
    // relying on the one it asked for.
    if (!taken && request.instanceUid.size() <= kPsMaxUidLength) options.instanceUid = request.instanceUid;
    options.creatorName = request.creatorName;
    options.uidRoot = StudyModelServices().UidRoot();
    // With a plug-in ID the state names the plug-in as its device, with the ID as model; without
    // one it carries the viewer's own maker and product text.
    options.deviceManufacturer = request.pluginId.empty() ? "Corvane" : request.deviceManufacturer;
    options.deviceModel = request.pluginId.empty() ? std::string(LoadStringText(1002)) : request.pluginId;
    options.privateText = request.privateText;
    std::string why;
    // Borrowed from the image's file holder. The callback below returns it for whatever figure it
    // is asked about, which is right only while the record holds this single figure.
    DcmItem* shown = image->GetFileHolder()->Dataset();
    std::unique_ptr<DcmFileFormat> file =
        WritePresentationState(record, [shown](const SPsFigureRecord&) { return shown; }, options, why);
    if (!file) {
        LogPerfEvent(("Plugin API: presentation state not written: " + why).c_str());
        return nullptr;
    }
    auto holder = std::make_unique<CDicomFileHolder>();
    holder->InitFromDataset(file.get(), "");
    holder->SetTransferSyntax(EXS_LittleEndianExplicit);
    // No result of the two calls before is looked at; a holder without a dataset is what shows
    // here that the file could not be taken over.
    if (!holder->Dataset()) return nullptr;
    OFString made;
    // Read from the finished dataset, since the requested UID may have been left out above.
    uid = holder->Dataset()->findAndGetOFString(DCM_SOPInstanceUID, made).good() ? made.c_str() : "";
    return holder;
}

// Numbers the file, closes it for editing, imports a saved copy into its study and drops the
// original. Null means that nothing was imported: an unknown handle, a file already added or a
// study that is not open. An empty string stands for a presentation state, or for a failed import
// if the error buffer has text. Otherwise the result is the new image's ID.
char* AddToViewer(void* handle, char* error, bool refresh) {
    // Cleared first, so that text in the buffer afterwards belongs to this call. An unknown handle
    // returns null and leaves it empty.
    if (error) error[0] = 0;
    // The table is asked directly and not through Editable, which answers null for added and
    // unknown handles alike; only the added ones get the message below.
    std::shared_ptr<SNewFile> file = handle ? NewFiles().Get(reinterpret_cast<uintptr_t>(handle)) : nullptr;
    if (!file) return nullptr;
    if (file->state != 1 || !file->holder || !file->holder->Dataset()) {
        WriteError(error, "hFile already added to the viewer");
        return nullptr;
    }
    // This reference ends with the holder's reset further down; what is needed after that, such as
    // sopUid, is copied out before.
    CDicomFileHolder& holder = *file->holder;
    CDcvStudy* study = OpenStudy(DatasetText(holder, DCM_StudyInstanceUID));
    // The file is still in state 1 here, so the plug-in can go on editing it and add it again once
    // the study is open.
    if (!study) {
        WriteError(error, "Error: study instance UID of this DICOM file does not match any study currently open in the viewer.");
        return nullptr;
    }
    // The next number of its series (1 in a series not open yet).
    const std::string seriesUid = DatasetText(holder, DCM_SeriesInstanceUID);
    // If the open series has a highest image index of 7, the file becomes number 8. A file without
    // a series UID keeps 1, as it must not be matched with a group whose UID is empty.
    int32_t instance = 1;
    for (CDcvGroup* group : study->Groups())
        if (group && !seriesUid.empty() && group->seriesInstanceUid == seriesUid) instance = group->GetMaxImageIndex() + 1;
    // Has to come before SaveCopy, because the import reads the saved copy and not this dataset.
    holder.Dataset()->putAndInsertString(DCM_InstanceNumber, std::to_string(instance).c_str());
    // Set before the import and not taken back if that fails: a handle gets one attempt, and from
    // here on the editing functions refuse it.
    file->state = 2;
    holder.SaveCopy();
    const std::string sopUid = DatasetText(holder, DCM_SOPInstanceUID);
    std::string reason;
    CDcvImage* made = holder.SavedCopy() && study->GetDocument()
                          ? ImportMadeObject(*study->GetDocument(), *study, *holder.SavedCopy(), sopUid, sopUid, reason)
                          : nullptr;
    // The object now lives in the study; the handle keeps only its state.
    file->holder.reset();
    // A presentation state joins the study's states, not its images: no image ID.
    if (!made && study->FindPresentationStateByInstanceUID(sopUid)) {
        if (refresh)
            if (CPluginList* list = CPluginList::Current(); list && list->refreshStudyPanels) list->refreshStudyPanels();
        // There is no image ID to give, but null would read as a refusal. The empty string
        // together with an empty error buffer tells the plug-in that the state was added.
        return PluginApiCopyText(std::string());
    }
    if (!made) {
        // A failed import returns the empty string as well; the error text is the only difference
        // from an added presentation state.
        WriteError(error, ("Error: " + reason).c_str());
        return PluginApiCopyText(std::string());
    }
    // QVCanDeleteImage and QVDeleteImage let a plug-in delete an image only if this recorded ID
    // equals its own.
    SetImageCreator(made, file->pluginId);
    if (refresh)
        if (CPluginList* list = CPluginList::Current(); list && list->refreshStudyPanels) list->refreshStudyPanels();
    // A copy on the host heap, which the plug-in gives back with QVFree.
    return PluginApiCopyText(made->GetImageId());
}

// The items, sequences and elements a plug-in passes back are pointers into
// a new file's dataset: each is honoured only when it is found in the tree
// of a file open for editing (the given one, or any such file).
enum class EPart { kItem, kSequence, kElement };

// Searches the tree depth first and compares addresses only. `part` is not dereferenced, so a
// pointer to something already deleted is simply not found. A match for `kind` is what entitles
// the callers to cast `part` to the DCMTK type.
bool Holds(DcmItem* item, const void* part, EPart kind) {
    if (!item) return false;
    if (kind == EPart::kItem && item == part) return true;
    for (unsigned long i = 0; i < item->card(); ++i) {
        DcmElement* element = item->getElement(i);
        if (!element) continue;
        // Tested before the sequence check, so a sequence is also found as an element. Copying or
        // setting through an element pointer can therefore reach sequences too.
        if (kind == EPart::kElement && element == part) return true;
        // The cast below relies on this test: only elements that identify themselves as SQ are
        // treated as sequences and searched further.
        if (element->ident() != EVR_SQ) continue;
        auto* sequence = static_cast<DcmSequenceOfItems*>(element);
        if (kind == EPart::kSequence && sequence == part) return true;
        for (unsigned long k = 0; k < sequence->card(); ++k)
            if (Holds(sequence->getItem(k), part, kind)) return true;
    }
    return false;
}

// Null is refused here, so functions that let null stand for the main item must handle it before
// asking, as FileItem does.
bool InFile(const SNewFile& file, const void* part, EPart kind) {
    return part && file.state == 1 && file.holder && Holds(file.holder->Dataset(), part, kind);
}

// For the functions that get no file handle. Each call may walk the trees of all open files, so a
// plug-in stepping through a long sequence pays for that search at every step.
bool InAnyFile(const void* part, EPart kind) {
    if (!part) return false;
    return !NewFiles().Select([&](const SNewFile& file) { return InFile(file, part, kind); }).empty();
}

// The item of a file to work in: null names its main item.
DcmItem* FileItem(SNewFile& file, void* item) {
    // `file` must come from Editable: the holder is used here without a test.
    if (!item) return file.holder->Dataset();
    return InFile(file, item, EPart::kItem) ? static_cast<DcmItem*>(item) : nullptr;
}

// Tags have a table of their own and belong to no file. A tag can serve several files and stays
// until it is freed or ForgetPluginNewFiles runs.
CHandleTable<DcmTag>& Tags() {
    static CHandleTable<DcmTag> table(0x7A600001);
    return table;
}

std::shared_ptr<DcmTag> FindTag(void* handle) {
    return handle ? Tags().Get(reinterpret_cast<uintptr_t>(handle)) : nullptr;
}

// Plug-ins may pass null for an output they do not want.
template <class T>
void Store(T** out, T* value) {
    if (out) *out = value;
}

// The counterpart of SetDataset for an element the plug-in holds a pointer to. The element must
// lie in the file of `handle`; one from another open file is ignored.
template <class T, class Set>
void SetElement(void* handle, void* element, const T* values, int count, Set set) {
    PluginApiGuarded("QVNewFileSetElement", 0, [&] {
        std::shared_ptr<SNewFile> file = values && count > 0 ? Editable(handle) : nullptr;
        if (file && InFile(*file, element, EPart::kElement))
            (void)set(static_cast<DcmElement*>(element), values, static_cast<unsigned long>(count));
        return 0;
    });
}

}  // namespace

// Select first gathers the handles and the loops then remove them, so no table changes while it is
// being walked. Files not yet added are lost with their datasets; images already imported belong
// to their study and stay.
void ForgetPluginNewFiles() {
    for (uintptr_t handle : NewFiles().Select([](const SNewFile&) { return true; })) NewFiles().Remove(handle);
    for (uintptr_t handle : Tags().Select([](const DcmTag&) { return true; })) Tags().Remove(handle);
}

extern "C" {

// A plug-in ID that is given must be that of a known plug-in, otherwise no file is made. Null or
// an empty ID is accepted and leaves the manufacturer, the model and the later creator empty.
void* QVCreateNewDicomFile(const char* pluginId, const char* imageId, const void* pixels, int kind, int columns, int rows,
                           const char* sopUid) {
    return PluginApiGuarded("QVCreateNewDicomFile", static_cast<void*>(nullptr), [&]() -> void* {
        std::string manufacturer, model;
        if (pluginId && *pluginId) {
            CPluginList* list = CPluginList::Current();
            CPluginDll* plugin = list ? list->FindById(pluginId) : nullptr;
            if (!plugin) return nullptr;
            manufacturer = plugin->HumanName();
            model = plugin->PluginId();
        }
        CDcvImage* image = PluginApiFindImage(imageId);
        // The source image must have a pixel object, and kinds outside 0 to 2 or an empty size are
        // refused before the capture is built.
        if (!image || !image->GetPixelObject() || kind < 0 || kind > 2 || columns < 1 || rows < 1) return nullptr;
        std::string uid = sopUid ? sopUid : "";
        std::unique_ptr<CDicomFileHolder> holder =
            CreateSecondaryCapture(*image, pixels, kind, columns, rows, uid, manufacturer, model);
        if (!holder || !holder->Dataset()) return nullptr;
        auto file = std::make_shared<SNewFile>();
        file->holder = std::move(holder);
        file->pluginId = pluginId ? pluginId : "";
        // The plug-in receives the table's key in the form of a pointer. It leads to no memory and
        // is good only for being passed back.
        return reinterpret_cast<void*>(NewFiles().Add(std::move(file)));
    });
}

// `instanceUid` works both ways: it may bring a wished UID and receives the one really used, so a
// non-null buffer must have room for kPluginUidBufferSize bytes.
void* QVCreateNewPresentationStateFile(const char* pluginId, const char* imageId, char* instanceUid, const char* seriesUid,
                                       const char* sopClassUid, const char* sopInstanceUid, const char* contentLabel,
                                       const char* privateText) {
    return PluginApiGuarded("QVCreateNewPresentationStateFile", static_cast<void*>(nullptr), [&]() -> void* {
        CDicomDoc* document = PluginApiDocument();
        if (!document) return nullptr;
        SPluginStateRequest request;
        request.pluginId = pluginId ? pluginId : "";
        if (!request.pluginId.empty()) {
            CPluginList* list = CPluginList::Current();
            CPluginDll* plugin = list ? list->FindById(request.pluginId) : nullptr;
            // Unlike QVCreateNewDicomFile, an unknown plug-in ID is not refused; the ID itself
            // then stands in for the manufacturer.
            request.deviceManufacturer = plugin ? plugin->HumanName() : request.pluginId;
        }
        // Reads at most one byte less than the buffer size, so a buffer without a terminating zero
        // is not read past its end.
        request.instanceUid = instanceUid ? std::string(instanceUid, strnlen(instanceUid, kPluginUidBufferSize - 1)) : "";
        request.seriesUid = seriesUid ? seriesUid : "";
        request.sopClassUid = sopClassUid ? sopClassUid : "";
        request.sopInstanceUid = sopInstanceUid ? sopInstanceUid : "";
        request.contentLabel = contentLabel ? contentLabel : "";
        request.privateText = privateText ? privateText : "";
        if (CPluginList* list = CPluginList::Current(); list && list->userName) request.creatorName = list->userName();
        // The first image of the document is used only when no image ID is given. An ID that finds
        // nothing fails instead of quietly referring to another image.
        CDcvImage* image = imageId && *imageId ? PluginApiFindImage(imageId) : FirstImageOf(*document);
        std::string uid;
        std::unique_ptr<CDicomFileHolder> holder = image ? MakePluginPresentationState(*image, request, uid) : nullptr;
        if (!holder) return nullptr;
        // Written only after the state exists; on every failure the plug-in's buffer keeps what it
        // held.
        if (instanceUid) std::snprintf(instanceUid, kPluginUidBufferSize, "%s", uid.c_str());
        auto file = std::make_shared<SNewFile>();
        file->holder = std::move(holder);
        file->pluginId = request.pluginId;
        return reinterpret_cast<void*>(NewFiles().Add(std::move(file)));
    });
}

void* QVCreateNewFile(const char* pluginId, const char* imageId, const void* pixels, int kind, int columns, int rows) {
    return QVCreateNewDicomFile(pluginId, imageId, pixels, kind, columns, rows, nullptr);
}

void QVDestroyNewFile(void* handle) {
    PluginApiGuarded("QVDestroyNewFile", 0, [&] {
        // A file that was added is not editable any more, so its entry stays and a later add is
        // still answered with "already added".
        if (Editable(handle)) NewFiles().Remove(reinterpret_cast<uintptr_t>(handle));
        return 0;
    });
}

// The file's study must be open, since it supplies the next series number; otherwise the file
// keeps its series identity.
void QVNewFileNewSeriesUID(void* handle, const char* seriesUid, unsigned long number) {
    PluginApiGuarded("QVNewFileNewSeriesUID", 0, [&] {
        std::shared_ptr<SNewFile> file = Editable(handle);
        CDcvStudy* study = file ? OpenStudy(DatasetText(*file->holder, DCM_StudyInstanceUID)) : nullptr;
        if (!study) return 0;
        const std::string uid = seriesUid && *seriesUid ? std::string(seriesUid) : GenerateDerivedUID();
        // An integer string (at most 2^31 - 1): the study's next number in decimal.
        const int64_t given = static_cast<int64_t>(std::min<unsigned long>(number, 2147483647UL));
        // Zero asks for the study's next number. A larger value than an integer string can hold is
        // capped, so 3000000000 is written as 2147483647.
        PutNewSeriesIdentity(*file->holder->Dataset(), uid, given != 0 ? given : study->GetNextGroupNumber());
        return 0;
    });
}

void QVNewFileSetDatasetUint8(void* handle, int group, int element, const uint8_t* values, int count) {
    SetDataset(handle, group, element, values, count,
               [](CDicomFileHolder& f, uint16_t g, uint16_t e, const uint8_t* v, unsigned long n) {
                   // Bytes are stored with the value representation OB, whatever the tag. The
                   // signed, array and insert variants below all take this route.
                   return f.SetElementValue(g, e, v, static_cast<long>(n), EVR_OB, true);
               });
}
// Signed values come in as their bytes, -1 as 0xFF, so the unsigned route stores the same bits.
void QVNewFileSetDatasetSint8(void* handle, int group, int element, const uint8_t* values, int count) {
    QVNewFileSetDatasetUint8(handle, group, element, values, count);
}
void QVNewFileSetDatasetUint8Array(void* handle, int group, int element, const uint8_t* values, int count) {
    QVNewFileSetDatasetUint8(handle, group, element, values, count);
}
void QVNewFileInsertDatasetUint8Array(void* handle, int group, int element, const uint8_t* values, int count) {
    QVNewFileSetDatasetUint8(handle, group, element, values, count);
}
// The function handed over is called with holder, group, element, values and count in that order;
// a new typed setter has to match this.
void QVNewFileSetDatasetSint16(void* handle, int group, int element, const int16_t* values, int count) {
    SetDataset(handle, group, element, values, count, SetDatasetSint16);
}
void QVNewFileSetDatasetSint32(void* handle, int group, int element, const int32_t* values, int count) {
    SetDataset(handle, group, element, values, count, SetDatasetSint32);
}
void QVNewFileSetDatasetUint16(void* handle, int group, int element, const uint16_t* values, int count) {
    SetDataset(handle, group, element, values, count, SetDatasetUint16);
}
void QVNewFileSetDatasetUint32(void* handle, int group, int element, const uint32_t* values, int count) {
    SetDataset(handle, group, element, values, count, SetDatasetUint32);
}
void QVNewFileSetDatasetFloat32(void* handle, int group, int element, const float* values, int count) {
    SetDataset(handle, group, element, values, count, SetDatasetFloat32);
}
void QVNewFileSetDatasetFloat64(void* handle, int group, int element, const double* values, int count) {
    SetDataset(handle, group, element, values, count, SetDatasetFloat64);
}
void QVNewFileInsertDatasetFloat64(void* handle, int group, int element, const double* values, int count) {
    QVNewFileSetDatasetFloat64(handle, group, element, values, count);
}
// The count of 1 is there only to pass SetDataset's check; the callback ignores it and takes the
// text up to its terminating zero. An empty text is still set, a null one does nothing.
void QVNewFileSetDatasetString(void* handle, int group, int element, const char* text) {
    SetDataset(handle, group, element, text, 1,
               [](CDicomFileHolder& f, uint16_t g, uint16_t e, const char* t, unsigned long) {
                   return f.SetElementText(g, e, t, EVR_UNKNOWN);
               });
}

// A tag out of range, a file not open for editing and a failed removal all look the same to the
// plug-in: nothing is reported.
void QVNewFileRemoveDatasetTag(void* handle, int group, int element) {
    PluginApiGuarded("QVNewFileRemoveDatasetTag", 0, [&] {
        if (group < 0 || group > 0xFFFF || element < 0 || element > 0xFFFF) return 0;
        if (std::shared_ptr<SNewFile> file = Editable(handle))
            (void)file->holder->RemoveDatasetTag(static_cast<uint16_t>(group), static_cast<uint16_t>(element));
        return 0;
    });
}

// A call from another thread is turned away before AddToViewer runs, so it returns null without
// clearing the error buffer.
char* QVNewFileAddToViewer(void* handle, char* error) {
    return PluginApiGuarded("QVNewFileAddToViewer", static_cast<char*>(nullptr), [&] { return AddToViewer(handle, error, true); });
}

// With `refresh` 0 a plug-in can add a series of files and then bring the panels up to date once
// with QVUpdateStudyPanels.
char* QVNewFileAddToViewerEx(void* handle, char* error, int refresh) {
    return PluginApiGuarded("QVNewFileAddToViewerEx", static_cast<char*>(nullptr),
                            [&] { return AddToViewer(handle, error, refresh != 0); });
}

// Returns 1 only when the refresh hook was really there and called.
int QVUpdateStudyPanels() {
    return PluginApiGuarded("QVUpdateStudyPanels", 0, [] {
        CPluginList* list = CPluginList::Current();
        if (!list || !list->refreshStudyPanels) return 0;
        list->refreshStudyPanels();
        return 1;
    });
}

void QVRefreshImage(const char* imageId) {
    PluginApiGuarded("QVRefreshImage", 0, [&] {
        if (CDcvImage* image = PluginApiFindImage(imageId)) image->RedrawViews();
        return 0;
    });
}

void QVRefreshImageState(const char* imageId, int state) {
    PluginApiGuarded("QVRefreshImageState", 0, [&] {
        CDcvImage* image = PluginApiFindImage(imageId);
        if (!image) return 0;
        image->RefreshImageState(state);
        // Of the states passed to the image, 2 is the one that refreshes the study panels as well.
        if (state == 2)
            if (CPluginList* list = CPluginList::Current(); list && list->refreshStudyPanels) list->refreshStudyPanels();
        return 0;
    });
}

int QVCanDeleteImage(const char* pluginId, const char* imageId) {
    return PluginApiGuarded("QVCanDeleteImage", 0, [&] {
        CDcvImage* image = pluginId ? PluginApiFindImage(imageId) : nullptr;
        const std::optional<std::string> creator = image ? ImageCreator(image) : std::nullopt;
        // A null plug-in ID leaves `image` and with it `creator` empty, so the comparison is not
        // reached with a null pointer.
        return creator && *creator == pluginId ? 1 : 0;
    });
}

void QVDeleteImage(const char* pluginId, const char* imageId) {
    PluginApiGuarded("QVDeleteImage", 0, [&] {
        CDcvImage* image = pluginId ? PluginApiFindImage(imageId) : nullptr;
        const std::optional<std::string> creator = image ? ImageCreator(image) : std::nullopt;
        CPluginList* list = CPluginList::Current();
        // The creator is checked again here, because nothing obliges a plug-in to call
        // QVCanDeleteImage first.
        if (!creator || *creator != pluginId || !list || !list->deleteImage) return 0;
        // The image may be gone once the hook returns, so it is not touched afterwards. The panels
        // are refreshed only if the hook reports a deletion.
        if (list->deleteImage(*image) && list->refreshStudyPanels) list->refreshStudyPanels();
        return 0;
    });
}

// Tags, items, sequences and elements of new files.
void* QVNewFileCreateDicomTag(int group, int element, void** out) {
    // The handle comes back both as the result and through `out`. Numbers out of range return null
    // and leave `out` as it was.
    return PluginApiGuarded("QVNewFileCreateDicomTag", static_cast<void*>(nullptr), [&]() -> void* {
        if (group < 0 || group > 0xFFFF || element < 0 || element > 0xFFFF) return nullptr;
        void* handle = reinterpret_cast<void*>(
            Tags().Add(std::make_shared<DcmTag>(static_cast<Uint16>(group), static_cast<Uint16>(element))));
        Store(out, handle);
        return handle;
    });
}

// Takes the address of the plug-in's handle to clear it, so that it is not used again. A handle
// the table does not know is left unchanged.
void QVNewFileFreeDicomTag(void** tag) {
    PluginApiGuarded("QVNewFileFreeDicomTag", 0, [&] {
        if (tag && *tag && Tags().Remove(reinterpret_cast<uintptr_t>(*tag))) *tag = nullptr;
        return 0;
    });
}

// The answer is the tag handle itself for yes and null for no. DCMTK's data dictionary decides, as
// the tag was made from its numbers alone: (0008,1140) is a sequence, (0010,0010) is not.
void* QVNewFileIsSequence(void* tag, void** out) {
    return PluginApiGuarded("QVNewFileIsSequence", static_cast<void*>(nullptr), [&]() -> void* {
        std::shared_ptr<DcmTag> found = FindTag(tag);
        void* answer = found && found->getEVR() == EVR_SQ ? tag : nullptr;
        Store(out, answer);
        return answer;
    });
}

void QVNewFileAddSequence(void* handle, void* item, void** out, void* tag) {
    PluginApiGuarded("QVNewFileAddSequence", 0, [&] {
        std::shared_ptr<SNewFile> file = Editable(handle);
        std::shared_ptr<DcmTag> found = FindTag(tag);
        // The tag and the target item must both be found; a null `item` means the main dataset,
        // while an item of another file ends the call.
        DcmItem* into = file && found ? FileItem(*file, item) : nullptr;
        if (!into) return 0;
        OFCondition status;
        DcmSequenceOfItems* sequence = AddSequence(*file->holder, into, *found, status);
        // On failure `out` is not written, so a plug-in should set its variable to null beforehand
        // to notice it. The same holds for adding items and elements.
        if (sequence) Store(out, static_cast<void*>(sequence));
        return 0;
    });
}

void QVNewFileAddItem(void* handle, void* sequence, void** out) {
    PluginApiGuarded("QVNewFileAddItem", 0, [&] {
        std::shared_ptr<SNewFile> file = Editable(handle);
        // The cast below is valid only because the pointer was just found as a sequence in this
        // very file.
        if (!file || !InFile(*file, sequence, EPart::kSequence)) return 0;
        OFCondition status;
        if (DcmItem* item = AddItem(static_cast<DcmSequenceOfItems*>(sequence), status)) Store(out, static_cast<void*>(item));
        return 0;
    });
}

void QVNewFileAddElement(void* handle, void* item, void** out, void* tag) {
    PluginApiGuarded("QVNewFileAddElement", 0, [&] {
        std::shared_ptr<SNewFile> file = Editable(handle);
        std::shared_ptr<DcmTag> found = FindTag(tag);
        DcmItem* into = file && found ? FileItem(*file, item) : nullptr;
        if (!into) return 0;
        OFCondition status;
        // An element that is already there may be handed back, so the plug-in can receive one that
        // has a value.
        if (DcmElement* element = FindOrAddElement(into, *found, status); element && status.good())
            Store(out, static_cast<void*>(element));
        return 0;
    });
}

// The pointer stays good only until the file is destroyed or added; `out` is not written for a
// file that is not open for editing.
void QVNewFileGetMainItem(void* handle, void** out) {
    PluginApiGuarded("QVNewFileGetMainItem", 0, [&] {
        if (std::shared_ptr<SNewFile> file = Editable(handle)) Store(out, static_cast<void*>(file->holder->Dataset()));
        return 0;
    });
}

// Hands the pointer straight back without looking at what it leads to, and so needs neither a file
// nor the guard.
void QVGetMainItem(void* item, void** out) { Store(out, item); }

// No file handle comes with this call, so the item may lie in any file open for editing. Unlike
// the adding functions it writes null to `out` when nothing is found.
void* QVNewFileGetSequence(void* item, void** out, void* tag) {
    return PluginApiGuarded("QVNewFileGetSequence", static_cast<void*>(nullptr), [&]() -> void* {
        std::shared_ptr<DcmTag> found = FindTag(tag);
        OFCondition status;
        DcmSequenceOfItems* sequence =
            found && InAnyFile(item, EPart::kItem) ? GetSequence(static_cast<DcmItem*>(item), *found, status) : nullptr;
        Store(out, static_cast<void*>(sequence));
        return sequence;
    });
}

void* QVNewFileGetItem(void* sequence, int index, void** out) {
    return PluginApiGuarded("QVNewFileGetItem", static_cast<void*>(nullptr), [&]() -> void* {
        OFCondition status;
        // A negative index is refused before the cast to unsigned, which would turn -1 into a huge
        // one.
        DcmItem* item = index >= 0 && InAnyFile(sequence, EPart::kSequence)
                            ? GetItem(static_cast<DcmSequenceOfItems*>(sequence), static_cast<unsigned long>(index), status)
                            : nullptr;
        Store(out, static_cast<void*>(item));
        return item;
    });
}

// The plug-in starts with a null *cursor and passes it back unchanged; each call moves it to the
// item returned. Since null also means the start, a plug-in must stop at the first null result or
// its walk begins anew.
void* QVNewFileGetNextItem(void* sequence, void** cursor) {
    return PluginApiGuarded("QVNewFileGetNextItem", static_cast<void*>(nullptr), [&]() -> void* {
        if (!cursor || !InAnyFile(sequence, EPart::kSequence)) return nullptr;
        auto* list = static_cast<DcmSequenceOfItems*>(sequence);
        // A cursor that is not one of the sequence's items ends the walk.
        DcmItem* at = nullptr;
        // Finds the cursor by address among the sequence's present items, so one whose item was
        // removed between two calls is not followed. A null cursor skips the search.
        for (unsigned long i = 0; *cursor && i < list->card(); ++i)
            if (list->getItem(i) == *cursor) at = list->getItem(i);
        if (*cursor && !at) {
            *cursor = nullptr;
            return nullptr;
        }
        OFCondition status;
        DcmItem* next = GetNextItem(list, at, status);
        *cursor = next;
        return next;
    });
}

void* QVNewFileGetElement(void* item, void** out, void* tag, int) {
    return PluginApiGuarded("QVNewFileGetElement", static_cast<void*>(nullptr), [&]() -> void* {
        std::shared_ptr<DcmTag> found = FindTag(tag);
        OFCondition status;
        DcmElement* element =
            found && InAnyFile(item, EPart::kItem) ? GetElement(static_cast<DcmItem*>(item), *found, status) : nullptr;
        Store(out, static_cast<void*>(element));
        return element;
    });
}

// The same walk over the elements of one item. A cursor must be an element of that item itself;
// one from a nested sequence is not matched and ends the walk.
void* QVNewFileGetNextElement(void* item, void** cursor) {
    return PluginApiGuarded("QVNewFileGetNextElement", static_cast<void*>(nullptr), [&]() -> void* {
        if (!cursor || !InAnyFile(item, EPart::kItem)) return nullptr;
        auto* container = static_cast<DcmItem*>(item);
        DcmElement* at = nullptr;
        for (unsigned long i = 0; *cursor && i < container->card(); ++i)
            if (container->getElement(i) == *cursor) at = container->getElement(i);
        if (*cursor && !at) {
            *cursor = nullptr;
            return nullptr;
        }
        OFCondition status;
        DcmElement* next = GetNextElement(container, at, status);
        *cursor = next;
        return next;
    });
}

// The source may lie in any file open for editing, the target only in the file of `handle`, so
// elements can be copied from one new file to another.
int QVNewFileCopyElement(void* handle, void* item, void* element, int replace) {
    return PluginApiGuarded("QVNewFileCopyElement", 0, [&] {
        std::shared_ptr<SNewFile> file = Editable(handle);
        DcmItem* into = file ? FileItem(*file, item) : nullptr;
        if (!into || !InAnyFile(element, EPart::kElement)) return 0;
        // A DCMTK item owns and deletes its elements, so the same element cannot sit in two trees;
        // a deep copy is inserted instead.
        auto* copy = static_cast<DcmElement*>(static_cast<DcmElement*>(element)->clone());
        if (!copy) return 0;
        // Without `replace` the insertion fails if the item already has that tag. The item takes
        // ownership only on success, so a refused copy is deleted here. With `replace` the old
        // element is deleted and pointers to it end.
        if (into->insert(copy, replace != 0).bad()) {
            delete copy;
            return 0;
        }
        return 1;
    });
}

void QVNewFileRemoveItem(void* handle, void* sequence, void* item) {
    PluginApiGuarded("QVNewFileRemoveItem", 0, [&] {
        std::shared_ptr<SNewFile> file = Editable(handle);
        // The sequence must belong to the file of `handle`; one from another open file is left
        // alone. The outcome is not reported.
        if (file && InFile(*file, sequence, EPart::kSequence))
            (void)RemoveItem(static_cast<DcmSequenceOfItems*>(sequence), static_cast<DcmItem*>(item));
        return 0;
    });
}

void QVNewFileRemoveElement(void* handle, void* item, void* element) {
    PluginApiGuarded("QVNewFileRemoveElement", 0, [&] {
        std::shared_ptr<SNewFile> file = Editable(handle);
        DcmItem* from = file ? FileItem(*file, item) : nullptr;
        if (!from) return 0;
        // Only an element of that item itself is taken out.
        for (unsigned long i = 0; i < from->card(); ++i)
            if (from->getElement(i) == element) {
                // remove(i) only detaches the element and passes its ownership on, so it is
                // deleted here with all that lies below it. The loop has to end now, as the
                // pointer compared is gone and the indices have moved.
                delete from->remove(i);
                break;
            }
        return 0;
    });
}
// A sequence is an element of its item, so the same search by address finds and removes it with
// its items.
void QVNewFileRemoveSequence(void* handle, void* item, void* element) { QVNewFileRemoveElement(handle, item, element); }

// Signed bytes take this route too; their bits are the same.
void QVNewFileSetElementUint8(void* handle, void* element, const uint8_t* values, int count) {
    SetElement(handle, element, values, count, [](DcmElement* e, const uint8_t* v, unsigned long n) {
        return ReplaceElementValue(e, v, static_cast<long>(n));
    });
}
void QVNewFileSetElementSint8(void* handle, void* element, const uint8_t* values, int count) {
    QVNewFileSetElementUint8(handle, element, values, count);
}
// This and the typed setters below hand over a function taking element, values and count;
// SetElement has by then checked that the element is in the file.
void QVNewFileSetElementSint16(void* handle, void* element, const int16_t* values, int count) {
    SetElement(handle, element, values, count, SetElementSint16);
}
void QVNewFileSetElementSint32(void* handle, void* element, const int32_t* values, int count) {
    SetElement(handle, element, values, count, SetElementSint32);
}
void QVNewFileSetElementUint16(void* handle, void* element, const uint16_t* values, int count) {
    SetElement(handle, element, values, count, SetElementUint16);
}
void QVNewFileSetElementUint32(void* handle, void* element, const uint32_t* values, int count) {
    SetElement(handle, element, values, count, SetElementUint32);
}
void QVNewFileSetElementFloat32(void* handle, void* element, const float* values, int count) {
    SetElement(handle, element, values, count, SetElementFloat32);
}
void QVNewFileSetElementFloat64(void* handle, void* element, const double* values, int count) {
    SetElement(handle, element, values, count, SetElementFloat64);
}
// As for the dataset text, the count of 1 only satisfies the check in SetElement and the callback
// does not use it.
void QVNewFileSetElementString(void* handle, void* element, const char* text) {
    SetElement(handle, element, text, 1,
               [](DcmElement* e, const char* t, unsigned long) { return ReplaceElementValue(e, t, -1); });
}
}
