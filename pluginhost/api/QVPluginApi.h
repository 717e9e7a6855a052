#pragma once
// What a plug-in library builds against: the entry points the viewer looks
// up by name in it, the messages the viewer sends to its windows with their
// records, and the functions the viewer exports to it. A plug-in compiles
// with hidden visibility and exports only its QVPlugin… entry points, so
// that none of its names replaces one of the viewer's. The render record is
// the renderer's own (imaging/RenderImageData.h), never a copy.

//
// The header compiles as C as well as C++: every function has C linkage but
// the two whose decorated names plug-ins bind (at the end, C++ only), every
// record and argument is of C types, and a C plug-in creates its windows
// through the QVWindow… functions below. Seen from C, the records carry no
// initial values (the caller fills the size field), MSG and LOGFONT are
// opaque, and the atomic words are C11 atomics of the same size.

#ifdef __cplusplus
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "imaging/RenderImageData.h"
#include "platform/MenuHandles.h"
#include "platform/Window.h"

typedef std::atomic<int32_t> QVAtomicInt32;
typedef std::atomic<bool> QVAtomicBool;
#define QV_INIT(...) = __VA_ARGS__
#define QV_STATIC_ASSERT(condition, text) static_assert(condition, text)
#else
#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

// The window layer's handles and message types, as it defines them.
typedef struct HWND__* HWND;
typedef struct HMENU__* HMENU;
typedef struct HDC__* HDC;
typedef uint32_t UINT;
typedef uintptr_t WPARAM;
typedef intptr_t LPARAM;
typedef intptr_t LRESULT;
typedef struct MSG MSG;
typedef struct LOGFONT LOGFONT;
typedef struct CLightCharacteristic CLightCharacteristic;
typedef _Atomic int32_t QVAtomicInt32;
typedef _Atomic bool QVAtomicBool;
#define QV_INIT(...)
#define QV_STATIC_ASSERT(condition, text) _Static_assert(condition, text)
#endif

QV_STATIC_ASSERT(sizeof(QVAtomicInt32) == sizeof(int32_t), "an atomic word is an int32");

#define QV_API __attribute__((visibility("default")))

#ifdef __cplusplus
extern "C" {
#endif

// Messages from the viewer to a plug-in's windows, all sent (never posted),
// so that the records they point at live only during the call.
enum {
    kPluginMsgCommand = 0x8000,      // wParam SPluginCommandRequest*, lParam SPluginCommandTarget*
    kPluginMsgToolState = 0x8001,    // tool state request
    kPluginMsgNotify = 0x8002,       // wParam the code, lParam its record
    kPluginMsgHandOver = 0x8003,     // image panel hand-over query (lParam 1) and hand-over
    kPluginMsgState = 0x8004,        // state text request
    kPluginMsgDoubleClick = 0x8005,  // linked image double-clicked
    kPluginMsgCollab = 0x8006,       // collaboration data
    kPluginMsgBusy = 0x8007,         // 1: the document or study must not close yet
    kPluginMsgIdle = 0x8008,         // idle tick for plug-ins without an idle entry point
    kPluginMsgStateEx = 0x8009,      // extended state text request
    kContainerMsgActivate = 0xA001,  // a container panel becomes the active cell
    kContainerMsgClose = 0xA002,     // a container panel closes
};

// The command or update request of kPluginMsgCommand. `code` is -1 for an
// update request; the plug-in answers through `reply`.
typedef struct SPluginCommandRequest {
    int32_t command QV_INIT(0);  // the plug-in's own command number
    int32_t code QV_INIT(0);
    int32_t reply QV_INIT(0);
} SPluginCommandRequest;
enum {
    kPluginReplyHandled = 1,        // the plug-in set the command's state itself
    kPluginReplyEnabled = 2,
    kPluginReplyChecked = 4,
    kPluginReplyIndeterminate = 8,
};
typedef struct SPluginCommandTarget {
    void* commandUI QV_INIT(nullptr);  // for QVEnableCmdUI; valid only during the call
    void* handlerInfo QV_INIT(nullptr);
} SPluginCommandTarget;

// The notification record of kPluginMsgNotify codes 60 (orientation labels)
// and 70 (scout overlay).
typedef struct SPluginSwitchRecord {
    int32_t size QV_INIT(sizeof(SPluginSwitchRecord));
    int32_t value QV_INIT(0);
} SPluginSwitchRecord;
enum { kPluginNotifyOrientationLabels = 60 };
// Code 70, the same record: the scout overlay switch.
enum { kPluginNotifyScoutOverlay = 70 };

// Code 90 of kPluginMsgNotify to the active plug-in cell: a tile layout
// chosen while no image panel is active.
typedef struct SPluginTileLayout {
    int32_t rows QV_INIT(1);
    int32_t columns QV_INIT(1);
} SPluginTileLayout;
enum { kPluginNotifyTileLayout = 90 };
// Code 100 to every plug-in cell: the 3D cursor's point (patient space) on
// an image; the image ID lives during the call only.
typedef struct SPluginPointRecord {
    int32_t size QV_INIT(sizeof(SPluginPointRecord));
    const char* imageId QV_INIT(nullptr);
    double x QV_INIT(0), y QV_INIT(0), z QV_INIT(0);
} SPluginPointRecord;
QV_STATIC_ASSERT(sizeof(SPluginPointRecord) == 40, "the point record plug-ins read is 40 bytes");
enum { kPluginNotifyPoint = 100 };

// The window/level records (a reader takes one only when its size field is
// at least the record's size). The series values are the light range of the
// image's series: its widest window, smallest and largest modality value.
typedef struct SPluginWindowLevel {
    int32_t size QV_INIT(sizeof(SPluginWindowLevel));
    int32_t reserved QV_INIT(0);
    int32_t width QV_INIT(0);
    int32_t level QV_INIT(0);
    int32_t inverted QV_INIT(0);
    char presetName[1024] QV_INIT({});
    int32_t seriesWidest QV_INIT(0);
    int32_t seriesSmallest QV_INIT(0);
    int32_t seriesLargest QV_INIT(0);
} SPluginWindowLevel;
QV_STATIC_ASSERT(sizeof(SPluginWindowLevel) == 1056, "the integer window/level record is 1056 bytes");
typedef struct SPluginWindowLevelDouble {
    int32_t size QV_INIT(sizeof(SPluginWindowLevelDouble));
    int32_t reserved QV_INIT(0);
    double width QV_INIT(0);
    double level QV_INIT(0);
    int32_t inverted QV_INIT(0);
    char presetName[1024] QV_INIT({});
    double seriesWidest QV_INIT(0);
    double seriesSmallest QV_INIT(0);
    double seriesLargest QV_INIT(0);
    double seriesStep QV_INIT(1.0);  // the series' level step factor
} SPluginWindowLevelDouble;
QV_STATIC_ASSERT(sizeof(SPluginWindowLevelDouble) == 1088, "the double window/level record is 1088 bytes");
QV_STATIC_ASSERT(offsetof(SPluginWindowLevelDouble, seriesWidest) == 1056, "the series values start at 1056");
// Tool kinds (kPluginMsgToolState's wParam, and the codes of the tool states
// kPluginMsgNotify carries to apply): 1 the integer window/level record, 10
// the double one. A preset chosen in the viewer's controls while a plug-in
// cell is active reaches that cell as kind 10.
enum { kPluginToolWindowLevel = 1, kPluginToolWindowLevelDouble = 10 };
// The zoom record: the view's two zoom values at bytes 16 and 24.
typedef struct SPluginZoom {
    int32_t size QV_INIT(sizeof(SPluginZoom));
    uint8_t kept[12] QV_INIT({});
    double zoomX QV_INIT(0), zoomY QV_INIT(0);
    uint8_t cleared[32] QV_INIT({});
} SPluginZoom;
QV_STATIC_ASSERT(sizeof(SPluginZoom) == 64, "the zoom record is 64 bytes");

// The entry points, as the viewer calls them.
typedef const char* (*QVPluginGetHumanNameFn)(void);
typedef const char* (*QVPluginGetUniquePluginIDFn)(void);
typedef void (*QVPluginInitializeFn)(void);
typedef void (*QVPluginDeleteFn)(void);
typedef HWND (*QVPluginGetGlobalMessageWindowFn)(void);
typedef HWND (*QVPluginCreatePluginWindowFn)(int command, HWND parent);
typedef HWND (*QVPluginCreatePluginWindowStateFn)(const char* state, HWND parent);
typedef HWND (*QVPluginCreatePluginWindowStateExFn)(const char* state, const char* extendedState, HWND parent);
typedef void (*QVPluginFreeFn)(void* block);
typedef int (*QVPluginMFCPreTranslateMessageFn)(MSG* message);
typedef int (*QVPluginMFCOnIdleFn)(long count);
typedef int (*QVPluginMFCDialogModalFn)(void* dialog);
typedef int (*QVPluginMFCCancelDialogModalFn)(void* dialog);
typedef int (*QVPluginNewViewSessionFn)(const char* viewSessionId);
typedef int (*QVPluginCloseViewSessionFn)(const char* viewSessionId);
typedef void (*QVPluginImageNotificationFn)(const char* imageId);
typedef int (*QVPluginHasImageGroupFn)(const char* imageId);
typedef const char* (*QVPluginWLPresetsFromImageFn)(void);
// Whether the plug-in's window, holding the focus, takes the key (a virtual
// key code with the modifiers held) before the viewer's shortcuts.
typedef int (*QVPluginHasAcceleratorKeyFn)(unsigned key, int ctrl, int alt, int shift);
typedef void* (*QVPluginGetIconFn)(void);
typedef const char* (*QVGetLinkedImageCreatorFn)(void);

// What the viewer exports to plug-ins.
// Adds one menu entry: `path` names it through its submenus, separated by
// backslashes (first the top-level menu, last the entry).
QV_API void QVAddMenu(const char* pluginId, int kind, const char* path, int command, int separator);
// Adds the items of a popup the plug-in built (platform/MenuHandles.h)
// under `path`, each as QVAddMenu adds one: an item that opens a submenu
// adds that submenu's items under "path\text", any other item goes to
// "path\text" with its command id, a separator as a separator. 1 when the
// popup was added; 0 (nothing added) without a plug-in list, for a null or
// unknown plug-in ID, a null path, a null or destroyed menu or submenu, or
// menus nested deeper than 32.
QV_API int QVAddSubMenuFromHandle(const char* pluginId, int kind, const char* path, HMENU menu);
// Makes `closeCommand` the plug-in's command for "Delete postprocessing
// window" when the plug-in added `command`; the bitmap is not kept.
QV_API void QVAddButtonToPluginToolbar(const char* pluginId, int command, int closeCommand, void* bitmap);
// Enables (enable > 0) or disables the command-UI object of an update request.
QV_API void QVEnableCmdUI(void* commandUI, int enable);
// No message is translated: always 0.
QV_API int QVTranslateMessage(const void* message);
// A place needs no release.
QV_API void QVReleasePlace(void* place);
// The zoom of an image panel is not changed here.
QV_API void QVImagePanelSetZoomFactor(void* panel, double zoom);
// The frame of every function below: a null or unknown argument, or no open
// document, gives 0, false or null and leaves out-values untouched; texts
// the viewer returns are the plug-in's, released with QVFree; handles
// (groups, windows, panels) are looked up among the live objects of their
// kind, so a stale or made-up one finds nothing. No exception leaves them.
// Session and colours.
QV_API void QVFree(void* block);
// True when the viewer's version (four numbers, "%d.%d.%d.%d"; three are
// read with a last 0) is at least a.b.c.d; a request for 7.2.c with c over
// 100 asks for 7.3.(c - 100).
QV_API int QVMinimalViewerVersion(unsigned a, unsigned b, unsigned c, unsigned d);
QV_API int QVGetBrightColor(int color);
// A copy of the signed-in user's name (empty when nobody is signed in).
QV_API char* QVGetCurrentUser(void);
// "scheme://host", with ":port" unless http on 80 or https on 443; null
// without a server.
QV_API char* QVGetCurrentServer(void);
QV_API int QVGetAppMode(void);
// Configurable colour 1 (the image panel background) of the Default entry.
QV_API int QVGetImagePanelBackground(void);
QV_API int QVGetPanelBackgroundColor(void);
// Colour `index` (0-62) of a modality (0-54; negative or beyond: Default),
// the Default entry's where the modality has none of its own.
QV_API int QVGetConfigurableColor(int index, int modality);
// The shadow drawn under a colour's lines and texts: white under a dark
// colour (max(R, 2 G, B) below 128), else black.
QV_API uint32_t QVGetShadowColor(uint32_t color);
// The overlay font at `size` points (kinds 0 and 1 bold, 2 normal at 0.8
// of the size, 3 normal) into a platform font record, its height in screen
// pixels as a negative character height; false for another kind.
QV_API int QVGetLogFont(LOGFONT* font, int kind, float ignored, double size);
// No 8-bit output palette exists: always null.
QV_API void* QVGetDIBPalette(void* ignored, int second);
// The 256 entries of the application's grey display palette, or null.
QV_API const void* QVGetLogPalette(void);
// The monitor of the main frame that holds the window's container (0: none).
QV_API int QVGetMonitorIndex(HWND window);
// Monitors carry no grey-scale marks here: false (also outside the list).
QV_API int QVIsGreyscaleMonitor(int monitor);
// The toolbar unit of the window's monitor over 32 (1.0 for none).
QV_API float QVGetUIScale(HWND window);

// Plug-in windows in grid cells (the window is one the plug-in created in a
// container; a handle of no container does nothing and answers 0).
QV_API void QVCreateWindowInActiveCell(const char* pluginId, int command);
// The same in a place (a grid cell) that is one of the grid's.
QV_API void QVCreateWindowInPlace(const char* pluginId, void* place, int command);
// The cell of the container that holds the window (two names, one body).
QV_API void* QVGetPlaceOfWindow(HWND window);
QV_API void* QVGetPalceOfWindow(HWND window);
// The active page becomes one empty cell, which shows the window the plug-in
// makes for the command (nothing for an ID no loaded plug-in has).
QV_API void QVSetGrid1x1AndCreate(const char* pluginId, int command);
QV_API int QVActivateInGrid(HWND window);
QV_API int QVDestroyPluginWindow(HWND window);
QV_API HWND QVGetActivePluginWindow(const char* pluginId);

// Windows of a plug-in written in C (C++ plug-ins may call the window layer
// itself, platform/Window.h): a class is a name and its window function
// (registering a name again keeps the first function: 0); a window is a
// child of `parent` at the rectangle, shown when `visible` is non-zero, or
// a message-only window for a null parent; null when the class is unknown
// or the window function refuses its creation. A plug-in unregisters its
// classes in its QVPluginDelete (their functions go with the library;
// false for a name not registered). QVWindowDefault is the
// default handling of a message; QVWindowClientSize writes the width and
// height of the window's client area (false for no window).
typedef LRESULT (*QVWindowProcFn)(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
QV_API int QVWindowRegisterClass(const char* className, QVWindowProcFn procedure);
QV_API int QVWindowUnregisterClass(const char* className);
QV_API HWND QVWindowCreate(const char* className, HWND parent, int x, int y, int width, int height, int visible);
QV_API LRESULT QVWindowDefault(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
QV_API int QVWindowDestroy(HWND window);
QV_API int QVWindowClientSize(HWND window, int* width, int* height);

// Studies, groups and images of the open document (image IDs: the
// object's key, "_" and the frame number from 1).
QV_API int QVGetStudyCount(void);
QV_API char* QVGetStudyUID(int n);
QV_API int QVGetGroupCount(const char* studyUid);
QV_API void* QVGetGroup(const char* studyUid, int n);
QV_API int QVGetImageCount(void* group);
QV_API char* QVGetGroupImageID(void* group, int n);
QV_API void* QVGetGroupOfImage(const char* imageId);
QV_API char* QVGetSeriesUID(const char* imageId);
QV_API char* QVImageGetStudyUID(const char* imageId);
QV_API char* QVImageSOPInstanceUID(const char* imageId);
QV_API int QVImageGetColumns(const char* imageId);
QV_API int QVImageGetRows(const char* imageId);
QV_API int QVImageGetQVMin(const char* imageId, int32_t* out);
QV_API int QVImageGetQVMax(const char* imageId, int32_t* out);
QV_API int QVImageGetQVRescaleIntercept(const char* imageId, double* out);
QV_API int QVImageGetRescaleIntercept(const char* imageId, double* out);
QV_API int QVImageGetQVRescaleSlope(const char* imageId, double* out);
QV_API int QVImageGetRescaleSlope(const char* imageId, double* out);
QV_API int QVImageGetInputBits(const char* imageId);
QV_API double QVGetDownloadRate(const char* imageId);
QV_API int QVIsNonDiagnostic(const char* imageId);
// Stored value index to modality value (no modality table: index x step x
// slope, plus smallest x slope + intercept).
QV_API double QVConvertPixelToModalityDouble(const char* imageId, unsigned index);
QV_API float QVConvertPixelToModality(const char* imageId, unsigned index);
// Modality value to index (the modality table's inverse when there is one).
QV_API int QVConvertModalityToPixelDouble(const char* imageId, double value);
QV_API int QVConvertModalityToPixel(const char* imageId, float value);

// Display tables of an image (window width and level in modality values,
// a non-zero invert flag inverts): 2^max(8, inputBits) bytes over the index
// range (stored value minus smallest), or over stored values (ModTab); the
// modality table: the image's modality values as output, 8-bit entries up
// to 8 input bits, else 65536 16-bit ones. Input bits outside 0-16: null.
// Each block holds at least 65536 entries (past the range, its last entry
// again), so that the renderer can take it for 16-bit samples.
QV_API uint8_t* QVCreateConvertQVTab8Double(double width, double level, int invert, const char* imageId, int inputBits);
QV_API uint8_t* QVCreateConvertab8Double(double width, double level, int invert, const char* imageId, int inputBits);
QV_API uint8_t* QVCreateConvertQVTab8(int width, int level, int invert, const char* imageId, int inputBits);
QV_API uint8_t* QVCreateConvertab8(int width, int level, int invert, const char* imageId, int inputBits);
QV_API uint8_t* QVCreateConvertModTab8Double(double width, double level, int invert, const char* imageId, int inputBits);
QV_API uint8_t* QVCreateConvertModTab8(int width, int level, int invert, const char* imageId, int inputBits);
QV_API void* QVCreateModalityConvertab(const char* imageId);

// DICOM elements. A container is a handle of the image's data set, meta
// header, an item or a sequence; it reads nothing once its image has left
// the open document. By tag: the container's own elements first, then its
// sequences depth first; by position k: its children (negative k the first).
QV_API void* QVGetDicomMetaInfo(const char* imageId);
QV_API void* QVGetDicomDataSet(const char* imageId);
// The per-frame item of the image's frame, else the shared functional
// groups sequence, else the data set: where (group, element) is read.
QV_API void* QVGetDicomDataSetOfKey(const char* imageId, int group, int element);
QV_API int QVGetDicomSint16(void* container, int group, int element, int index, int16_t* out);
QV_API int QVGetDicomUint16(void* container, int group, int element, int index, uint16_t* out);
QV_API int QVGetDicomSint32(void* container, int group, int element, int index, int32_t* out);
QV_API int QVGetDicomUint32(void* container, int group, int element, int index, uint32_t* out);
QV_API int QVGetDicomFloat32(void* container, int group, int element, int index, float* out);
QV_API int QVGetDicomFloat64(void* container, int group, int element, int index, double* out);
QV_API int QVGetDicomSint16Index(void* container, int k, int index, int16_t* out);
QV_API int QVGetDicomUint16Index(void* container, int k, int index, uint16_t* out);
QV_API int QVGetDicomSint32Index(void* container, int k, int index, int32_t* out);
QV_API int QVGetDicomUint32Index(void* container, int k, int index, uint32_t* out);
QV_API int QVGetDicomFloat32Index(void* container, int k, int index, float* out);
QV_API int QVGetDicomFloat64Index(void* container, int k, int index, double* out);
QV_API char* QVGetDicomStringArray(void* container, int group, int element);
QV_API char* QVGetDicomStringArrayPrivate(void* container, int group, int element, const char* privateCreator);
QV_API char* QVGetDicomStringArrayIndex(void* container, int k);
QV_API uint8_t* QVGetDicomUint8Array(void* container, int group, int element);
QV_API uint8_t* QVGetUint8Array(void* container, int group, int element);
QV_API uint8_t* QVGetDicomUint8ArrayIndex(void* container, int k);
QV_API uint8_t* QVGetUint8ArrayIndex(void* container, int k);
QV_API char* QVDicomToString(void* container, int group, int element);
QV_API char* QVDicomToStringIndex(void* container, int k);
QV_API void* QVGetDicomSequence(void* container, int group, int element);
QV_API void* QVGetSequence(void* container, int group, int element);
QV_API void* QVGetDicomSequenceIndex(void* container, int k);
QV_API void* QVGetSequenceIndex(void* container, int k);
QV_API int QVGetDicomElementCount(void* container);
QV_API int QVGetDicomTagKey(void* container, int k, int* group, int* element);

// Download, quality and geometry of an image: rates from 0 to 1; the type 2
// colour, 1 16-bit grey, 0 8-bit grey (or no pixels yet); the getters with
// out-values answer true when they wrote them.
QV_API void QVPrioritizeImage(const char* imageId);
QV_API double QVGetCompletionRate(const char* imageId);
// 1 over the image's compression ratio (original size over received size
// of its transfer); 0 while the ratio is unknown or not above 0.
QV_API double QVGetCompressionRate(const char* imageId);
QV_API int QVIsLossless(const char* imageId);
QV_API int QVImageGetType(const char* imageId);
QV_API int QVImageGetQVPosition(const char* imageId, double* x, double* y, double* z);
QV_API int QVImageGetPosition(const char* imageId, double* x, double* y, double* z);
QV_API int QVImageGetQVOrientation(const char* imageId, double* cosines);
QV_API int QVImageGetOrientation(const char* imageId, double* cosines);
QV_API int QVImageGetQVPixelSpacing(const char* imageId, double* alongX, double* alongY);
QV_API int QVImageGetPixelSpacing(const char* imageId, double* alongX, double* alongY);
// Decimal places for the modality values of the image's series.
QV_API int QVImageGetLightPrecision(const char* imageId);
// "cm" or "mm", as lengths are shown.
QV_API char* QVGetMeasurementUnit(void);
// The image's pixels as the cache keeps them, rows top first (1 byte a
// value for 8-bit grey, 2 for 16-bit, colour as the cache keeps it): each
// grey value is the stored value minus the image's smallest stored value
// (QVImageGetQVMin), so never negative; add that smallest value back before
// the rescale slope and intercept. Valid until the matching
// QVReleaseImageData; null while its pixels are not there (and then no
// release is due).
QV_API void* QVLockImageData(const char* imageId);
QV_API void QVReleaseImageData(const char* imageId);

// Image panels and their views (a view is one tile of a panel). Handles are
// looked up among the live panels and their views.
QV_API void* QVGetActiveImagePanel(void);
QV_API int QVGetViewCount(void* panel);
QV_API void* QVGetView(void* panel, int n);
QV_API void* QVGetImagePanelOfView(void* view);
QV_API void* QVGetPlaceOfImagePanel(void* panel);
// The index of the view that holds the panel's active tile (0 for none).
QV_API int QVGetActiveView(void* panel);
// The panel's stack moves to image n (held to the stack by the panel).
QV_API void QVSetActiveView(void* panel, int n, int flag);
QV_API char* QVGetImageID(void* view);
QV_API int QVGetOrientation(void* view);
QV_API void QVGetZoomFactor(void* view, SPluginZoom* record);
// The view's window, level, inversion and preset name and its series'
// values; the defaults: the image's "Initial" preset.
QV_API void QVGetWindowLevel(void* view, SPluginWindowLevel* record);
QV_API void QVGetDefaultWindowLevel(const char* imageId, SPluginWindowLevel* record);
QV_API void QVGetWindowLevelDouble(void* view, SPluginWindowLevelDouble* record);
QV_API void QVGetDefaultWindowLevelDouble(const char* imageId, SPluginWindowLevelDouble* record);
// Window and level on every view of the panel, as its own command sets them.
QV_API void QVImagePanelSetWindowLevel(void* panel, int width, int level);
QV_API void QVImagePanelSetWindowLevelDouble(void* panel, double width, double level);
// The frames' toolbars are shown again (not while the viewer starts or ends).
QV_API void QVRefreshToolbars(void);
// Full screen of the active panel once the window's cell is active (its
// image panel, else the plug-in cell): whether it is, and on (> 0) or off;
// the answer is the state afterwards. A window of no container: 0.
QV_API int QVIsFullScreenPluginWindow(HWND window);
QV_API int QVSetFullScreenPluginWindow(HWND window, int on);
// Places (grid cells the grid holds now) and what they show. The series
// group goes into the cell as a thumbnail drop puts it there, and the panel
// it makes becomes the active one; an unknown cell or group changes nothing.
QV_API void QVPutGroupToPlace(void* place, void* group);
// The cell's image panel; null for a cell showing anything else.
QV_API void* QVGetImagePanelOfPlace(void* place);
// The image ID (QVFree) of the image the active image panel shows first;
// null without an active panel, a window or an image.
QV_API char* QVGetActiveImage(void);
// Hides a plug-in window: the one a plug-in cell shows, or a child of it;
// always 0.
QV_API int QVHidePanel(HWND window);
// The viewer's message box (text, caption, MB_ style bits): the button
// pressed; 0 when it cannot be shown.
QV_API int QVMessageBox(const char* text, const char* caption, unsigned style);
// Runs the plug-in's dialog modally through its QVPluginMFCDialogModal,
// among the viewer's open dialogs: the dialog's result; -1 for a plug-in
// not loaded, one without that entry point, or a null dialog.
QV_API int QVDoModal(void* dialog, const char* pluginId);
// The patient orientation letters of an image's row and column directions
// around a rectangle of width x height centred on (x, y), clipped to
// (0, 0)-(width, height), while orientation information is shown.
QV_API void QVDrawOrientation(const double* rowDirection, const double* columnDirection, HDC dc, int x, int y,
                              int width, int height);
// The 3D cursor at a patient-space point of the image's frame, in every
// cell (image panels show it, plug-in cells hear code 100): only while the
// viewer hands a point out, or in mode 5 while a view holds the cursor drag.
QV_API void QVSetMagicX(const char* imageId, double x, double y, double z);
// The 3D cursor leaves the cells of the current page.
QV_API void QVClearMagicX(void);

// Collaboration (the window is a plug-in's window in a cell). Whether this
// viewer may act: true outside a shared session or while it has control;
// when another viewer has it the user is asked to take it over.
QV_API int QVHasCollaborationControl(void);
// The cell's tool state (a record whose first int32 is its size): with
// `local` first to the plug-in's own window (kPluginMsgNotify with the
// code), then to the session's peers.
QV_API void QVSendToolStateToCollaborationPeers(HWND window, int code, void* record, int local);
// Within a session: a record of the kind (0: 20 bytes, 1: SPluginWindowLevel,
// 2: 64 bytes, 10: SPluginWindowLevelDouble), zero but its size, filled by the
// plug-in's window (kPluginMsgToolState) and sent to the peers. Always 0.
QV_API int QVUpdateTool(HWND window, int kind);
// Bytes for the peers' plug-in window (kPluginMsgCollab); with `local` to
// the plug-in's own window first. Nothing for null data or length <= 0.
QV_API void QVSendDataToCollaborationPeers(HWND window, const void* data, int length, int local);

// New DICOM files: a secondary capture of the image's study (pixel kind 0
// 8-bit grey, 1 16-bit grey, 2 RGB; null pixels give black ones), edited
// while open, then added to its study; a handle that was destroyed or added
// edits nothing. The creator is the plug-in (an ID of a loaded one, or empty
// for the viewer's own).
QV_API void* QVCreateNewDicomFile(const char* pluginId, const char* imageId, const void* pixels, int kind, int columns,
                                  int rows, const char* sopUid);
QV_API void* QVCreateNewFile(const char* pluginId, const char* imageId, const void* pixels, int kind, int columns, int rows);
// The UID buffers the viewer writes into hold this many bytes at least.
enum { kPluginUidBufferSize = 65 };
// A new grayscale presentation state of an image of the open document
// (empty ID: its first image), written as the viewer writes its own: it
// refers to the image of `sopInstanceUid` in that image's study (empty:
// the image itself; a series or class UID given must be that image's), has
// the content label (upper case, 16 characters at most) and the private
// text as the viewer's private text. `instanceUid` (in and out, at least
// kPluginUidBufferSize bytes): the UID to use, or empty; one that names an
// image of the study is not used; the UID made is written back. Edited and
// added like the other new files (its add gives an empty image ID: a
// state is not an image). Null without a document or such an image.
QV_API void* QVCreateNewPresentationStateFile(const char* pluginId, const char* imageId, char* instanceUid,
                                              const char* seriesUid, const char* sopClassUid, const char* sopInstanceUid,
                                              const char* contentLabel, const char* privateText);
QV_API void QVDestroyNewFile(void* file);
// The series identity: the UID (null: a new one), the number (0: the
// study's next), the series date and time of now.
QV_API void QVNewFileNewSeriesUID(void* file, const char* seriesUid, unsigned long number);
QV_API void QVNewFileSetDatasetUint8(void* file, int group, int element, const uint8_t* values, int count);
QV_API void QVNewFileSetDatasetSint8(void* file, int group, int element, const uint8_t* values, int count);
QV_API void QVNewFileSetDatasetUint8Array(void* file, int group, int element, const uint8_t* values, int count);
QV_API void QVNewFileInsertDatasetUint8Array(void* file, int group, int element, const uint8_t* values, int count);
QV_API void QVNewFileSetDatasetSint16(void* file, int group, int element, const int16_t* values, int count);
QV_API void QVNewFileSetDatasetSint32(void* file, int group, int element, const int32_t* values, int count);
QV_API void QVNewFileSetDatasetUint16(void* file, int group, int element, const uint16_t* values, int count);
QV_API void QVNewFileSetDatasetUint32(void* file, int group, int element, const uint32_t* values, int count);
// Floats: a DS element takes them as text, each value at most 16 characters.
QV_API void QVNewFileSetDatasetFloat32(void* file, int group, int element, const float* values, int count);
QV_API void QVNewFileSetDatasetFloat64(void* file, int group, int element, const double* values, int count);
QV_API void QVNewFileInsertDatasetFloat64(void* file, int group, int element, const double* values, int count);
QV_API void QVNewFileSetDatasetString(void* file, int group, int element, const char* text);
QV_API void QVNewFileRemoveDatasetTag(void* file, int group, int element);
// Adds the file to its open study: the new image's ID (QVFree), or null with
// the reason in `error` (at most 99 characters and the zero).
QV_API char* QVNewFileAddToViewer(void* file, char* error);
QV_API char* QVNewFileAddToViewerEx(void* file, char* error, int refresh);
// The study panels (thumbnails) are shown again: 1, or 0 without them.
QV_API int QVUpdateStudyPanels(void);
QV_API void QVRefreshImage(const char* imageId);
// The image takes the state; the state flags of its tiles follow it (0, 1:
// 0x30 set, 0x40 clear; 3: 0x10 set, 0x60 clear; others: 0x70 clear), a
// tile whose flags changed is drawn again, and state 2 shows the study
// panels again.
QV_API void QVRefreshImageState(const char* imageId, int state);
// Pixels into an image the given plug-in added: the block (rows of `stride`
// bytes, at least a row's pixels, in the image's own pixel form) lands at
// (x, y), clipped to the image, whose views are drawn again; the image's
// dataset then records the new light (range, ten automatic windows, the
// stored depth of the largest value; the stored window goes), which the
// image reads again: its views at their initial window show the automatic
// one, its thumbnail the new pixels. True when written; false for another
// plug-in's or an unknown image, and for overlapping or backward rows.
QV_API int QVSetDicomImagePixelData(const char* imageId, const char* pluginId, int reserved, const void* block,
                                    int stride, int width, int height, int x, int y);
// The image's thumbnail drawn from the plug-in's pixels (a render kind;
// without a table only the thumbnail's own form draws): true only when
// drawn, for an image the given plug-in added that has a thumbnail.
QV_API int QVSetDicomImageThumbnailPixelData(const char* imageId, const char* pluginId, int kind, const void* pixels,
                                             int reserved, int width, int height);
// True only for an image the given plug-in added.
QV_API int QVCanDeleteImage(const char* pluginId, const char* imageId);
// Takes an image the given plug-in added out of the viewer again (its
// panels, its series, a series left empty out of its study); any other
// image stays.
QV_API void QVDeleteImage(const char* pluginId, const char* imageId);
// Tags (made and freed by the plug-in), and the items, sequences and
// elements of a file open for editing: a part is honoured only while it is
// found in such a file's dataset; a null item names the file's main item.
// Getters store their answer in the out-argument too.
QV_API void* QVNewFileCreateDicomTag(int group, int element, void** out);
QV_API void QVNewFileFreeDicomTag(void** tag);
QV_API void* QVNewFileIsSequence(void* tag, void** out);
QV_API void QVNewFileAddSequence(void* file, void* item, void** sequence, void* tag);
QV_API void QVNewFileAddItem(void* file, void* sequence, void** item);
QV_API void QVNewFileAddElement(void* file, void* item, void** element, void* tag);
QV_API void QVNewFileGetMainItem(void* file, void** item);
// The handle unchanged (a data set serves as an item).
QV_API void QVGetMainItem(void* item, void** out);
QV_API void* QVNewFileGetSequence(void* item, void** sequence, void* tag);
QV_API void* QVNewFileGetItem(void* sequence, int index, void** item);
// A null cursor gives the first; null after the last.
QV_API void* QVNewFileGetNextItem(void* sequence, void** cursor);
QV_API void* QVNewFileGetElement(void* item, void** element, void* tag, int ignored);
QV_API void* QVNewFileGetNextElement(void* item, void** cursor);
// True when a copy of the element went into the item (an element of that
// tag is replaced only with `replace`).
QV_API int QVNewFileCopyElement(void* file, void* item, void* element, int replace);
QV_API void QVNewFileRemoveItem(void* file, void* sequence, void* item);
QV_API void QVNewFileRemoveElement(void* file, void* item, void* element);
QV_API void QVNewFileRemoveSequence(void* file, void* item, void* element);
QV_API void QVNewFileSetElementUint8(void* file, void* element, const uint8_t* values, int count);
QV_API void QVNewFileSetElementSint8(void* file, void* element, const uint8_t* values, int count);
QV_API void QVNewFileSetElementSint16(void* file, void* element, const int16_t* values, int count);
QV_API void QVNewFileSetElementSint32(void* file, void* element, const int32_t* values, int count);
QV_API void QVNewFileSetElementUint16(void* file, void* element, const uint16_t* values, int count);
QV_API void QVNewFileSetElementUint32(void* file, void* element, const uint32_t* values, int count);
QV_API void QVNewFileSetElementFloat32(void* file, void* element, const float* values, int count);
QV_API void QVNewFileSetElementFloat64(void* file, void* element, const double* values, int count);
QV_API void QVNewFileSetElementString(void* file, void* element, const char* text);
// The pixel writers of the renderer (imaging/BlendLutPixel.h): one output
// pixel (blue, green, red, alpha) from the sample at `sample` through the
// table (65536 entries for 16-bit samples, 256 for 8-bit; grey levels, or
// colour words with blue in the low byte), in mode 0 set, 1 alpha, 2 blend
// by the pixel's alpha, 3 dim; another mode or a null argument writes
// nothing. Safe on any thread.
QV_API void BlendLutPixel8(uint8_t* out, int mode, const uint16_t* sample, const uint8_t* table);
QV_API void BlendLutPixel8Src8(uint8_t* out, int mode, const uint8_t* sample, const uint8_t* table);
QV_API void BlendLutPixel32(uint8_t* out, int mode, const uint16_t* sample, const uint32_t* table);
QV_API void BlendLutPixel32Src8(uint8_t* out, int mode, const uint8_t* sample, const uint32_t* table);
// A plug-in's options in the viewer's settings, under its ID, a section and
// a key (blanks and tabs become underscores), saved with the user's
// profile; only a loaded plug-in's ID has them: the readers give their
// default (a null text default: empty) and the writers false otherwise.
// The second argument is not read.
QV_API int QVGetProfileInt(const char* pluginId, int reserved, const char* section, const char* key, int fallback);
QV_API int QVGetProfileBool(const char* pluginId, int reserved, const char* section, const char* key, int fallback);
QV_API char* QVGetProfileString(const char* pluginId, int reserved, const char* section, const char* key,
                                const char* fallback);
QV_API int QVWriteProfileInt(const char* pluginId, int reserved, const char* section, const char* key, int value);
QV_API int QVWriteProfileBool(const char* pluginId, int reserved, const char* section, const char* key, int value);
QV_API int QVWriteProfileHex(const char* pluginId, int reserved, const char* section, const char* key, int value);
QV_API int QVWriteProfileString(const char* pluginId, int reserved, const char* section, const char* key,
                                const char* text);
QV_API void QVDeleteProfileEntry(const char* pluginId, int reserved, const char* section, const char* key);
// Sample points of one frame of reference (patient space, three doubles a
// point) and where the open document's registration to another carries
// them. `count` is in and out: on the way in, the points `points` and
// `mapped` hold; on the way out, the points of the answer (4, or a
// deformable grid's node count; 4 for one frame onto itself). Kind 0 asks
// for the count only; kind 1 writes the samples (the unit points, or the
// grid's nodes) and their images; kind 2 maps the caller's samples. False
// without such a registration, for another kind, or arrays missing or too
// short (the count is then still written).
QV_API int QVGetSpatialRegistrationData(int kind, const char* fromFrame, const char* toFrame, int* count,
                                                   double* points, double* mapped);
// An image-done function: called with the image's ID once the image's
// download has ended, on the user-interface thread. Added for an image
// still downloading, it gives a record (null otherwise, and for a complete
// image the function runs before the add returns); a removed record's
// function never runs. Records end with the document's view session.
typedef void (*QVImageDoneFn)(const char* imageId);
QV_API void* QVAddImageDoneCallback(const char* imageId, QVImageDoneFn function);
// True when the image exists (a record that already ran or is unknown is
// passed over).
QV_API int QVRemoveImageDoneCallback(const char* imageId, void* record);
// The renderer's argument forms: each builds the render record
// (imaging/RenderImageData.h) from its arguments and hands it to
// QVRenderImageData, or for the region forms QVRenderRoiData, whose result
// it gives (0 refused, 9 or 10 failed, 11 drawn). The plain forms stop
// nowhere (no cancel word) and draw with no table object in compose mode 0.
// QVImageDraw draws at output origin (0, 0) into 3-byte pixels for output
// kind 3 and takes its orientation codes for a buffer whose first stored row
// is the picture's top (an unknown code is refused); true when drawn. All
// serve every thread.
QV_API int QVImageDraw(const void* source, int sourceWidth, int sourceHeight, int sourceKind, void* output,
                       int outputWidth, int outputHeight, int outputKind, int destX, int destY, int destWidth,
                       int destHeight, int orientation, int background, int grey, const void* table,
                       int interpolation);
QV_API int QVRenderImage(const void* source, int sourceWidth, int sourceHeight, int sourceKind, void* output,
                         int outputWidth, int outputHeight, int outputX, int outputY, int outputKind, int destX,
                         int destY, int destWidth, int destHeight, int reservedWidth, int reservedHeight,
                         int orientation, int background, int grey, const void* table, int interpolation,
                         int64_t reserved64, int threeByteOutput, int reservedByte);
QV_API int QVRenderImageEx(const void* source, int sourceWidth, int sourceHeight, int sourceKind, void* output,
                           int outputWidth, int outputHeight, int outputX, int outputY, int outputKind, int destX,
                           int destY, int destWidth, int destHeight, int reservedWidth, int reservedHeight,
                           int orientation, int background, int grey, const void* table, int interpolation,
                           int64_t reserved64, int threeByteOutput, int reservedByte,
                           const QVAtomicInt32* cancel, CLightCharacteristic* light, int compose,
                           void* reservedPointer);
QV_API int QVRenderRoi(const void* source, int sourceWidth, int sourceHeight, int sourceKind, void* output,
                       int outputWidth, int outputHeight, int outputX, int outputY, int outputKind, int destX,
                       int destY, int destWidth, int destHeight, int regionLeft, int regionTop, int regionRight,
                       int regionBottom, int reservedWidth, int reservedHeight, int orientation, int background,
                       int grey, const void* table, int interpolation, int64_t reserved64, int threeByteOutput,
                       int reservedByte);
QV_API int QVRenderRoiEx(const void* source, int sourceWidth, int sourceHeight, int sourceKind, void* output,
                         int outputWidth, int outputHeight, int outputX, int outputY, int outputKind, int destX,
                         int destY, int destWidth, int destHeight, int regionLeft, int regionTop, int regionRight,
                         int regionBottom, int reservedWidth, int reservedHeight, int orientation, int background,
                         int grey, const void* table, int interpolation, int64_t reserved64, int threeByteOutput,
                         int reservedByte, const QVAtomicInt32* cancel, CLightCharacteristic* light,
                         int compose, void* reservedPointer);
// A volume: the longest run of the given images that stacks as parallel,
// equally spaced slices of one size, with its geometry (patient space, the
// first slice's), its value range and, unless asked for geometry only, its
// voxels: signed 16-bit values of stored value minus the volume's smallest
// stored value, clamped to the 16-bit range. The record is the viewer's,
// given back with QVReleaseVolume (never QVFree).
typedef struct SVolumeData {
    int16_t* voxels QV_INIT(nullptr);   // slices x rows x columns, slice after slice; null without a contiguous buffer
    int16_t** slices QV_INIT(nullptr);  // one pointer a slice; null for a geometry-only volume
    int32_t columns QV_INIT(0), rows QV_INIT(0), sliceCount QV_INIT(0);
    double spacingX QV_INIT(0), spacingY QV_INIT(0);
    double sliceSpacing QV_INIT(0);
    double origin[3] QV_INIT({});
    double rowDirection[3] QV_INIT({});
    double columnDirection[3] QV_INIT({});
    double sliceDirection[3] QV_INIT({});
    char* frameOfReference QV_INIT(nullptr);
    int32_t smallest QV_INIT(0);  // smallest stored value of the slices
    double slope QV_INIT(1), intercept QV_INIT(0);
    int16_t largest QV_INIT(0);  // largest stored value of the slices
    int32_t sliceCountAgain QV_INIT(0);
    char** imageIds QV_INIT(nullptr);  // in slice order
    float smallestModality QV_INIT(0), largestModality QV_INIT(0);
    uint8_t mixedRescale QV_INIT(0);  // images of another rescale than their run's first were met
} SVolumeData;
// Creation flags.
enum {
    kVolumeAnyDirection = 0x01,   // a run may stack off the image normal
    kVolumeSeparateSlices = 0x02, // no contiguous buffer: a buffer a slice, or the image's own pixels
    kVolumeReportFailure = 0x04,  // a failure is shown to the user
    kVolumeDetectOnly = 0x08,     // runs are found, none is made: null
    kVolumeGeometryOnly = 0x10,   // no voxels, no slice pointers
    kVolumeMixedRescale = 0x20,   // slices of another rescale may join a run
};
// A volume of at least the minimum run length (7 unless set for this one
// creation), or null.
QV_API SVolumeData* QVCreateVolume(int count, const char* const* imageIds, int flags);
// The slices filled from the images there now (missing ones: zeros); 1.
QV_API int QVUpdateVolume(SVolumeData* volume);
QV_API void QVReleaseVolume(SVolumeData* volume);
// The detection's limits for the next creation only (then 7, 0.01, 0.02).
QV_API void QVVolumeCreationThresholds(int minimumRun, double orientationTolerance, double spacingTolerance);
QV_API void QVVolumeDefaultCreationThresholds(void);
// Tasks: the function runs once on one of the viewer's worker threads, by
// priority (higher first), with its data and its stop flag (the plain form)
// or its task's state word (0 running, 1 asked to yield, 2 stopped). The
// start gives the task's handle (null for a null function); a stop takes a
// task out that has not run yet (its function never runs) or sets the flag
// and the state of a running one, which returns as soon as it sees them; a
// task's handle ends with the task, and a stop on it then does nothing.
// The function's result is not read. Both serve every thread.
typedef bool (*QVTaskFn)(void* data, const QVAtomicBool* stop);

QV_API void* QVStartTask(QVTaskFn function, int priority, void* data);
// False for a null handle, true otherwise.
QV_API int QVStopTask(void* task);
#ifdef __cplusplus
}  // extern "C"

// C++ linkage, as plug-ins bind its decorated name.
typedef bool (*QVTaskExFn)(void* data, const std::atomic<int32_t>& state);
QV_API void* QVStartTaskEx(QVTaskExFn function, int priority, void* data);
// No clone is made; the output is set to null so that a caller never reads
// an uninitialised pointer. C++ linkage, as plug-ins bind its decorated name.
QV_API void QVNewFileCloneElement(void* element, void*& clone);
#endif
