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

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "dicom/DatasetEditing.h"
#include "dicom/DcvGroup.h"
#include "dicom/DcvImage.h"
#include "dicom/DcvStudy.h"
#include "dicom/DicomFileHolder.h"
#include "dicom/ImageCreators.h"
#include "dicom/MadeObjectImport.h"
#include "dicom/SecondaryCapture.h"
#include "documents/DicomDoc.h"
#include "platform/HandleTable.h"
#include "pluginhost/PluginList.h"
#include "pluginhost/api/QVPluginApi.h"
#include "pluginhost/PluginApiGuard.h"
#include "pluginhost/PluginApiLookup.h"

namespace {

struct SNewFile {
    std::unique_ptr<CDicomFileHolder> holder;
    std::string pluginId;
    int state = 1;  // 1 open for editing, 2 added to the viewer
};

CHandleTable<SNewFile>& NewFiles() {
    static CHandleTable<SNewFile> table(0x4E460001);
    return table;
}

// The file behind a handle while it is open for editing.
std::shared_ptr<SNewFile> Editable(void* handle) {
    std::shared_ptr<SNewFile> file = handle ? NewFiles().Get(reinterpret_cast<uintptr_t>(handle)) : nullptr;
    return file && file->state == 1 && file->holder && file->holder->Dataset() ? file : nullptr;
}

std::string DatasetText(CDicomFileHolder& holder, const DcmTagKey& tag) {
    OFString text;
    DcmDataset* dataset = holder.Dataset();
    return dataset && dataset->findAndGetOFString(tag, text).good() ? std::string(text.c_str()) : std::string();
}

CDcvStudy* OpenStudy(const std::string& studyUid) {
    CDicomDoc* document = studyUid.empty() ? nullptr : PluginApiDocument();
    if (!document) return nullptr;
    for (CDcvStudy* study : document->Studies())
        if (study && study->studyInstanceUid == studyUid) return study;
    return nullptr;
}

// At most 99 bytes and the terminating zero go into a plug-in's error buffer.
void WriteError(char* buffer, const char* text) {
    if (!buffer) return;
    std::snprintf(buffer, 100, "%s", text);
}

template <class T, class Set>
void SetDataset(void* handle, int group, int element, const T* values, int count, Set set) {
    PluginApiGuarded("QVNewFileSetDataset", 0, [&] {
        if (!values || count <= 0 || group < 0 || group > 0xFFFF || element < 0 || element > 0xFFFF) return 0;
        if (std::shared_ptr<SNewFile> file = Editable(handle))
            (void)set(*file->holder, static_cast<uint16_t>(group), static_cast<uint16_t>(element), values,
                      static_cast<unsigned long>(count));
        return 0;
    });
}

char* AddToViewer(void* handle, char* error, bool refresh) {
    if (error) error[0] = 0;
    std::shared_ptr<SNewFile> file = handle ? NewFiles().Get(reinterpret_cast<uintptr_t>(handle)) : nullptr;
    if (!file) return nullptr;
    if (file->state != 1 || !file->holder || !file->holder->Dataset()) {
        WriteError(error, "hFile already added to the viewer");
        return nullptr;
    }
    CDicomFileHolder& holder = *file->holder;
    CDcvStudy* study = OpenStudy(DatasetText(holder, DCM_StudyInstanceUID));
    if (!study) {
        WriteError(error, "Error: study instance UID of this DICOM file does not match any study currently open in the viewer.");
        return nullptr;
    }
    // The next number of its series (1 in a series not open yet).
    const std::string seriesUid = DatasetText(holder, DCM_SeriesInstanceUID);
    int32_t instance = 1;
    for (CDcvGroup* group : study->Groups())
        if (group && !seriesUid.empty() && group->seriesInstanceUid == seriesUid) instance = group->GetMaxImageIndex() + 1;
    holder.Dataset()->putAndInsertString(DCM_InstanceNumber, std::to_string(instance).c_str());
    file->state = 2;
    holder.SaveCopy();
    const std::string sopUid = DatasetText(holder, DCM_SOPInstanceUID);
    std::string reason;
    CDcvImage* made = holder.SavedCopy() && study->GetDocument()
                          ? ImportMadeObject(*study->GetDocument(), *study, *holder.SavedCopy(), sopUid, sopUid, reason)
                          : nullptr;
    // The object now lives in the study; the handle keeps only its state.
    file->holder.reset();
    if (!made) {
        WriteError(error, ("Error: " + reason).c_str());
        return PluginApiCopyText(std::string());
    }
    SetImageCreator(made, file->pluginId);
    if (refresh)
        if (CPluginList* list = CPluginList::Current(); list && list->refreshStudyPanels) list->refreshStudyPanels();
    return PluginApiCopyText(made->GetImageId());
}

}  // namespace

void ForgetPluginNewFiles() {
    for (uintptr_t handle : NewFiles().Select([](const SNewFile&) { return true; })) NewFiles().Remove(handle);
}

extern "C" {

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
        if (!image || !image->GetPixelObject() || kind < 0 || kind > 2 || columns < 1 || rows < 1) return nullptr;
        std::string uid = sopUid ? sopUid : "";
        std::unique_ptr<CDicomFileHolder> holder =
            CreateSecondaryCapture(*image, pixels, kind, columns, rows, uid, manufacturer, model);
        if (!holder || !holder->Dataset()) return nullptr;
        auto file = std::make_shared<SNewFile>();
        file->holder = std::move(holder);
        file->pluginId = pluginId ? pluginId : "";
        return reinterpret_cast<void*>(NewFiles().Add(std::move(file)));
    });
}

void* QVCreateNewFile(const char* pluginId, const char* imageId, const void* pixels, int kind, int columns, int rows) {
    return QVCreateNewDicomFile(pluginId, imageId, pixels, kind, columns, rows, nullptr);
}

void QVDestroyNewFile(void* handle) {
    PluginApiGuarded("QVDestroyNewFile", 0, [&] {
        if (Editable(handle)) NewFiles().Remove(reinterpret_cast<uintptr_t>(handle));
        return 0;
    });
}

void QVNewFileNewSeriesUID(void* handle, const char* seriesUid, unsigned long number) {
    PluginApiGuarded("QVNewFileNewSeriesUID", 0, [&] {
        std::shared_ptr<SNewFile> file = Editable(handle);
        CDcvStudy* study = file ? OpenStudy(DatasetText(*file->holder, DCM_StudyInstanceUID)) : nullptr;
        if (!study) return 0;
        const std::string uid = seriesUid && *seriesUid ? std::string(seriesUid) : GenerateDerivedUID();
        // An integer string (at most 2^31 - 1): the study's next number in decimal.
        const int64_t given = static_cast<int64_t>(std::min<unsigned long>(number, 2147483647UL));
        PutNewSeriesIdentity(*file->holder->Dataset(), uid, given != 0 ? given : study->GetNextGroupNumber());
        return 0;
    });
}

void QVNewFileSetDatasetUint8(void* handle, int group, int element, const uint8_t* values, int count) {
    SetDataset(handle, group, element, values, count,
               [](CDicomFileHolder& f, uint16_t g, uint16_t e, const uint8_t* v, unsigned long n) {
                   return f.SetElementValue(g, e, v, static_cast<long>(n), EVR_OB, true);
               });
}
void QVNewFileSetDatasetSint8(void* handle, int group, int element, const uint8_t* values, int count) {
    QVNewFileSetDatasetUint8(handle, group, element, values, count);
}
void QVNewFileSetDatasetUint8Array(void* handle, int group, int element, const uint8_t* values, int count) {
    QVNewFileSetDatasetUint8(handle, group, element, values, count);
}
void QVNewFileInsertDatasetUint8Array(void* handle, int group, int element, const uint8_t* values, int count) {
    QVNewFileSetDatasetUint8(handle, group, element, values, count);
}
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
void QVNewFileSetDatasetString(void* handle, int group, int element, const char* text) {
    SetDataset(handle, group, element, text, 1,
               [](CDicomFileHolder& f, uint16_t g, uint16_t e, const char* t, unsigned long) {
                   return f.SetElementText(g, e, t, EVR_UNKNOWN);
               });
}

void QVNewFileRemoveDatasetTag(void* handle, int group, int element) {
    PluginApiGuarded("QVNewFileRemoveDatasetTag", 0, [&] {
        if (group < 0 || group > 0xFFFF || element < 0 || element > 0xFFFF) return 0;
        if (std::shared_ptr<SNewFile> file = Editable(handle))
            (void)file->holder->RemoveDatasetTag(static_cast<uint16_t>(group), static_cast<uint16_t>(element));
        return 0;
    });
}

char* QVNewFileAddToViewer(void* handle, char* error) {
    return PluginApiGuarded("QVNewFileAddToViewer", static_cast<char*>(nullptr), [&] { return AddToViewer(handle, error, true); });
}

char* QVNewFileAddToViewerEx(void* handle, char* error, int refresh) {
    return PluginApiGuarded("QVNewFileAddToViewerEx", static_cast<char*>(nullptr),
                            [&] { return AddToViewer(handle, error, refresh != 0); });
}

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

int QVCanDeleteImage(const char* pluginId, const char* imageId) {
    return PluginApiGuarded("QVCanDeleteImage", 0, [&] {
        CDcvImage* image = pluginId ? PluginApiFindImage(imageId) : nullptr;
        const std::optional<std::string> creator = image ? ImageCreator(image) : std::nullopt;
        return creator && *creator == pluginId ? 1 : 0;
    });
}
}
