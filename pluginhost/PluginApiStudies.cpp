// The plug-in API's windows, studies, groups and images. Every handle a
// plug-in gives back is looked up among the live objects of its kind before
// it is used: a group among the open document's groups, a window through
// the live plug-in containers; nothing a plug-in passes is dereferenced
// unchecked.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "app/shell/QVApp.h"
#include "dicom/DcvGroup.h"
#include "dicom/DcvImage.h"
#include "dicom/DcvStudy.h"
#include "documents/DicomDoc.h"
#include "documents/StudyListContainer.h"
#include "layout/GridCell.h"
#include "pluginhost/PluginContainer.h"
#include "pluginhost/PluginList.h"
#include "pluginhost/api/QVPluginApi.h"
#include "pluginhost/PluginApiGuard.h"
#include "pluginhost/PluginApiLookup.h"

namespace {

// Lets a plug-in walk from the open document to studies, groups and images, and open, activate or
// close its own windows. Studies and images are named by text IDs, groups by an opaque handle that
// is the group's address; each call resolves its argument afresh through FindStudy, FindImage or
// FindGroup, so no lookup result is kept between calls. An argument that finds nothing gives a
// neutral result such as 0 or null, the same one the guard is given. Texts leave as copies made by
// CopyText, which the plug-in owns.
template <class R, class F>
R Guarded(const char* name, R neutral, F&& call) {
    return PluginApiGuarded(name, neutral, std::forward<F>(call));
}

char* CopyText(const std::string& text) { return PluginApiCopyText(text); }

CDicomDoc* Document() { return PluginApiDocument(); }

// The open document once it has finished loading.
CDicomDoc* LoadedDocument() {
    // Only the study count and the study UIDs by number ask for a finished document. FindStudy and
    // FindGroup use Document() directly and do not check the loading state.
    CDicomDoc* document = Document();
    if (!document) return nullptr;
    const int state = document->State();
    return state == CDicomDoc::kLoadedInactive || state == CDicomDoc::kFinalized ? document : nullptr;
}

CDcvImage* FindImage(const char* imageId) { return PluginApiFindImage(imageId); }

// Compares the UID text exactly and returns the first match. A null UID ends the search before the
// document is asked for.
CDcvStudy* FindStudy(const char* studyUid) {
    CDicomDoc* document = studyUid ? Document() : nullptr;
    if (!document) return nullptr;
    for (CDcvStudy* study : document->Studies())
        if (study && study->studyInstanceUid == studyUid) return study;
    return nullptr;
}

// The group behind a plug-in's handle when it is one of the open document's.
CDcvGroup* FindGroup(void* handle) {
    // The handle is only compared with the addresses of listed groups, never read through, so a
    // stale or made-up value simply matches nothing. The cost is a walk over the groups of the
    // document's studies on each call.
    CDicomDoc* document = handle ? Document() : nullptr;
    if (!document) return nullptr;
    for (CDcvStudy* study : document->Studies())
        if (study)
            for (CDcvGroup* group : study->Groups())
                if (group && group == handle) return group;
    return nullptr;
}

// The cast gives null when the image has no group or its group is of another type, so callers must
// test the result. It also yields the CDcvGroup address, the form FindGroup compares a handle
// with.
CDcvGroup* GroupOf(const CDcvImage& image) { return dynamic_cast<CDcvGroup*>(image.GetGroup()); }

}  // namespace

// Gives code outside this unit the same handle check, since FindGroup itself is local to it.
CDcvGroup* PluginApiFindGroup(void* handle) { return FindGroup(handle); }

bool ViewerVersionAtLeast(const char* viewerVersion, unsigned a, unsigned b, unsigned c, unsigned d) {
    if (!viewerVersion) return false;
    // Four numbers; a version of three ("0.1.0") is read as its four-part
    // form with the build number 0.
    int parts[4] = {};
    char end = 0;
    const int read = std::sscanf(viewerVersion, "%d.%d.%d.%d%c", &parts[0], &parts[1], &parts[2], &parts[3], &end);
    if (read == 3) {
        int count = 0;
        for (const char* p = viewerVersion; *p; ++p) count += *p == '.';
        const char last = viewerVersion[0] ? viewerVersion[std::strlen(viewerVersion) - 1] : 0;
        // Three numbers read may also mean a broken fourth part, so the text must hold exactly two
        // dots and end in a digit. "0.1.0" passes; "0.1.0." has three dots and "0.1.0b" ends in a
        // letter, so both fail.
        if (count != 2 || last < '0' || last > '9') return false;
        parts[3] = 0;
    } else if (read != 4) {
        return false;
    }
    // An old form of asking: 7.2.(100 + n) stands for 7.3.n.
    if (a == 7 && b == 2 && c > 100) {
        b = 3;
        c -= 100;
    }
    const unsigned wanted[4] = {a, b, c, d};
    for (int i = 0; i < 4; ++i) {
        const unsigned have = static_cast<unsigned>(parts[i]);
        if (have != wanted[i]) return have > wanted[i];
    }
    return true;
}

extern "C" {

// The block is freed by the viewer's own C runtime; a plug-in linked with another runtime must not
// free it with its own. Null is allowed and does nothing.
void QVFree(void* block) { std::free(block); }

int QVMinimalViewerVersion(unsigned a, unsigned b, unsigned c, unsigned d) {
    return Guarded("QVMinimalViewerVersion", 0, [&] { return ViewerVersionAtLeast(kProgramVersion, a, b, c, d) ? 1 : 0; });
}

int QVGetBrightColor(int color) {
    const unsigned c = static_cast<unsigned>(color);
    const unsigned red = c & 0xFF, green = (c >> 8) & 0xFF, blue = (c >> 16) & 0xFF;
    // Red sits in the lowest byte and green counts double, so the sum runs from 0 to 1020. Pure
    // green gives 510 and returns white; pure red gives 255 and returns black. A grey of 0x60 in
    // each part gives exactly 384 and still returns white.
    return red + 2 * green + blue >= 384 ? 0xFFFFFF : 0;
}

void QVCreateWindowInActiveCell(const char* pluginId, int command) {
    Guarded("QVCreateWindowInActiveCell", 0, [&] {
        CPluginList* list = CPluginList::Current();
        // The hook may be unset and there may be no active cell; in either case nothing is created
        // and the plug-in gets no sign of it.
        CGridCell* cell = list && pluginId && list->activeGridCell ? list->activeGridCell() : nullptr;
        if (cell) CPluginContainer::CreateInCell(cell, pluginId, command);
        return 0;
    });
}

void QVSetGrid1x1AndCreate(const char* pluginId, int command) {
    Guarded("QVSetGrid1x1AndCreate", 0, [&] {
        CPluginList* list = CPluginList::Current();
        // Only a loaded plug-in's window is made: another ID leaves the grid.
        if (!list || !pluginId || !list->FindById(pluginId) || !list->oneCellGrid) return 0;
        if (CGridCell* cell = list->oneCellGrid()) CPluginContainer::CreateInCell(cell, pluginId, command);
        return 0;
    });
}

// The window is not touched here: SendTo passes the message on through the plug-in containers, and
// its answer is the result.
int QVActivateInGrid(HWND window) {
    return Guarded("QVActivateInGrid", 0, [&] { return static_cast<int>(CPluginContainer::SendTo(window, kContainerMsgActivate)); });
}

int QVDestroyPluginWindow(HWND window) {
    return Guarded("QVDestroyPluginWindow", 0, [&] { return static_cast<int>(CPluginContainer::SendTo(window, kContainerMsgClose)); });
}

HWND QVGetActivePluginWindow(const char* pluginId) {
    return Guarded("QVGetActivePluginWindow", HWND{nullptr}, [&]() -> HWND {
        CPluginContainer* active = pluginId ? CPluginContainer::Active() : nullptr;
        // The active container counts only while it sits in a grid cell and belongs to the asking
        // plug-in, so one plug-in is not given another's window.
        return active && active->GetGridCell() && active->PluginId() == pluginId ? active->PluginWindow() : nullptr;
    });
}

int QVGetStudyCount() {
    return Guarded("QVGetStudyCount", 0, [] {
        // While the document is still loading the count is 0, the same as with no document open.
        CDicomDoc* document = LoadedDocument();
        return document ? document->StudyCount() : 0;
    });
}

char* QVGetStudyUID(int n) {
    return Guarded("QVGetStudyUID", static_cast<char*>(nullptr), [&]() -> char* {
        CDicomDoc* document = LoadedDocument();
        if (!document) return nullptr;
        // From 65536 on (or negative) the number names an entry of one kind
        // of the study list: the current study (c), the priors (p) or the
        // studies of later groups, as layouts address them.
        int entry = 0;
        // Kind 0 means entry is a plain index, which is checked against StudyCount() before
        // GetStudyAt is called. Another kind is searched for in the study list, with entry as the
        // position within that kind.
        const int kind = PluginStudyListKind(n, entry);
        CDcvStudy* study = kind != 0 ? document->StudyList().FindNthOfKind(kind, nullptr, entry)
                           : entry < document->StudyCount() ? document->GetStudyAt(entry)
                                                            : nullptr;
        return study ? CopyText(study->studyInstanceUid) : nullptr;
    });
}

int QVGetGroupCount(const char* studyUid) {
    return Guarded("QVGetGroupCount", 0, [&] {
        CDcvStudy* study = FindStudy(studyUid);
        int count = 0;
        if (study)
            for (CDcvGroup* group : study->Groups())
                if (group && !group->IsVirtual()) ++count;
        return count;
    });
}

void* QVGetGroup(const char* studyUid, int n) {
    return Guarded("QVGetGroup", static_cast<void*>(nullptr), [&]() -> void* {
        CDcvStudy* study = FindStudy(studyUid);
        if (!study || n < 0) return nullptr;
        const std::vector<CDcvGroup*> groups = study->Groups();
        // The bound is tested on the same local list that is indexed. The pointer returned is the
        // handle FindGroup later looks for, so it stops working once the group is no longer
        // listed.
        return static_cast<size_t>(n) < groups.size() ? groups[static_cast<size_t>(n)] : nullptr;
    });
}

int QVGetImageCount(void* group) {
    return Guarded("QVGetImageCount", 0, [&] {
        CDcvGroup* found = FindGroup(group);
        return found ? static_cast<int>(found->GetImageCount()) : 0;
    });
}

char* QVGetGroupImageID(void* group, int n) {
    return Guarded("QVGetGroupImageID", static_cast<char*>(nullptr), [&]() -> char* {
        CDcvGroup* found = FindGroup(group);
        // The index is zero-based: a group of 10 images accepts 0 to 9. The group is found first,
        // since the count can only come from a live one.
        if (!found || n < 0 || n >= static_cast<int>(found->GetImageCount())) return nullptr;
        CDcvImage* image = found->GetImage(n);
        return image ? CopyText(image->GetImageId()) : nullptr;
    });
}

void* QVGetGroupOfImage(const char* imageId) {
    return Guarded("QVGetGroupOfImage", static_cast<void*>(nullptr), [&]() -> void* {
        CDcvImage* image = FindImage(imageId);
        return image ? GroupOf(*image) : nullptr;
    });
}

char* QVGetSeriesUID(const char* imageId) {
    return Guarded("QVGetSeriesUID", static_cast<char*>(nullptr), [&]() -> char* {
        CDcvImage* image = FindImage(imageId);
        CDcvGroup* group = image ? GroupOf(*image) : nullptr;
        return group ? CopyText(group->seriesInstanceUid) : nullptr;
    });
}

char* QVImageGetStudyUID(const char* imageId) {
    return Guarded("QVImageGetStudyUID", static_cast<char*>(nullptr), [&]() -> char* {
        CDcvImage* image = FindImage(imageId);
        CDcvGroup* group = image ? GroupOf(*image) : nullptr;
        return group && group->study ? CopyText(group->study->studyInstanceUid) : nullptr;
    });
}

char* QVImageSOPInstanceUID(const char* imageId) {
    return Guarded("QVImageSOPInstanceUID", static_cast<char*>(nullptr), [&]() -> char* {
        CDcvImage* image = FindImage(imageId);
        return image ? CopyText(image->GetSopInstanceUid()) : nullptr;
    });
}

int QVImageGetColumns(const char* imageId) {
    return Guarded("QVImageGetColumns", 0, [&] {
        CDcvImage* image = FindImage(imageId);
        return image ? image->GetColumns() : 0;
    });
}

int QVImageGetRows(const char* imageId) {
    return Guarded("QVImageGetRows", 0, [&] {
        CDcvImage* image = FindImage(imageId);
        return image ? image->GetRows() : 0;
    });
}

// The return value tells success from failure, because 0 is also a possible minimum. On failure,
// an unknown image or a null out, nothing is written. The maximum, intercept and slope getters
// keep the same rule.
int QVImageGetQVMin(const char* imageId, int32_t* out) {
    return Guarded("QVImageGetQVMin", 0, [&] {
        CDcvImage* image = out ? FindImage(imageId) : nullptr;
        if (!image) return 0;
        *out = image->GetMinimum();
        return 1;
    });
}

int QVImageGetQVMax(const char* imageId, int32_t* out) {
    return Guarded("QVImageGetQVMax", 0, [&] {
        CDcvImage* image = out ? FindImage(imageId) : nullptr;
        if (!image) return 0;
        *out = image->GetMaximum();
        return 1;
    });
}

int QVImageGetQVRescaleIntercept(const char* imageId, double* out) {
    return Guarded("QVImageGetQVRescaleIntercept", 0, [&] {
        CDcvImage* image = out ? FindImage(imageId) : nullptr;
        if (!image) return 0;
        *out = image->GetRescaleIntercept();
        return 1;
    });
}
int QVImageGetRescaleIntercept(const char* imageId, double* out) { return QVImageGetQVRescaleIntercept(imageId, out); }

int QVImageGetQVRescaleSlope(const char* imageId, double* out) {
    return Guarded("QVImageGetQVRescaleSlope", 0, [&] {
        CDcvImage* image = out ? FindImage(imageId) : nullptr;
        if (!image) return 0;
        *out = image->GetRescaleSlope();
        return 1;
    });
}
int QVImageGetRescaleSlope(const char* imageId, double* out) { return QVImageGetQVRescaleSlope(imageId, out); }

int QVImageGetInputBits(const char* imageId) {
    return Guarded("QVImageGetInputBits", 0, [&] {
        CDcvImage* image = FindImage(imageId);
        if (!image) return 0;
        // Halvings of |largest - smallest| until it reaches 0, in 64 bits
        // so that no pair of stored values overflows.
        int64_t range = int64_t{image->GetMaximum()} - int64_t{image->GetMinimum()};
        if (range < 0) range = -range;
        int bits = 0;
        // The loop counts the binary digits of the range: 0 to 4095 gives 12, 0 to 4096 gives 13,
        // and -1024 to 3071 also gives 12, as only the distance counts. An image with a single
        // value gives 0.
        for (; range > 0; range >>= 1) ++bits;
        return bits;
    });
}

double QVGetDownloadRate(const char* imageId) {
    return Guarded("QVGetDownloadRate", 0.0, [&] {
        CDcvImage* image = FindImage(imageId);
        if (!image) return 0.0;
        const int percent = image->GetDownloadProgress();
        // Percent becomes a fraction held between 0 and 1: 37 gives 0.37, values above 100 give
        // 1.0 and negative ones 0.0. An unknown image also reads as 0.0.
        return percent >= 100 ? 1.0 : percent > 0 ? percent / 100.0 : 0.0;
    });
}

int QVIsNonDiagnostic(const char* imageId) {
    return Guarded("QVIsNonDiagnostic", 0, [&] {
        CDcvImage* image = FindImage(imageId);
        return image ? image->IsNonDiagnostic() : 0;
    });
}

double QVConvertPixelToModalityDouble(const char* imageId, unsigned index) {
    return Guarded("QVConvertPixelToModalityDouble", 0.0, [&] {
        CDcvImage* image = FindImage(imageId);
        // An unknown image gives 0.0, which is also a possible modality value, so a caller that
        // must tell them apart has to check the image ID another way.
        return image ? image->ToModalityValue(static_cast<double>(index)) : 0.0;
    });
}

float QVConvertPixelToModality(const char* imageId, unsigned index) {
    // The lookup and guard are those of the double form; only the result is narrowed. A float
    // holds about seven significant digits, so large or finely scaled values are rounded.
    return static_cast<float>(QVConvertPixelToModalityDouble(imageId, index));
}
}
