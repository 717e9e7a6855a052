// The plug-in API's DICOM element reading. The containers handed to a
// plug-in (an image's data set or meta header, items, sequences) are
// handles of a table, each naming its image, the image's file holder and
// the object: a handle is honoured only while that image is still in the
// open document with the same file, so a stale or made-up handle reads
// nothing. Each handle holds a count on its file, so that no later file can
// take a freed one's address and pass for it.

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcelem.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcmetinf.h>
#include <dcmtk/dcmdata/dcdatset.h>
#include <dcmtk/dcmdata/dcitem.h>
#include <dcmtk/dcmdata/dcsequen.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "dicom/DcvImage.h"
#include "dicom/DicomElementRead.h"
#include "dicom/DicomFileHolder.h"
#include "documents/DicomDoc.h"
#include "platform/HandleTable.h"
#include "pluginhost/PluginApiGuard.h"
#include "pluginhost/PluginApiLookup.h"
#include "pluginhost/PluginList.h"
#include "pluginhost/api/QVPluginApi.h"

namespace {

// Plug-ins read DICOM here in two steps: they get a handle for a container from an image ID, then
// ask for values in it by tag or by child index. Wrap makes the handles, and Resolve checks them
// again at each use; ByTag and ByIndex both pass through it, so the number, text, byte and
// sequence readers share one check. Results leave as copies or as new handles, not as DCMTK
// pointers. The handle table and the map of known objects are the shared state, kept until
// ForgetPluginDicomHandles empties both.
struct SDicomRef {
    SDicomRef(std::string id, CDicomFileHolder* file, DcmObject* element) : imageId(std::move(id)), holder(file), object(element) {
        holder->AddRef();
    }
    ~SDicomRef() { holder->Release(); }
    // A copy would release the holder a second time for the one count the constructor took.
    SDicomRef(const SDicomRef&) = delete;
    SDicomRef& operator=(const SDicomRef&) = delete;
    std::string imageId;
    CDicomFileHolder* holder;
    // Borrowed: it belongs to the holder's file and is not deleted here, so it is good only while
    // the count on the holder lasts.
    DcmObject* object;
};

struct SDicomHandles {
    CHandleTable<SDicomRef> table{0xD1C0000};
    // One handle per object of a file, so that walking a data set again
    // does not grow the table.
    std::map<std::pair<CDicomFileHolder*, DcmObject*>, uintptr_t> known;
    // Held over the map and the table together, so that two threads wrapping the same object end
    // up with one handle and not two.
    std::mutex mutex;
};
SDicomHandles& Handles() {
    // Never destroyed: no file is let go while DCMTK's own statics end.
    static SDicomHandles* handles = new SDicomHandles;
    return *handles;
}

CDcvImage* FindImage(const std::string& imageId) { return PluginApiFindImage(imageId.c_str()); }

// Accepts a null object or holder and answers null, so callers can hand on the result of a lookup
// without testing it first.
void* Wrap(const std::string& imageId, CDicomFileHolder* holder, DcmObject* object) {
    if (!object || !holder) return nullptr;
    SDicomHandles& handles = Handles();
    std::lock_guard lock(handles.mutex);
    // A new pair enters with 0 and gets its real handle below. Wrapping the same sequence again
    // finds the pair, fresh is false, and the first handle is returned as long as the table still
    // has its record.
    auto [it, fresh] = handles.known.emplace(std::make_pair(holder, object), 0);
    if (!fresh && handles.table.Get(it->second)) return reinterpret_cast<void*>(it->second);
    it->second = handles.table.Add(std::make_shared<SDicomRef>(imageId, holder, object));
    return reinterpret_cast<void*>(it->second);
}

// The container behind a handle with its reference; null for a stale or unknown one.
DcmObject* Resolve(void* handle, std::shared_ptr<SDicomRef>* refOut = nullptr) {
    if (!handle) return nullptr;
    std::shared_ptr<SDicomRef> ref = Handles().table.Get(reinterpret_cast<uintptr_t>(handle));
    if (!ref) return nullptr;
    CDcvImage* image = FindImage(ref->imageId);
    // The image is looked up anew and its holder compared by address. An image opened again under
    // the same ID but with another holder therefore fails here, and the old handle reads nothing.
    if (!image || image->GetFileHolder() != ref->holder) return nullptr;
    // Set only on success. It gives Sequence the image ID and holder it needs to wrap a child of
    // this container.
    if (refOut) *refOut = ref;
    return ref->object;
}

// ByTag and QVGetDicomDataSetOfKey narrow both numbers to 16 bits. Without this check group
// 0x10010 would be cut to 0x0010 and read a different element.
bool TagArguments(int group, int element) { return group >= 0 && group <= 0xFFFF && element >= 0 && element <= 0xFFFF; }

// A stale handle is not stopped here: Resolve's null goes on to FindDicomElement as the container.
// A null creator means a lookup by tag alone.
DcmObject* ByTag(void* container, int group, int element, const char* creator = nullptr) {
    if (!TagArguments(group, element)) return nullptr;
    return FindDicomElement(Resolve(container), static_cast<uint16_t>(group), static_cast<uint16_t>(element), creator);
}

DcmObject* ByIndex(void* container, int k) { return DicomChildAt(Resolve(container), k); }

// T has to agree between the output pointer and the DCMTK getter, which ties each exported
// function to one number type. The getter is called through a member pointer and still dispatches
// to the element's own class, so an element that cannot give this type answers with an error and
// the result is 0.
template <class T>
int ReadValue(const char* name, DcmObject* object, int index, T* out, OFCondition (DcmElement::*get)(T&, const unsigned long)) {
    return PluginApiGuarded(name, 0, [&] {
        // The cast gives null for a null object and for an item, which is no DcmElement. A
        // sequence is one, so isLeaf has to turn it away.
        auto* element = dynamic_cast<DcmElement*>(object);
        if (!element || !out || index < 0 || !element->isLeaf()) return 0;
        // Read into a local first, so that *out keeps its old content when the getter fails. With
        // two values in the element, index 0 and 1 succeed and index 2 returns 0.
        T value{};
        if ((element->*get)(value, static_cast<unsigned long>(index)).bad()) return 0;
        *out = value;
        return 1;
    });
}

char* CopyText(const std::optional<std::string>& text) {
    return text ? PluginApiCopyText(*text) : nullptr;
}

uint8_t* CopyBytes(const std::optional<std::vector<uint8_t>>& bytes) {
    // An empty value answers null like a missing one; malloc of 0 bytes could give either null or
    // a pointer to nothing usable.
    if (!bytes || bytes->empty()) return nullptr;
    // The buffer passes to the caller and is not freed here. It is null when memory runs out.
    auto* copy = static_cast<uint8_t*>(std::malloc(bytes->size()));
    if (copy) std::memcpy(copy, bytes->data(), bytes->size());
    return copy;
}

// The frame number behind the last underscore of an image ID; 0 without one.
int FrameOfImageId(const std::string& imageId) {
    // "1.2_12" gives 1, then 1 * 10 + 2 = 12. An ID ending in the underscore, or with anything but
    // digits after it, such as "1.2_4a", gives 0.
    const size_t at = imageId.rfind('_');
    if (at == std::string::npos) return 0;
    int frame = 0;
    for (size_t i = at + 1; i < imageId.size(); ++i) {
        // The limit is tested before multiplying: the largest frame let through is 100000000,
        // which becomes at most 1000000009 and still fits an int.
        if (imageId[i] < '0' || imageId[i] > '9' || frame > 100000000) return 0;
        frame = frame * 10 + (imageId[i] - '0');
    }
    return frame;
}

// The object must have been found in the container `from`, whose reference supplies the image ID
// and holder for the new handle. Items pass as well as sequences, since neither is a leaf; a plain
// value gets null.
void* Sequence(DcmObject* object, void* from) {
    std::shared_ptr<SDicomRef> ref;
    if (!object || object->isLeaf() || !Resolve(from, &ref)) return nullptr;
    return Wrap(ref->imageId, ref->holder, object);
}

}  // namespace

void ForgetPluginDicomHandles() {
    SDicomHandles& handles = Handles();
    std::vector<std::shared_ptr<SDicomRef>> gone;  // their files are let go outside the lock
    {
        std::lock_guard lock(handles.mutex);
        // Each removed record moves into `gone`, declared before the locked block, so the holders
        // are released only after the mutex is free.
        for (const auto& [key, handle] : handles.known) gone.push_back(handles.table.Remove(handle));
        // The keys are bare addresses without a count of their own, so they must go together with
        // the records that kept those addresses from being reused.
        handles.known.clear();
    }
}

extern "C" {

void* QVGetDicomMetaInfo(const char* imageId) {
    return PluginApiGuarded("QVGetDicomMetaInfo", static_cast<void*>(nullptr), [&]() -> void* {
        // The null test has to come first, because FindImage builds a std::string from the
        // pointer.
        CDcvImage* image = imageId ? FindImage(imageId) : nullptr;
        CDicomFileHolder* holder = image ? image->GetFileHolder() : nullptr;
        DcmFileFormat* file = holder ? holder->File() : nullptr;
        return file ? Wrap(imageId, holder, file->getMetaInfo()) : nullptr;
    });
}

void* QVGetDicomDataSet(const char* imageId) {
    return PluginApiGuarded("QVGetDicomDataSet", static_cast<void*>(nullptr), [&]() -> void* {
        CDcvImage* image = imageId ? FindImage(imageId) : nullptr;
        CDicomFileHolder* holder = image ? image->GetFileHolder() : nullptr;
        return holder ? Wrap(imageId, holder, holder->Dataset()) : nullptr;
    });
}

void* QVGetDicomDataSetOfKey(const char* imageId, int group, int element) {
    return PluginApiGuarded("QVGetDicomDataSetOfKey", static_cast<void*>(nullptr), [&]() -> void* {
        CDcvImage* image = imageId && TagArguments(group, element) ? FindImage(imageId) : nullptr;
        CDicomFileHolder* holder = image ? image->GetFileHolder() : nullptr;
        DcmObject* dataset = holder ? holder->Dataset() : nullptr;
        if (!dataset) return nullptr;
        // The frame comes from the ID's tail: an ID ending in "_3" asks for the container of frame
        // 3 for this tag, and one without a number asks with frame 0.
        DcmObject* container = DicomContainerForFrame(dataset, FrameOfImageId(imageId), static_cast<uint16_t>(group),
                                                      static_cast<uint16_t>(element));
        return Wrap(imageId, holder, container);
    });
}

// In these readers i is the position within a multi-valued element, from 0. They return 1 with
// *out set, or 0 with *out untouched.
int QVGetDicomSint16(void* c, int g, int e, int i, int16_t* out) { return ReadValue("QVGetDicomSint16", ByTag(c, g, e), i, out, &DcmElement::getSint16); }
int QVGetDicomUint16(void* c, int g, int e, int i, uint16_t* out) { return ReadValue("QVGetDicomUint16", ByTag(c, g, e), i, out, &DcmElement::getUint16); }
int QVGetDicomSint32(void* c, int g, int e, int i, int32_t* out) { return ReadValue("QVGetDicomSint32", ByTag(c, g, e), i, out, &DcmElement::getSint32); }
int QVGetDicomUint32(void* c, int g, int e, int i, uint32_t* out) { return ReadValue("QVGetDicomUint32", ByTag(c, g, e), i, out, &DcmElement::getUint32); }
int QVGetDicomFloat32(void* c, int g, int e, int i, float* out) { return ReadValue("QVGetDicomFloat32", ByTag(c, g, e), i, out, &DcmElement::getFloat32); }
int QVGetDicomFloat64(void* c, int g, int e, int i, double* out) { return ReadValue("QVGetDicomFloat64", ByTag(c, g, e), i, out, &DcmElement::getFloat64); }
// Here k picks the child of the container and i the value inside that child.
int QVGetDicomSint16Index(void* c, int k, int i, int16_t* out) { return ReadValue("QVGetDicomSint16Index", ByIndex(c, k), i, out, &DcmElement::getSint16); }
int QVGetDicomUint16Index(void* c, int k, int i, uint16_t* out) { return ReadValue("QVGetDicomUint16Index", ByIndex(c, k), i, out, &DcmElement::getUint16); }
int QVGetDicomSint32Index(void* c, int k, int i, int32_t* out) { return ReadValue("QVGetDicomSint32Index", ByIndex(c, k), i, out, &DcmElement::getSint32); }
int QVGetDicomUint32Index(void* c, int k, int i, uint32_t* out) { return ReadValue("QVGetDicomUint32Index", ByIndex(c, k), i, out, &DcmElement::getUint32); }
int QVGetDicomFloat32Index(void* c, int k, int i, float* out) { return ReadValue("QVGetDicomFloat32Index", ByIndex(c, k), i, out, &DcmElement::getFloat32); }
int QVGetDicomFloat64Index(void* c, int k, int i, double* out) { return ReadValue("QVGetDicomFloat64Index", ByIndex(c, k), i, out, &DcmElement::getFloat64); }

char* QVGetDicomStringArray(void* c, int g, int e) {
    return PluginApiGuarded("QVGetDicomStringArray", static_cast<char*>(nullptr), [&] { return CopyText(DicomStringArray(ByTag(c, g, e))); });
}
char* QVGetDicomStringArrayPrivate(void* c, int g, int e, const char* creator) {
    return PluginApiGuarded("QVGetDicomStringArrayPrivate", static_cast<char*>(nullptr), [&]() -> char* {
        // A null creator would turn ByTag into the ordinary lookup, so a missing or empty name is
        // refused instead of reading by tag alone.
        return creator && *creator ? CopyText(DicomStringArray(ByTag(c, g, e, creator))) : nullptr;
    });
}
char* QVGetDicomStringArrayIndex(void* c, int k) {
    return PluginApiGuarded("QVGetDicomStringArrayIndex", static_cast<char*>(nullptr), [&] { return CopyText(DicomStringArray(ByIndex(c, k))); });
}

// No length goes with the bytes, and null stands for a stale handle, a missing element and an
// empty value alike.
uint8_t* QVGetDicomUint8Array(void* c, int g, int e) {
    return PluginApiGuarded("QVGetDicomUint8Array", static_cast<uint8_t*>(nullptr), [&] { return CopyBytes(DicomValueBytes(ByTag(c, g, e))); });
}
uint8_t* QVGetUint8Array(void* c, int g, int e) { return QVGetDicomUint8Array(c, g, e); }
uint8_t* QVGetDicomUint8ArrayIndex(void* c, int k) {
    return PluginApiGuarded("QVGetDicomUint8ArrayIndex", static_cast<uint8_t*>(nullptr), [&] { return CopyBytes(DicomValueBytes(ByIndex(c, k))); });
}
uint8_t* QVGetUint8ArrayIndex(void* c, int k) { return QVGetDicomUint8ArrayIndex(c, k); }

char* QVDicomToString(void* c, int g, int e) {
    return PluginApiGuarded("QVDicomToString", static_cast<char*>(nullptr), [&] { return CopyText(DicomPrintableText(ByTag(c, g, e))); });
}
char* QVDicomToStringIndex(void* c, int k) {
    return PluginApiGuarded("QVDicomToStringIndex", static_cast<char*>(nullptr), [&] { return CopyText(DicomPrintableText(ByIndex(c, k))); });
}

// The container serves twice: to find the child and to lend its reference to the new handle. The
// result can be passed back as c, which is how a plug-in walks down nested levels.
void* QVGetDicomSequence(void* c, int g, int e) {
    return PluginApiGuarded("QVGetDicomSequence", static_cast<void*>(nullptr), [&] { return Sequence(ByTag(c, g, e), c); });
}
void* QVGetSequence(void* c, int g, int e) { return QVGetDicomSequence(c, g, e); }
void* QVGetDicomSequenceIndex(void* c, int k) {
    return PluginApiGuarded("QVGetDicomSequenceIndex", static_cast<void*>(nullptr), [&] { return Sequence(ByIndex(c, k), c); });
}
void* QVGetSequenceIndex(void* c, int k) { return QVGetDicomSequenceIndex(c, k); }

int QVGetDicomElementCount(void* c) {
    return PluginApiGuarded("QVGetDicomElementCount", 0, [&] { return DicomChildCount(Resolve(c)); });
}

int QVGetDicomTagKey(void* c, int k, int* group, int* element) {
    return PluginApiGuarded("QVGetDicomTagKey", 0, [&] {
        // Cleared before anything can fail, so a stale handle or an index without a child leaves
        // zeros and not the previous tag. With only one pointer given, that one is cleared and the
        // call returns 0.
        if (group) *group = 0;
        if (element) *element = 0;
        DcmObject* child = group && element ? ByIndex(c, k) : nullptr;
        if (!child) return 0;
        *group = child->getGTag();
        *element = child->getETag();
        return 1;
    });
}
}
