// The test plug-in: a small library that binds the viewer's API as a real
// plug-in does. Built hidden, it exports only its QVPlugin… names. Its
// constructor and its end write to the marker file named by
// QV_TEST_PLUGIN_MARKER, so that a test can tell whether anything of it ran;
// QVPluginTestReport says what the viewer asked of it. Built as the debug
// plug-in (QV_TEST_PLUGIN_DEBUG), the listed one, and one lacking a required
// entry point (QV_TEST_PLUGIN_NO_FREE), and one that needs a library of its
// own beside it (QV_TEST_PLUGIN_OWN_LIBRARY). Its command 4 opens its view in
// the active grid cell and its command 5 closes it, 7 reports the session
// family's answers, 8 makes its view again in the view's own cell and 10
// reports the active image panel (and sets its window), 11 adds a new
// image made from it, 12 turns its view's full screen on or off, 14 reports
// an image's quality and sets its state, 15 adds a presentation state, 16
// keeps its options in the viewer's settings, 17 waits for the active
// panel's images still downloading, 18 starts its tasks and 19 stops the
// one still running, 20 opens its view alone in a one-cell page, 21 draws
// the active image through the renderer's argument forms into its view, 22
// makes a volume of the active image's series, 23 paints into the image it
// added, 24 puts another series into the active panel's cell, 25 asks the
// user through the viewer's message box and runs its dialog through the
// viewer, 26 hides its view, 27 draws orientation letters over its view and
// 28 sets the 3D cursor outside a drag, 34 adds a file of every number
// form and reads it back; it
// hears each complete image; the view paints kViewColor, answers the state
// requests, takes a handed-over panel (any series but a lone image) and
// shows its first image, and, when made, walks the open document
// through the API and reports what it found. At its start it hands the
// viewer a popup built with menu handles (commands 31 and 32).

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "pluginhost/api/QVPluginApi.h"

#define PLUGIN_EXPORT extern "C" __attribute__((visibility("default")))

// Window classes are the process's: a variant loaded beside another keeps
// classes of its own, whose procedures go with its library.
#ifdef QV_TEST_PLUGIN_OWN_LIBRARY
#define kClassPrefix "QVTestOwnPlugin"
#else
#define kClassPrefix "QVTestPlugin"
#endif

namespace {

#if defined(QV_TEST_PLUGIN_DEBUG)
const char* const kId = "qvtest (Debug)";
const char* const kName = "Test plug-in (Debug)";
#elif defined(QV_TEST_PLUGIN_OWN_LIBRARY)
const char* const kId = "qvtest-own";
#else
const char* const kId = "qvtest";
const char* const kName = "Test plug-in";
#endif

std::string g_report;
// The image the last "Make new image" added.
std::string g_added;
HWND g_window = nullptr;
HWND g_view = nullptr;
int g_views = 0;
constexpr COLORREF kViewColor = RGB(30, 120, 200);
constexpr UINT kViewClose = WM_APP + 7;
constexpr UINT kEchoLater = WM_APP + 8;

char* Copy(const std::string& text) {
    char* copy = static_cast<char*>(std::malloc(text.size() + 1));
    std::memcpy(copy, text.c_str(), text.size() + 1);
    return copy;
}

// What the API shows of the open document: the studies, the first study's
// groups, the first group's images and the first image's size.
void ReportDocument() {
    void* beside = nullptr;
    const int studies = QVGetStudyCount();
    g_report += "api studies=" + std::to_string(studies);
    char* study = QVGetStudyUID(0);
    if (study) {
        g_report += " groups=" + std::to_string(QVGetGroupCount(study));
        if (void* group = QVGetGroup(study, 0)) {
            g_report += " images=" + std::to_string(QVGetImageCount(group));
            if (char* image = QVGetGroupImageID(group, 0)) {
                int32_t low = 0, high = 0;
                QVImageGetQVMin(image, &low);
                QVImageGetQVMax(image, &high);
                g_report += " size=" + std::to_string(QVImageGetColumns(image)) + "x" + std::to_string(QVImageGetRows(image)) +
                            " bits=" + std::to_string(QVImageGetInputBits(image)) +
                            " ownGroup=" + std::to_string(QVGetGroupOfImage(image) == group ? 1 : 0);
                // Its elements: the rows as stored, the modality text, the first child's tag.
                if (void* dataset = QVGetDicomDataSet(image)) {
                    // Beside a live handle: a value the viewer never gives
                    // (its handles go in steps of four and are never reused).
                    beside = static_cast<char*>(dataset) + 2;
                    uint16_t rows = 0;
                    const int gotRows = QVGetDicomUint16(dataset, 0x0028, 0x0010, 0, &rows);
                    int16_t wrongType = 0;
                    char* modality = QVGetDicomStringArray(dataset, 0x0008, 0x0060);
                    int group = -1, element = -1;
                    QVGetDicomTagKey(dataset, -1, &group, &element);
                    g_report += " dicomRows=" + std::to_string(gotRows ? rows : -1) +
                                " signedRows=" + std::to_string(QVGetDicomSint16(dataset, 0x0028, 0x0010, 0, &wrongType)) +
                                " modality=" + (modality ? modality : "(none)") +
                                " elements=" + std::to_string(QVGetDicomElementCount(dataset) > 10 ? 1 : 0) +
                                " first=" + std::to_string(group) + "," + std::to_string(element) +
                                " inFrame=" + std::to_string(QVGetDicomDataSetOfKey(image, 0x0028, 0x0010) == dataset ? 1 : 0);
                    QVFree(modality);
                }
                char* sop = QVImageSOPInstanceUID(image);
                g_report += std::string(" sop=") + (sop && *sop ? "yes" : "no");
                QVFree(sop);
                QVFree(image);
            }
        }
        QVFree(study);
    }
    // Made-up handles and texts find nothing.
    int bogus = 0;
    g_report += " bogus=" + std::to_string(QVGetImageCount(&bogus) + QVImageGetColumns("nothing_1") +
                                           QVGetGroupCount("1.2.3") + (QVGetGroupImageID(&bogus, 0) ? 1 : 0) +
                                           QVGetDicomElementCount(&bogus) + (QVGetDicomStringArray(&bogus, 8, 0x60) ? 1 : 0) +
                                           (beside ? QVGetDicomElementCount(beside) : 0));
    g_report += ";";
}

// The session family as the API answers it: user, server, mode, colours,
// the overlay font (kind 4 refused, its record untouched), the palettes,
// the monitor and scale of its view, and the version test.
void ReportSession() {
    char* user = QVGetCurrentUser();
    char* server = QVGetCurrentServer();
    char hex[64];
    std::snprintf(hex, sizeof hex, " bg=%06X c5=%06X c63=%d", QVGetImagePanelBackground() & 0xFFFFFF,
                  QVGetConfigurableColor(5, -1) & 0xFFFFFF, QVGetConfigurableColor(63, 0));
    g_report += std::string("session user=") + (user ? user : "(null)") + " server=" + (server ? server : "(none)") +
                " mode=" + std::to_string(QVGetAppMode()) + hex +
                " sameBg=" + std::to_string(QVGetPanelBackgroundColor() == QVGetImagePanelBackground() ? 1 : 0);
    QVFree(user);
    QVFree(server);
    LOGFONT font;
    const int made = QVGetLogFont(&font, 0, 0.0f, 12.0);
    g_report += " font=" + std::to_string(made) + "/" + std::to_string(font.lfWeight) + "/" +
                std::to_string(font.lfHeight) + "/" + font.lfFaceName;
    LOGFONT small;
    QVGetLogFont(&small, 2, 0.0f, 12.0);
    g_report += " small=" + std::to_string(small.lfWeight) + "/" + std::to_string(small.lfHeight);
    LOGFONT untouched;
    untouched.lfHeight = 77;
    g_report += " font4=" + std::to_string(QVGetLogFont(&untouched, 4, 0.0f, 12.0)) + "/" +
                std::to_string(untouched.lfHeight) + " fontNull=" + std::to_string(QVGetLogFont(nullptr, 0, 0.0f, 12.0));
    const auto* palette = static_cast<const uint8_t*>(QVGetLogPalette());
    g_report += " dib=" + std::to_string(QVGetDIBPalette(nullptr, 0) ? 1 : 0) +
                " palette=" + (palette ? std::to_string(palette[4 * 128]) : std::string("(none)"));
    char scale[32];
    std::snprintf(scale, sizeof scale, "%.2f", QVGetUIScale(g_view));
    g_report += " monitor=" + std::to_string(QVGetMonitorIndex(g_view)) + " grey=" + std::to_string(QVIsGreyscaleMonitor(0)) +
                " scale=" + scale + " version=" + std::to_string(QVMinimalViewerVersion(0, 1, 0, 0)) +
                std::to_string(QVMinimalViewerVersion(0, 1, 0, 1)) + ";";
}

// The active image panel as the API shows it: its views, the first view's
// image, orientation, zoom and window/level records (a record one byte
// short stays untouched), the image's geometry, a loan of its pixels (the
// first stored value, the loan given back), then window 1500 around -600 set
// on the panel and read back; made-up handles find nothing.
void ReportPanels() {
    void* panel = QVGetActiveImagePanel();
    g_report += std::string("panels active=") + (panel ? "yes" : "no");
    if (!panel) {
        g_report += ";";
        return;
    }
    const int views = QVGetViewCount(panel);
    void* view = QVGetView(panel, 0);
    g_report += " views=" + std::to_string(views) + " ownPanel=" + std::to_string(QVGetImagePanelOfView(view) == panel ? 1 : 0) +
                " place=" + (QVGetPlaceOfImagePanel(panel) ? "yes" : "no") + " activeView=" + std::to_string(QVGetActiveView(panel)) +
                " past=" + (QVGetView(panel, views) ? "view" : "none");
    char* image = QVGetImageID(view);
    g_report += std::string(" image=") + (image ? image : "(none)") + " orientation=" + std::to_string(QVGetOrientation(view));
    SPluginZoom zoom;
    std::memset(zoom.kept, 0xAB, sizeof zoom.kept);
    std::memset(zoom.cleared, 0xAB, sizeof zoom.cleared);
    QVGetZoomFactor(view, &zoom);
    char text[256];
    std::snprintf(text, sizeof text, " zoom=%.3f,%.3f kept=%d cleared=%d", zoom.zoomX, zoom.zoomY, zoom.kept[11] == 0xAB ? 1 : 0,
                  zoom.cleared[31] == 0 ? 1 : 0);
    g_report += text;
    SPluginWindowLevel shortRecord;
    shortRecord.size = 1055;
    shortRecord.width = 77;
    QVGetWindowLevel(view, &shortRecord);
    SPluginWindowLevel light;
    QVGetWindowLevel(view, &light);
    SPluginWindowLevelDouble lightDouble;
    QVGetWindowLevelDouble(view, &lightDouble);
    SPluginWindowLevel initial;
    QVGetDefaultWindowLevel(image, &initial);
    std::snprintf(text, sizeof text, " short=%d wl=%d/%d inv=%d preset=", shortRecord.width, light.width, light.level,
                  light.inverted);
    g_report += text + std::string(light.presetName);
    std::snprintf(text, sizeof text, " series=%d..%d widest=%d wld=%.1f/%.1f step=%.3f initial=", light.seriesSmallest,
                  light.seriesLargest, light.seriesWidest, lightDouble.width, lightDouble.level, lightDouble.seriesStep);
    g_report += text + std::string(initial.presetName);
    if (image) {
        double x = 0, y = 0, z = 0, sx = 0, sy = 0, cosines[6] = {};
        const int position = QVImageGetQVPosition(image, &x, &y, &z);
        const int orientation = QVImageGetQVOrientation(image, cosines);
        const int spacing = QVImageGetQVPixelSpacing(image, &sx, &sy);
        char* unit = QVGetMeasurementUnit();
        std::snprintf(text, sizeof text, " position=%d orient=%d spacing=%d/%.3f precision=%d unit=%s complete=%.2f lossless=%d type=%d",
                      position + QVImageGetPosition(image, &x, &y, &z), orientation + QVImageGetOrientation(image, cosines),
                      spacing, sx, QVImageGetLightPrecision(image), unit ? unit : "(null)", QVGetCompletionRate(image),
                      QVIsLossless(image), QVImageGetType(image));
        g_report += text;
        QVFree(unit);
        QVPrioritizeImage(image);
        const int type = QVImageGetType(image);
        if (void* pixels = QVLockImageData(image)) {
            // The loan's first value and the smallest stored value it is
            // counted from, as the header says.
            const int first = type == 1 ? *static_cast<const uint16_t*>(pixels) : *static_cast<const uint8_t*>(pixels);
            int32_t smallest = 0;
            const int gotSmallest = QVImageGetQVMin(image, &smallest);
            g_report += " lock=1 first=" + std::to_string(first) + " min=" + (gotSmallest ? std::to_string(smallest) : "none");
            QVReleaseImageData(image);
        } else {
            g_report += " lock=0";
        }
        g_report += std::string(" lockBogus=") + (QVLockImageData("nothing_1") ? "1" : "0");
        QVReleaseImageData("nothing_1");
    }
    QVImagePanelSetWindowLevel(panel, 1500, -600);
    SPluginWindowLevel after;
    QVGetWindowLevel(view, &after);
    g_report += " after=" + std::to_string(after.width) + "/" + std::to_string(after.level);
    int bogus = 0;
    g_report += " bogus=" + std::to_string(QVGetViewCount(&bogus) + (QVGetView(&bogus, 0) ? 1 : 0) +
                                           (QVGetImageID(&bogus) ? 1 : 0) + (QVGetImagePanelOfView(panel) ? 1 : 0) +
                                           (QVGetPlaceOfImagePanel(view) ? 1 : 0) + QVGetOrientation(&bogus));
    QVImagePanelSetWindowLevel(&bogus, 1, 1);
    QVSetActiveView(&bogus, 3, 0);
    QVRefreshToolbars();
    QVFree(image);
    g_report += ";";
}

// A new image from the active panel's first image: a capture of its size
// with a left-to-right ramp, in a new series "Plugin result" with window 40
// around 400 as decimal texts, added to the study; then the checks on it
// (its creator, a second add, a destroy after the add, an unknown file).
void MakeNewImage() {
    void* panel = QVGetActiveImagePanel();
    char* source = QVGetImageID(QVGetView(panel, 0));
    g_report += "newfile";
    if (!source) {
        g_report += " none;";
        return;
    }
    const int columns = QVImageGetColumns(source), rows = QVImageGetRows(source);
    std::string ramp(static_cast<size_t>(columns) * static_cast<size_t>(rows), '\0');
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < columns; ++x) ramp[size_t(y) * size_t(columns) + size_t(x)] = static_cast<char>(x * 255 / std::max(1, columns - 1));
    g_report += std::string(" unknownPlugin=") + (QVCreateNewFile("nobody", source, ramp.data(), 0, columns, rows) ? "1" : "0") +
                " badKind=" + (QVCreateNewFile(kId, source, ramp.data(), 3, columns, rows) ? "1" : "0");
    void* file = QVCreateNewFile(kId, source, ramp.data(), 0, columns, rows);
    g_report += std::string(" made=") + (file ? "1" : "0");
    QVNewFileNewSeriesUID(file, nullptr, 0);
    const double window[] = {40, 400};
    QVNewFileSetDatasetFloat64(file, 0x0028, 0x1050, window, 1);
    QVNewFileSetDatasetFloat64(file, 0x0028, 0x1051, window + 1, 1);
    QVNewFileSetDatasetString(file, 0x0008, 0x103E, "Plugin result");
    // A derivation code sequence built item by item, walked, and a second
    // item holding a copy of the first one's code; a comment added, then
    // removed again.
    void* sequenceTag = nullptr;
    QVNewFileCreateDicomTag(0x0008, 0x9215, &sequenceTag);
    void* codeTag = QVNewFileCreateDicomTag(0x0008, 0x0100, nullptr);
    void* commentTag = QVNewFileCreateDicomTag(0x0020, 0x4000, nullptr);
    void *sequence = nullptr, *item = nullptr, *second = nullptr, *code = nullptr, *comment = nullptr, *main = nullptr;
    QVNewFileAddSequence(file, nullptr, &sequence, sequenceTag);
    QVNewFileAddItem(file, sequence, &item);
    QVNewFileAddItem(file, sequence, &second);
    QVNewFileAddElement(file, item, &code, codeTag);
    QVNewFileSetElementString(file, code, "113076");
    QVNewFileGetMainItem(file, &main);
    void* cursor = nullptr;
    void* firstItem = QVNewFileGetNextItem(sequence, &cursor);
    void* secondItem = QVNewFileGetNextItem(sequence, &cursor);
    void* pastItems = QVNewFileGetNextItem(sequence, &cursor);
    void* elementCursor = nullptr;
    void* firstElement = QVNewFileGetNextElement(item, &elementCursor);
    void* pastElements = QVNewFileGetNextElement(item, &elementCursor);
    // The copy, then the same again (refused: it would replace), in order.
    const int copied = QVNewFileCopyElement(file, second, code, 0);
    const int copiedAgain = QVNewFileCopyElement(file, second, code, 0);
    int bogusPart = 0;
    g_report += std::string(" walk=") + (QVNewFileIsSequence(sequenceTag, nullptr) == sequenceTag ? "s" : "-") +
                (QVNewFileIsSequence(codeTag, nullptr) ? "-" : "c") +
                (QVNewFileGetSequence(main, nullptr, sequenceTag) == sequence ? "q" : "-") +
                (firstItem == item && secondItem == second && !pastItems ? "i" : "-") +
                (QVNewFileGetItem(sequence, 1, nullptr) == second && !QVNewFileGetItem(sequence, 2, nullptr) ? "n" : "-") +
                (firstElement == code && !pastElements ? "e" : "-") +
                (QVNewFileGetElement(main, nullptr, codeTag, 0) == code ? "d" : "-") +
                (copied ? "k" : "-") + (copiedAgain ? "-" : "r") +
                (QVNewFileGetNextItem(&bogusPart, &cursor) || QVNewFileGetElement(&bogusPart, nullptr, codeTag, 0) ? "-" : "b");
    QVNewFileAddElement(file, nullptr, &comment, commentTag);
    QVNewFileSetElementString(file, comment, "temporary");
    QVNewFileRemoveElement(file, nullptr, comment);
    QVNewFileFreeDicomTag(&sequenceTag);
    QVNewFileFreeDicomTag(&codeTag);
    QVNewFileFreeDicomTag(&commentTag);
    g_report += std::string(" freed=") + (sequenceTag || codeTag || commentTag ? "no" : "yes");
    char error[128] = "x";
    char* added = QVNewFileAddToViewer(file, error);
    g_report += std::string(" added=") + (added ? added : "(null)") + " error=[" + error + "]";
    if (added && *added) {
        g_added = added;
        g_report += " can=" + std::to_string(QVCanDeleteImage(kId, added)) + " other=" + std::to_string(QVCanDeleteImage("nobody", added)) +
                    " sourceCan=" + std::to_string(QVCanDeleteImage(kId, source)) +
                    " group=" + (QVGetGroupOfImage(added) ? "yes" : "no") + " size=" + std::to_string(QVImageGetColumns(added)) + "x" +
                    std::to_string(QVImageGetRows(added));
    }
    char again[128] = "";
    char* twice = QVNewFileAddToViewerEx(file, again, 0);
    g_report += std::string(" again=") + (twice ? "made" : "null") + " [" + again + "]";
    QVDestroyNewFile(file);  // after the add: nothing
    int bogus = 0;
    char unknown[8] = "x";
    g_report += std::string(" bogus=") + (QVNewFileAddToViewer(&bogus, unknown) ? "made" : "null") + "[" + unknown + "]";
    QVDestroyNewFile(&bogus);
    QVFree(added);
    QVFree(twice);
    QVFree(source);
    g_report += ";";
}

// The active panel's first image: its compression rate, its state set to 3
// (its tiles' flags follow), made-up IDs; and the renderer's pixel writers
// on pixels of its own: an alpha then a blend through a grey table, a set
// through a table of colour words.
void ReportImageState() {
    char* image = QVGetImageID(QVGetView(QVGetActiveImagePanel(), 0));
    g_report += "state";
    if (!image) {
        g_report += " none;";
        return;
    }
    char rate[48];
    std::snprintf(rate, sizeof rate, "%.9g", QVGetCompressionRate(image));
    g_report += std::string(" image=") + image + " rate=" + rate +
                " bogusRate=" + std::to_string(QVGetCompressionRate("nothing_1") + QVGetCompressionRate(nullptr));
    QVRefreshImageState(image, 3);
    QVRefreshImageState("nothing_1", 2);
    QVRefreshImageState(nullptr, 2);
    uint8_t grey[256];
    for (int i = 0; i < 256; ++i) grey[i] = static_cast<uint8_t>(255 - i);
    uint32_t words[256] = {};
    words[0x40] = 0x11302010;
    const uint8_t sample = 0x40;
    const uint16_t wide = 0x40FF;
    uint8_t pixel[4] = {100, 100, 100, 0};
    BlendLutPixel8Src8(pixel, 1, &sample, grey);
    BlendLutPixel8Src8(pixel, 2, &sample, grey);
    uint8_t colour[4] = {1, 2, 3, 4};
    BlendLutPixel32Src8(colour, 0, &sample, words);
    uint8_t dimmed[4] = {255, 1, 128, 9};
    std::vector<uint8_t> wideGrey(65536, 0);
    BlendLutPixel8(dimmed, 3, &wide, wideGrey.data());
    BlendLutPixel8(dimmed, 9, &wide, wideGrey.data());  // no such mode
    char pixels[96];
    std::snprintf(pixels, sizeof pixels, " blend=%d,%d,%d,%d set=%X,%X,%X,%X dim=%d,%d,%d,%d", pixel[0], pixel[1], pixel[2],
                  pixel[3], colour[0], colour[1], colour[2], colour[3], dimmed[0], dimmed[1], dimmed[2], dimmed[3]);
    g_report += pixels;
    // Its frame of reference onto itself: four unit points mapped onto
    // themselves; arrays too short write nothing; no registration to a
    // frame of nothing.
    char* frame = QVGetDicomStringArray(QVGetDicomDataSet(image), 0x0020, 0x0052);
    int count = 0;
    const int asked = QVGetSpatialRegistrationData(0, frame, frame, &count, nullptr, nullptr);
    double points[12] = {}, mapped[12] = {};
    int held = count;
    const int unit = QVGetSpatialRegistrationData(1, frame, frame, &held, points, mapped);
    int shortCount = 2;
    double untouched[12] = {}, untouchedMapped[12] = {};
    untouched[3] = 9;
    const int tooShort = QVGetSpatialRegistrationData(1, frame, frame, &shortCount, untouched, untouchedMapped);
    int other = 4;
    const int none = QVGetSpatialRegistrationData(1, frame, "1.2.3.4.5", &other, points, mapped);
    char registration[160];
    std::snprintf(registration, sizeof registration, " frame=%s reg=%d/%d unit=%d x=%g,%g,%g->%g,%g,%g short=%d/%d/%g none=%d",
                  frame && *frame ? "yes" : "no", asked, count, unit, points[3], points[4], points[5], mapped[3], mapped[4],
                  mapped[5], tooShort, shortCount, untouched[3], none);
    g_report += registration;
    QVFree(frame);
    QVFree(image);
    g_report += ";";
}

// A presentation state of the active panel's first image, added to the
// study: its UID made by the viewer (the buffer given empty), the refusals
// (a UID of an image is not used, references that name no image or
// disagree make none), the document's first image for an empty ID.
std::string g_stateUid;
void MakePresentationState() {
    char* image = QVGetImageID(QVGetView(QVGetActiveImagePanel(), 0));
    g_report += "pstate";
    if (!image) {
        g_report += " none;";
        return;
    }
    char* sop = QVImageSOPInstanceUID(image);
    char* series = QVGetSeriesUID(image);
    char uid[kPluginUidBufferSize] = "";
    void* state = QVCreateNewPresentationStateFile(kId, image, uid, series, nullptr, sop, "Plugin state", "plugin private text");
    g_report += std::string(" made=") + (state ? "1" : "0") + " uid=" + (*uid ? "yes" : "no");
    char taken[kPluginUidBufferSize];
    std::snprintf(taken, sizeof taken, "%s", sop ? sop : "");
    void* second = QVCreateNewPresentationStateFile(kId, image, taken, nullptr, nullptr, nullptr, "Second", "");
    g_report += std::string(" second=") + (second ? "1" : "0") + " imageUidKept=" + (std::strcmp(taken, sop ? sop : "") == 0 ? "1" : "0") +
                " distinct=" + (std::strcmp(taken, uid) != 0 ? "1" : "0");
    QVDestroyNewFile(second);
    void* wrongSeries = QVCreateNewPresentationStateFile(kId, image, nullptr, "1.2.3.4", nullptr, nullptr, "", "");
    void* noImage = QVCreateNewPresentationStateFile(kId, image, nullptr, nullptr, nullptr, "1.2.3.4", "", "");
    void* unknown = QVCreateNewPresentationStateFile(kId, "nothing_1", nullptr, nullptr, nullptr, nullptr, "", "");
    g_report += std::string(" refused=") + (wrongSeries || noImage || unknown ? "no" : "yes");
    void* first = QVCreateNewPresentationStateFile("", "", nullptr, nullptr, nullptr, nullptr, "", "");
    g_report += std::string(" first=") + (first ? "1" : "0");
    QVDestroyNewFile(first);
    char error[128] = "x";
    char* added = QVNewFileAddToViewer(state, error);
    g_report += std::string(" added=[") + (added ? added : "(null)") + "] error=[" + error + "]";
    char again[128] = "";
    char* twice = QVNewFileAddToViewer(state, again);
    g_report += std::string(" again=") + (twice ? "made" : "null") + " [" + again + "]";
    g_stateUid = uid;
    g_report += " stateUid=" + g_stateUid;
    QVFree(added);
    QVFree(twice);
    QVFree(series);
    QVFree(sop);
    QVFree(image);
    g_report += ";";
}

// Its options in the viewer's settings: an int, a hex and a text written
// under a section with a blank, read back; a bool written, then deleted
// (the default again); another plug-in's ID reads defaults and writes
// nothing.
void ReportProfile() {
    const int wrote = QVWriteProfileInt(kId, 0, "Export Size", "Width", 640) + QVWriteProfileHex(kId, 0, "Export Size", "Mask", 0xBEEF) +
                      QVWriteProfileString(kId, 0, "Export Size", "Name", "lung view") +
                      QVWriteProfileBool(kId, 0, "Flags", "Temporary", 1);
    char* name = QVGetProfileString(kId, 0, "Export Size", "Name", "none");
    const int temporary = QVGetProfileBool(kId, 0, "Flags", "Temporary", -1);
    QVDeleteProfileEntry(kId, 0, "Flags", "Temporary");
    char* missing = QVGetProfileString(kId, 0, "Export Size", "Missing", nullptr);
    char* other = QVGetProfileString("nobody", 0, "Export Size", "Name", "fallback");
    g_report += "profile wrote=" + std::to_string(wrote) + " width=" + std::to_string(QVGetProfileInt(kId, 0, "Export Size", "Width", -1)) +
                " mask=" + std::to_string(QVGetProfileInt(kId, 0, "Export Size", "Mask", -1)) + " name=" + (name ? name : "(null)") +
                " temporary=" + std::to_string(temporary) + "/" + std::to_string(QVGetProfileBool(kId, 0, "Flags", "Temporary", -1)) +
                " missing=[" + (missing ? missing : "(null)") + "] other=" + (other ? other : "(null)") + "/" +
                std::to_string(QVWriteProfileInt("nobody", 0, "Export Size", "Width", 1)) + "/" +
                std::to_string(QVGetProfileInt("nobody", 0, "Export Size", "Width", 7)) + ";";
    QVFree(name);
    QVFree(missing);
    QVFree(other);
}

// Waits for the images of the active panel's views: a record for each
// image still downloading (an immediate call for a complete one), and one
// more for the first image that is removed again, so it never reports.
void ImageDone(const char* imageId) { g_report += std::string("done ") + (imageId ? imageId : "(null)") + ";"; }
void WaitForImages() {
    void* panel = QVGetActiveImagePanel();
    int records = 0;
    const size_t before = g_report.size();
    std::string first;
    for (int v = 0; v < QVGetViewCount(panel); ++v) {
        char* id = QVGetImageID(QVGetView(panel, v));
        if (id && first.empty()) first = id;
        if (id && QVAddImageDoneCallback(id, ImageDone)) ++records;
        QVFree(id);
    }
    const int immediate = static_cast<int>(std::count(g_report.begin() + static_cast<std::ptrdiff_t>(before), g_report.end(), ';'));
    void* extra = first.empty() ? nullptr : QVAddImageDoneCallback(first.c_str(), ImageDone);
    const int removed = extra ? QVRemoveImageDoneCallback(first.c_str(), extra) : 0;
    int bogus = 0;
    g_report += "wait records=" + std::to_string(records) + " immediate=" + std::to_string(immediate) +
                " removed=" + std::to_string(removed) +
                " bogus=" + std::to_string(QVRemoveImageDoneCallback("nothing_1", &bogus) + (QVAddImageDoneCallback("nothing_1", ImageDone) ? 1 : 0) +
                                           (QVAddImageDoneCallback(first.c_str(), nullptr) ? 1 : 0)) + ";";
}

// Tasks: their lines are kept apart (they are written on worker threads)
// and join the report when the message window hears of them.
constexpr UINT kTaskNews = WM_USER + 50;  // clear of the 0x8000 range the viewer sends
std::mutex g_taskMutex;
std::string g_taskNews;
void* g_longTask = nullptr;
void TaskSays(const std::string& line) {
    {
        std::lock_guard hold(g_taskMutex);
        g_taskNews += line;
    }
    PostMessage(g_window, kTaskNews, 0, 0);
}
// On a worker: the renderer serves it, the user-interface exports answer
// neutrally.
bool ComputeTask(void* data, const std::atomic<bool>* stop) {
    const uint8_t source[4] = {1, 2, 3, 4};
    uint8_t table[256];
    for (int i = 0; i < 256; ++i) table[i] = static_cast<uint8_t>(255 - i);
    uint8_t out[4] = {};
    const int drawn = QVImageDraw(source, 2, 2, 0, out, 2, 2, 0, 0, 0, 2, 2, 0, 0, 0, table, 0);
    TaskSays("task computed data=" + std::to_string(*static_cast<int*>(data)) + " drawn=" + std::to_string(drawn) +
             " first=" + std::to_string(out[0]) + " studies=" + std::to_string(QVGetStudyCount()) +
             " stop=" + std::to_string(stop && stop->load() ? 1 : 0) + ";");
    return true;
}
bool StateTask(void*, const std::atomic<int32_t>& state) {
    TaskSays("taskex state=" + std::to_string(state.load()) + ";");
    return true;
}
bool LongTask(void*, const std::atomic<bool>* stop) {
    TaskSays("task started;");
    while (!stop->load()) std::this_thread::yield();
    TaskSays("task stopped;");
    return true;
}
void StartTasks() {
    static int data = 42;
    g_report += std::string("tasks null=") + (QVStartTask(nullptr, 500, nullptr) ? "task" : "none");
    void* computed = QVStartTask(ComputeTask, 500, &data);
    void* ex = QVStartTaskEx(StateTask, 500, nullptr);
    g_longTask = QVStartTask(LongTask, 500, nullptr);
    g_report += std::string(" started=") + (computed && ex && g_longTask ? "3" : "fewer") + ";";
}
void StopTask() {
    int bogus = 0;
    g_report += "stop " + std::to_string(QVStopTask(g_longTask)) + " bogus=" + std::to_string(QVStopTask(&bogus)) +
                " null=" + std::to_string(QVStopTask(nullptr)) + ";";
}

// The active image drawn by the renderer's argument forms at its own size
// through its view's window, as the view shows it from its top-left corner.
std::vector<uint32_t> g_picture;  // bottom-up, 32-bit
int g_pictureWidth = 0, g_pictureHeight = 0;
// The image its view shows now; drawn again at a window/level the viewer
// asks it to apply.
std::string g_shownImage;
// An image drawn at a window/level through the renderer's two argument
// forms into the picture its view paints: " image=<id> drawn=.. rendered=..
// same=..;" goes into the report.
void PictureOfImage(const char* image, const SPluginWindowLevelDouble& light) {
    if (image != g_shownImage.c_str()) g_shownImage = image;
    const int columns = QVImageGetColumns(image), rows = QVImageGetRows(image), type = QVImageGetType(image);
    uint8_t* table = QVCreateConvertQVTab8Double(light.width, light.level, light.inverted, image, QVImageGetInputBits(image));
    const void* pixels = QVLockImageData(image);
    const size_t count = size_t(columns) * size_t(rows);
    std::vector<uint8_t> topDown(count), bottomUp(count);
    int drawn = 0, rendered = 0;
    if (pixels && table && type != 2) {
        drawn = QVImageDraw(pixels, columns, rows, type, topDown.data(), columns, rows, 0, 0, 0, columns, rows, 0, 0, 0,
                            table, 0);
        rendered = QVRenderImage(pixels, columns, rows, type, bottomUp.data(), columns, rows, 0, 0, 0, 0, 0, columns, rows,
                                 0, 0, 0, 0, 0, table, 0, 0, 0, 0);
    }
    if (pixels) QVReleaseImageData(image);
    // The two forms agree, one buffer the other upside down.
    bool same = drawn == 1;
    for (int y = 0; same && y < rows; ++y)
        same = std::equal(topDown.begin() + std::ptrdiff_t(y) * columns, topDown.begin() + std::ptrdiff_t(y + 1) * columns,
                          bottomUp.begin() + std::ptrdiff_t(rows - 1 - y) * columns);
    g_picture.assign(count, 0);
    for (size_t i = 0; i < count; ++i) {
        const uint32_t g = bottomUp[i];
        g_picture[i] = g | g << 8 | g << 16;
    }
    g_pictureWidth = columns, g_pictureHeight = rows;
    g_report += " image=" + std::string(image) + " drawn=" + std::to_string(drawn) + " rendered=" + std::to_string(rendered) +
                " same=" + std::to_string(same ? 1 : 0) + ";";
    QVFree(table);
}
// The image a view shows at the view's window; " none;" for a view
// without an image.
bool PictureOfView(void* view) {
    char* image = QVGetImageID(view);
    if (!image) {
        g_report += " none;";
        return false;
    }
    SPluginWindowLevelDouble light;
    QVGetWindowLevelDouble(view, &light);
    PictureOfImage(image, light);
    QVFree(image);
    return true;
}

void DrawActiveImage() {
    g_report += "draw";
    if (PictureOfView(QVGetView(QVGetActiveImagePanel(), 0))) QVCreateWindowInActiveCell(kId, 4);
}

// A panel offered to its view: it takes any series but a lone image, and
// reports the image the panel shows first ("(none)" for a panel the API
// does not know).
void* g_offered = nullptr;
bool TakesPanel(void* panel) {
    char* image = QVGetImageID(QVGetView(panel, 0));
    const bool lone = image && QVGetImageCount(QVGetGroupOfImage(image)) == 1;
    g_report += std::string("query ") + (image ? image : "(none)") + (lone ? " refused;" : ";");
    QVFree(image);
    g_offered = lone ? nullptr : panel;
    return !lone;
}

// A panel handed over. One dropped on the view (offered first) is shown
// from now on: the view paints the panel's first image (the panel stays
// the viewer's). The panel its cell showed before the view is only noted.
std::string g_presetImage;
void TakeOverPanel(HWND view, void* panel) {
    g_report += "handover views=" + std::to_string(QVGetViewCount(panel));
    // Its presets are those of the panel's first image from now on.
    if (char* first = QVGetImageID(QVGetView(panel, 0))) {
        g_presetImage = first;
        QVFree(first);
    }
    const bool dropped = panel && panel == g_offered;
    g_offered = nullptr;
    if (!dropped) {
        g_report += ";";
        return;
    }
    PictureOfView(QVGetView(panel, 0));
    InvalidateRect(view, nullptr, FALSE);
}

// A volume of the active image's series, separate slices: what it holds,
// and whether every slice is the image's stored values over the volume's
// smallest; then the failures and a record that is none.
void MakeVolume() {
    char* image = QVGetImageID(QVGetView(QVGetActiveImagePanel(), 0));
    void* group = image ? QVGetGroupOfImage(image) : nullptr;
    QVFree(image);
    std::vector<char*> ids;
    for (int i = 0; i < QVGetImageCount(group); ++i)
        if (char* id = QVGetGroupImageID(group, i)) ids.push_back(id);
    SVolumeData* volume = QVCreateVolume(int(ids.size()), ids.data(), kVolumeSeparateSlices);
    g_report += "volume images=" + std::to_string(ids.size());
    if (volume) {
        int consistent = 1;
        for (int k = 0; k < volume->sliceCount; ++k) {
            const char* id = volume->imageIds[k];
            int32_t low = 0;
            QVImageGetQVMin(id, &low);
            const void* pixels = QVLockImageData(id);
            if (!pixels || QVImageGetType(id) != 1) {
                consistent = 0;
            } else {
                const auto* values = static_cast<const uint16_t*>(pixels);
                for (int i = 0; i < volume->columns * volume->rows; i += 97)
                    if (volume->slices[k][i] != std::min<int32_t>(values[i] + low - volume->smallest, 32767)) consistent = 0;
            }
            if (pixels) QVReleaseImageData(id);
        }
        char text[256];
        std::snprintf(text, sizeof text, " slices=%d size=%dx%d spacing=%.3f first=%s dir=%.3f,%.3f,%.3f smallest=%d frame=%s consistent=%d update=%d",
                      volume->sliceCount, volume->columns, volume->rows, volume->sliceSpacing, volume->imageIds[0],
                      volume->sliceDirection[0], volume->sliceDirection[1], volume->sliceDirection[2], volume->smallest,
                      volume->frameOfReference && *volume->frameOfReference ? "yes" : "no", consistent, QVUpdateVolume(volume));
        g_report += text;
        QVReleaseVolume(volume);
    }
    SVolumeData fake;
    const int fakeUpdate = QVUpdateVolume(&fake);
    QVReleaseVolume(&fake);
    QVVolumeCreationThresholds(4, 0.01, 0.02);
    QVVolumeDefaultCreationThresholds();
    g_report += std::string(" few=") + (QVCreateVolume(3, ids.data(), 0) ? "made" : "null") +
                " fake=" + std::to_string(fakeUpdate) + ";";
    for (char* id : ids) QVFree(id);
}

// A white 16 x 16 square at (2, 3) painted into the image it added last
// (another plug-in's paint, and rows that overlap, are refused), then its
// thumbnail drawn from a black picture.
void PaintNewImage() {
    std::vector<uint8_t> square(16 * 16, 255);
    const char* id = g_added.c_str();
    const int other = QVSetDicomImagePixelData(id, "nobody", 0, square.data(), 16, 16, 16, 2, 3);
    const int overlapping = QVSetDicomImagePixelData(id, kId, 0, square.data(), 8, 16, 16, 2, 3);
    const int painted = QVSetDicomImagePixelData(id, kId, 0, square.data(), 16, 16, 16, 2, 3);
    const int clipped = QVSetDicomImagePixelData(id, kId, 0, square.data(), 16, 16, 16, -8, -8);
    std::vector<uint8_t> black(64 * 64, 0);
    const int thumbnail = QVSetDicomImageThumbnailPixelData(id, kId, 0, black.data(), 0, 64, 64);
    const int thumbnailOther = QVSetDicomImageThumbnailPixelData(id, "nobody", 0, black.data(), 0, 64, 64);
    g_report += "paint other=" + std::to_string(other) + " overlapping=" + std::to_string(overlapping) +
                " painted=" + std::to_string(painted) + " clipped=" + std::to_string(clipped) +
                " thumbnail=" + std::to_string(thumbnail) + "/" + std::to_string(thumbnailOther) + ";";
}

// The first series of the first study that the active panel does not
// show put into the active panel's cell: whether the cell's panel is then
// the active one and what it shows; made-up places and groups change
// nothing, and a plug-in cell has no image panel.
void PlaceOtherSeries() {
    void* panel = QVGetActiveImagePanel();
    void* place = panel ? QVGetPlaceOfImagePanel(panel) : nullptr;
    char* shown = QVGetActiveImage();
    void* shownGroup = shown ? QVGetGroupOfImage(shown) : nullptr;
    char* study = QVGetStudyUID(0);
    void* group = nullptr;
    for (int i = 0; study && i < QVGetGroupCount(study) && !group; ++i)
        if (void* g = QVGetGroup(study, i); g && g != shownGroup) group = g;
    int bogus = 0;
    QVPutGroupToPlace(&bogus, group);
    QVPutGroupToPlace(place, &bogus);
    QVPutGroupToPlace(nullptr, group);
    const int unchanged = QVGetImagePanelOfPlace(place) == panel && QVGetActiveImagePanel() == panel ? 1 : 0;
    QVPutGroupToPlace(place, group);
    void* now = QVGetImagePanelOfPlace(place);
    char* active = QVGetActiveImage();
    char* first = group ? QVGetGroupImageID(group, 0) : nullptr;
    g_report += std::string("placed group=") + (group ? "yes" : "no") + " unchanged=" + std::to_string(unchanged) +
                " panel=" + (now ? "yes" : "no") + " isActive=" + std::to_string(now && now == QVGetActiveImagePanel() ? 1 : 0) +
                " image=" + (active ? active : "(null)") + " first=" + (first ? first : "(null)") +
                " bogusPlace=" + (QVGetImagePanelOfPlace(&bogus) || QVGetImagePanelOfPlace(nullptr) ? "panel" : "none") +
                " viewPlace=" + (g_view && QVGetImagePanelOfPlace(QVGetPlaceOfWindow(g_view)) ? "panel" : "none") + ";";
    QVFree(shown);
    QVFree(active);
    QVFree(first);
    QVFree(study);
}

// The plug-in's dialog: a window of its own, run in a loop of its own by
// QVPluginMFCDialogModal until a press in it (OK) or the viewer's cancel.
struct SDialog {
    HWND window = nullptr;
    int result = 0;
    bool ended = false;
};
SDialog g_dialog;

LRESULT DialogProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_LBUTTONDOWN) {
        g_dialog.result = 1;  // IDOK
        g_dialog.ended = true;
        return 0;
    }
    if (msg == WM_PAINT) {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(hwnd, &ps);
        RECT r{};
        GetClientRect(hwnd, &r);
        HBRUSH brush = CreateSolidBrush(RGB(200, 160, 40));
        FillRect(dc, &r, brush);
        DeleteObject(brush);
        EndPaint(hwnd, &ps);
        return 0;
    }
    return DefWindowProc(hwnd, msg, wParam, lParam);
}

void Mark(const char* what);

// The viewer's message box (the answer), then its dialog run by the viewer
// (the result, also in the marker file: the viewer may end on the way), and
// the calls that run nothing.
void AskTheUser() {
    const int answer = QVMessageBox("Keep the painted result?", "Test plug-in", 0x4 | 0x20);  // yes/no, question
    g_report += "box " + std::to_string(answer) + ";";
    const int refused = QVDoModal(&g_dialog, "nobody") + QVDoModal(nullptr, kId);
    const int result = QVDoModal(&g_dialog, kId);
    g_report += "modal " + std::to_string(result) + " refused=" + std::to_string(refused) + ";";
    Mark(("modal " + std::to_string(result)).c_str());
}

// Its view hidden (a made-up window and a window of the viewer stay); its
// cell has no image panel.
void HideView() {
    HWND cell = g_view ? GetParent(g_view) : nullptr;
    int bogus = 0;
    const int answers = QVHidePanel(reinterpret_cast<HWND>(&bogus)) + QVHidePanel(nullptr) + QVHidePanel(cell);
    void* place = QVGetPlaceOfWindow(g_view);
    const int result = QVHidePanel(g_view);
    g_report += "hide " + std::to_string(result) + " answers=" + std::to_string(answers) +
                " place=" + (place ? "found" : "none") + " panelThere=" + (QVGetImagePanelOfPlace(place) ? "yes" : "no") +
                " visible=" + std::to_string(g_view && IsWindowVisible(g_view) ? 1 : 0) +
                " cellVisible=" + std::to_string(cell && IsWindowVisible(cell) ? 1 : 0) + ";";
}

// Asked to, it answers a point with one of its own: this many mm along x
// at once (while the viewer hands the point out), or along z from a message
// it posts itself (the point kept until then).
int g_echoOffset = 0;
bool g_echoLater = false;
std::string g_echoImage;
double g_echoPoint[3] = {};
bool g_inOwnEcho = false;  // its own point comes back to it: not answered

// Orientation letters over its view from now on (an axial image's row and
// column directions), drawn again at once.
bool g_orientation = false;
void DrawOrientationInView() {
    g_orientation = true;
    if (g_view) RedrawWindow(g_view, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    g_report += "orientation;";
}

// The 3D cursor set outside a hand-out and a drag (nothing happens), then
// cleared.
void SetCursorOutsideADrag() {
    char* image = QVGetActiveImage();
    double x = 0, y = 0, z = 0;
    QVImageGetQVPosition(image, &x, &y, &z);
    QVSetMagicX(image, x, y, z);
    QVSetMagicX("nothing_1", x, y, z);
    QVSetMagicX(nullptr, x, y, z);
    QVClearMagicX();
    g_report += std::string("magic image=") + (image ? image : "(null)") + ";";
    QVFree(image);
}

// The shared-reading calls from its view: control (alone, the viewer has
// it), its window/level and data sent to itself first (heard below) and to
// the peers, sent to the peers only, an update of its tool (no session: not
// asked), and the calls that send nothing.
void Collaborate() {
    SPluginWindowLevel record{};
    record.width = 400;
    record.level = 40;
    const char data[] = "shared";
    int bogus = 0;
    const int control = QVHasCollaborationControl();
    QVSendToolStateToCollaborationPeers(g_view, 1, &record, 1);
    QVSendToolStateToCollaborationPeers(g_view, 2, &record, 0);
    QVSendToolStateToCollaborationPeers(reinterpret_cast<HWND>(&bogus), 1, &record, 1);
    QVSendDataToCollaborationPeers(g_view, data, 6, 1);
    QVSendDataToCollaborationPeers(g_view, data, 6, 0);
    QVSendDataToCollaborationPeers(g_view, data, 0, 1);
    QVSendDataToCollaborationPeers(g_view, nullptr, 6, 1);
    const int updated = QVUpdateTool(g_view, 1) + QVUpdateTool(g_view, 7) + QVUpdateTool(nullptr, 1);
    g_report += "collaborate control=" + std::to_string(control) + " updated=" + std::to_string(updated) + ";";
}

// The studies of the open document and of the study list's kinds: the
// current study (c), the priors (p), the later groups' studies (u).
void ReportStudyList() {
    auto uid = [](int n) {
        char* text = QVGetStudyUID(n);
        const std::string copy = text ? text : "(null)";
        QVFree(text);
        return copy;
    };
    g_report += "studies n0=" + uid(0) + " n1=" + uid(1) + " n2=" + uid(2) + " c0=" + uid(65536 * 99) +
                " c1=" + uid(65536 * 99 + 1) + " p0=" + uid(65536 * 112) + " p1=" + uid(65536 * 112 + 1) +
                " u0=" + uid(65536 * 117) + " neg=" + uid(-1) + ";";
}

// A file of every number form: a new image of the active one's study
// whose data set and whose derivation item the typed setters fill, with a
// sequence item and a sequence taken out again and a tag removed; added to
// the viewer, it is read back through the element readers by tag and by
// position. The active image's rescale, diagnostic flag and the short table
// name are reported beside it.
void MakeTypedFile() {
    char* source = QVGetImageID(QVGetView(QVGetActiveImagePanel(), 0));
    g_report += "typed";
    if (!source) {
        g_report += " none;";
        return;
    }
    double slope = -1, intercept = -1, qvSlope = -1, qvIntercept = -1;
    const int rescale = QVImageGetRescaleSlope(source, &slope) + QVImageGetRescaleIntercept(source, &intercept) +
                        QVImageGetQVRescaleIntercept(source, &qvIntercept) + QVImageGetQVRescaleSlope(source, &qvSlope);
    char numbers[160];
    std::snprintf(numbers, sizeof numbers, " rescale=%d slope=%g intercept=%g same=%d nondiag=%d", rescale, slope, intercept,
                  slope == qvSlope && intercept == qvIntercept ? 1 : 0, QVIsNonDiagnostic(source));
    g_report += numbers;
    int bogus = 0;
    double untouched = 7;
    const int unknown = QVImageGetRescaleSlope("nothing", &untouched) + QVIsNonDiagnostic("nothing");
    g_report += " unknown=" + std::to_string(unknown) + (untouched == 7 ? "" : "!");
    uint8_t* table = QVCreateConvertab8(400, 40, 0, source, 12);
    uint8_t* named = QVCreateConvertQVTab8(400, 40, 0, source, 12);
    g_report += std::string(" table=") + (table && named && std::memcmp(table, named, 65536) == 0 ? "same" : "differs");
    QVFree(table);
    QVFree(named);

    const int columns = 4, rows = 3;
    void* file = QVCreateNewDicomFile(kId, source, nullptr, 1, columns, rows, "2.25.31415926535897932384");
    g_report += std::string(" made=") + (file ? "1" : "0") +
                " other=" + (QVCreateNewDicomFile("nobody", source, nullptr, 1, columns, rows, nullptr) ? "1" : "0");
    QVNewFileNewSeriesUID(file, nullptr, 0);
    QVNewFileSetDatasetString(file, 0x0008, 0x103E, "Typed values");
    const uint8_t icc[] = {1, 2, 3, 4};
    const uint8_t signedBytes[] = {0xFE, 0x7F};
    const uint8_t bytes[] = {9, 8, 7, 6};
    const uint8_t inserted[] = {5, 5};
    const int16_t ss[] = {-1234};
    const int32_t sl[] = {-70000};
    const uint16_t us[] = {3, 65535};
    const uint32_t ul[] = {4000000000u, 7};
    const float fl[] = {1.5f, -2.25f};
    const double fd[] = {0.125, 1e9};
    const double offset[] = {-3.5};
    const double tiny[] = {1e-7};
    const float kvp[] = {120.5f};
    const double dose[] = {5};
    QVNewFileSetDatasetString(file, 0x0029, 0x0010, "QV TEST");
    QVNewFileSetDatasetUint8(file, 0x0028, 0x2000, icc, 4);
    QVNewFileSetDatasetSint8(file, 0x0029, 0x1001, signedBytes, 2);
    QVNewFileSetDatasetUint8Array(file, 0x0029, 0x1002, bytes, 4);
    QVNewFileInsertDatasetUint8Array(file, 0x0029, 0x1003, inserted, 2);
    QVNewFileSetDatasetSint16(file, 0x0018, 0x9219, ss, 1);
    QVNewFileSetDatasetSint32(file, 0x0018, 0x6020, sl, 1);
    QVNewFileSetDatasetUint16(file, 0x0008, 0x0306, us, 2);
    QVNewFileSetDatasetUint32(file, 0x0008, 0x1161, ul, 2);
    QVNewFileSetDatasetFloat32(file, 0x0018, 0x2043, fl, 2);
    QVNewFileSetDatasetFloat64(file, 0x0008, 0x1163, fd, 2);
    QVNewFileInsertDatasetFloat64(file, 0x0008, 0x2134, offset, 1);
    // Decimal strings: a value too small for six decimals, a float.
    QVNewFileSetDatasetFloat64(file, 0x0018, 0x0050, tiny, 1);
    QVNewFileSetDatasetFloat32(file, 0x0018, 0x0060, kvp, 1);
    QVNewFileSetDatasetFloat64(file, 0x0018, 0x0028, dose, 1);
    QVNewFileRemoveDatasetTag(file, 0x0018, 0x0028);
    QVNewFileRemoveDatasetTag(&bogus, 0x0018, 0x0060);

    // A derivation item of every element form; the element tags in tag order.
    void* sequenceTag = QVNewFileCreateDicomTag(0x0008, 0x9215, nullptr);
    void* referencedTag = QVNewFileCreateDicomTag(0x0008, 0x1140, nullptr);
    void* sourceTag = QVNewFileCreateDicomTag(0x0008, 0x2112, nullptr);
    const int tags[][2] = {{0x0008, 0x0306}, {0x0008, 0x1161}, {0x0008, 0x1163}, {0x0018, 0x2043},
                           {0x0018, 0x6020}, {0x0018, 0x9219}, {0x0028, 0x2000}};
    void* elementTags[7] = {};
    for (int i = 0; i < 7; ++i) elementTags[i] = QVNewFileCreateDicomTag(tags[i][0], tags[i][1], nullptr);
    void *main = nullptr, *same = nullptr, *sequence = nullptr, *item = nullptr, *second = nullptr;
    QVNewFileGetMainItem(file, &main);
    QVGetMainItem(main, &same);
    QVNewFileAddSequence(file, nullptr, &sequence, sequenceTag);
    QVNewFileAddItem(file, sequence, &item);
    QVNewFileAddItem(file, sequence, &second);
    void* elements[7] = {};
    for (int i = 0; i < 7; ++i) QVNewFileAddElement(file, item, &elements[i], elementTags[i]);
    QVNewFileSetElementUint16(file, elements[0], us, 2);
    QVNewFileSetElementUint32(file, elements[1], ul, 2);
    QVNewFileSetElementFloat64(file, elements[2], fd, 2);
    QVNewFileSetElementFloat32(file, elements[3], fl, 2);
    QVNewFileSetElementSint32(file, elements[4], sl, 1);
    QVNewFileSetElementSint16(file, elements[5], ss, 1);
    QVNewFileSetElementUint8(file, elements[6], icc, 4);
    // The second item's profile comes from the signed form, then the item goes.
    void* secondIcc = nullptr;
    QVNewFileAddElement(file, second, &secondIcc, elementTags[6]);
    QVNewFileSetElementSint8(file, secondIcc, signedBytes, 2);
    QVNewFileRemoveItem(file, sequence, second);
    // A sequence of its own that goes again.
    void *referenced = nullptr, *referencedItem = nullptr, *sourceSequence = nullptr;
    QVNewFileAddSequence(file, nullptr, &referenced, referencedTag);
    QVNewFileAddItem(file, referenced, &referencedItem);
    QVNewFileAddSequence(file, nullptr, &sourceSequence, sourceTag);
    QVNewFileRemoveSequence(file, nullptr, sourceSequence);
    g_report += std::string(" main=") + (main && same == main ? "same" : "differs");
    void* cursor = nullptr;
    int items = 0;
    while (QVNewFileGetNextItem(sequence, &cursor)) ++items;
    g_report += " items=" + std::to_string(items);
    QVNewFileFreeDicomTag(&sequenceTag);
    QVNewFileFreeDicomTag(&referencedTag);
    QVNewFileFreeDicomTag(&sourceTag);
    for (void*& tag : elementTags) QVNewFileFreeDicomTag(&tag);

    char error[128] = "";
    char* added = QVNewFileAddToViewerEx(file, error, 0);
    g_report += std::string(" added=") + (added ? added : "(null)") + " error=[" + error + "]";
    if (added && *added) {
        g_added = added;
        QVRefreshImage(added);
        g_report += " panels=" + std::to_string(QVUpdateStudyPanels());
        void* dataset = QVGetDicomDataSet(added);
        uint16_t u16 = 0;
        float f32 = 0;
        int32_t s32 = 0;
        char read[200];
        // Each read before its value is looked at.
        const int gotU16 = QVGetDicomUint16(dataset, 0x0008, 0x0306, 1, &u16);
        const int gotF32 = QVGetDicomFloat32(dataset, 0x0018, 0x2043, 1, &f32);
        const int gotS32 = QVGetDicomSint32(dataset, 0x0018, 0x6020, 0, &s32);
        std::snprintf(read, sizeof read, " byTag=%d:%u,%d:%g,%d:%d", gotU16, unsigned(u16), gotF32, double(f32), gotS32, s32);
        g_report += read;
        auto hex = [](const uint8_t* b, int n) {
            std::string out;
            char two[4];
            for (int i = 0; i < n && b; ++i) {
                std::snprintf(two, sizeof two, "%02x", b[i]);
                out += two;
            }
            return b ? out : std::string("(null)");
        };
        uint8_t* icc1 = QVGetUint8Array(dataset, 0x0028, 0x2000);
        g_report += " icc=" + hex(icc1, 4);
        QVFree(icc1);
        // The derivation item by position: the sequence (both names), its
        // first item, and its elements in tag order.
        void* byTag = QVGetSequence(dataset, 0x0008, 0x9215);
        void* asDicom = QVGetDicomSequence(dataset, 0x0008, 0x9215);
        void* first = QVGetSequenceIndex(byTag, 0);
        uint16_t us1 = 0;
        int32_t sl0 = 0;
        float fl0 = 0;
        const int gotUs1 = QVGetDicomUint16Index(first, 0, 1, &us1);
        const int gotSl0 = QVGetDicomSint32Index(first, 4, 0, &sl0);
        const int gotFl0 = QVGetDicomFloat32Index(first, 3, 0, &fl0);
        std::snprintf(read, sizeof read, " sequence=%s byIndex=%d:%u,%d:%d,%d:%g,%d", byTag && byTag == asDicom ? "same" : "differs",
                      gotUs1, unsigned(us1), gotSl0, sl0, gotFl0, double(fl0), QVGetDicomElementCount(first));
        g_report += read;
        // The other number forms of the same values, by tag and by position.
        uint32_t ul1 = 0, itemUl1 = 0;
        double fd1 = 0, itemFd1 = 0;
        int16_t itemSs = 0;
        const int gotUl1 = QVGetDicomUint32(dataset, 0x0008, 0x1161, 1, &ul1);
        const int gotFd1 = QVGetDicomFloat64(dataset, 0x0008, 0x1163, 1, &fd1);
        const int gotItemUl1 = QVGetDicomUint32Index(first, 1, 1, &itemUl1);
        const int gotItemFd1 = QVGetDicomFloat64Index(first, 2, 1, &itemFd1);
        const int gotItemSs = QVGetDicomSint16Index(first, 5, 0, &itemSs);
        std::snprintf(read, sizeof read, " wide=%d:%u,%d:%g,%d:%u,%d:%g,%d:%d", gotUl1, unsigned(ul1), gotFd1, fd1, gotItemUl1,
                      unsigned(itemUl1), gotItemFd1, itemFd1, gotItemSs, int(itemSs));
        g_report += read;
        uint8_t* bytes1 = QVGetDicomUint8Array(dataset, 0x0029, 0x1002);
        uint8_t* itemBytes = QVGetUint8ArrayIndex(first, 6);
        g_report += " bytes=" + hex(bytes1, 4) + " itemBytes=" + hex(itemBytes, 4);
        QVFree(bytes1);
        QVFree(itemBytes);
        char* text = QVDicomToString(dataset, 0x0018, 0x9219);
        char* itemText = QVDicomToStringIndex(first, 0);
        void* firstAgain = QVGetDicomSequenceIndex(byTag, 0);
        char* study = QVImageGetStudyUID(added);
        char* sourceStudy = QVImageGetStudyUID(source);
        void* meta = QVGetDicomMetaInfo(added);
        char* metaSop = meta ? QVGetDicomStringArray(meta, 0x0002, 0x0003) : nullptr;
        g_report += std::string(" text=[") + (text ? text : "(null)") + "] itemText=[" + (itemText ? itemText : "(null)") + "]" +
                    " itemAgain=" + (firstAgain && firstAgain == first ? "same" : "differs") +
                    " study=" + (study && sourceStudy && std::strcmp(study, sourceStudy) == 0 ? "same" : "differs") +
                    " metaSop=" + (metaSop ? metaSop : "(null)");
        QVFree(text);
        QVFree(itemText);
        QVFree(study);
        QVFree(sourceStudy);
        QVFree(metaSop);
        uint8_t* icc2 = QVGetDicomUint8ArrayIndex(first, 6);
        g_report += " itemIcc=" + hex(icc2, 4);
        QVFree(icc2);
        g_report += std::string(" pastItems=") + (QVGetSequenceIndex(byTag, 1) ? "item" : "none");
        uint16_t none = 77;
        const int stale = QVGetDicomUint16Index(&bogus, 0, 0, &none);
        const bool staleBytes = QVGetDicomUint8ArrayIndex(&bogus, 0) != nullptr, staleSequence = QVGetSequence(&bogus, 8, 0x9215) != nullptr;
        g_report += " stale=" + std::to_string(stale) + (staleBytes ? "bytes" : "") + (staleSequence ? "seq" : "") + (none == 77 ? "" : "!");
    }
    QVFree(added);
    QVFree(source);
    g_report += ";";
}

LRESULT ViewProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(hwnd, &ps);
        RECT r{};
        GetClientRect(hwnd, &r);
        HBRUSH brush = CreateSolidBrush(kViewColor);
        FillRect(dc, &r, brush);
        DeleteObject(brush);
        if (!g_picture.empty()) {
            BITMAPINFO info{};
            info.bmiHeader.biWidth = g_pictureWidth;
            info.bmiHeader.biHeight = g_pictureHeight;
            info.bmiHeader.biBitCount = 32;
            SetDIBitsToDevice(dc, 0, 0, DWORD(g_pictureWidth), DWORD(g_pictureHeight), 0, 0, 0, UINT(g_pictureHeight),
                              g_picture.data(), &info, DIB_RGB_COLORS);
        }
        if (g_orientation) {
            static const double row[3] = {1, 0, 0}, column[3] = {0, 1, 0};
            QVDrawOrientation(row, column, dc, r.right / 2, r.bottom / 2, r.right, r.bottom);
        }
        EndPaint(hwnd, &ps);
        return 0;
    }
    case WM_ERASEBKGND:
        return 1;
    case kPluginMsgState:
        if (lParam) *reinterpret_cast<char**>(lParam) = Copy("view " + std::to_string(g_views) + (wParam ? " full" : ""));
        return 0;
    case kPluginMsgStateEx:
        if (lParam) *reinterpret_cast<char**>(lParam) = Copy("(EXST 0 0)");
        return 0;
    case kPluginMsgNotify:
        // The tile layout (two ints) and the 3D cursor's point (a sized record).
        if (wParam == kPluginNotifyTileLayout && lParam) {
            const auto* layout = reinterpret_cast<const SPluginTileLayout*>(lParam);
            g_report += "tiles " + std::to_string(layout->rows) + "x" + std::to_string(layout->columns) + ";";
            return 1;
        }
        // A tool state (its own sent back, or a peer's): the code and the size.
        if ((wParam == 0 || wParam == 1 || wParam == 2 || wParam == 10) && lParam) {
            g_report += "tool " + std::to_string(wParam) + " size=" + std::to_string(*reinterpret_cast<const int32_t*>(lParam)) +
                        ";";
            // A window/level to apply (a preset chosen in the viewer): what it holds.
            const auto* light = reinterpret_cast<const SPluginWindowLevelDouble*>(lParam);
            if (wParam == kPluginToolWindowLevelDouble && light->size >= int32_t(sizeof *light) && light->presetName[0]) {
                char text[1200];
                std::snprintf(text, sizeof text, "apply %.0f/%.0f %s series=%.0f..%.0f;", light->width, light->level,
                              light->presetName, light->seriesSmallest, light->seriesLargest);
                g_report += text;
                // The image it shows, drawn at that window.
                if (!g_shownImage.empty()) {
                    g_report += "redrawn";
                    PictureOfImage(g_shownImage.c_str(), *light);
                    InvalidateRect(hwnd, nullptr, FALSE);
                }
            }
            return 1;
        }
        if (wParam == kPluginNotifyPoint && lParam) {
            const auto* point = reinterpret_cast<const SPluginPointRecord*>(lParam);
            if (point->size < int32_t(sizeof *point)) return 0;
            char text[160];
            std::snprintf(text, sizeof text, "point %s %.1f,%.1f,%.1f;", point->imageId ? point->imageId : "(null)", point->x,
                          point->y, point->z);
            g_report += text;
            // Asked to, it answers with a point of its own beside it.
            if (g_inOwnEcho) {
                g_report += "own;";
            } else if (g_echoOffset != 0 && g_echoLater) {
                g_echoImage = point->imageId ? point->imageId : "";
                g_echoPoint[0] = point->x, g_echoPoint[1] = point->y, g_echoPoint[2] = point->z + g_echoOffset;
                PostMessage(hwnd, kEchoLater, 0, 0);
            } else if (g_echoOffset != 0) {
                g_report += "echo;";
                QVSetMagicX(point->imageId, point->x + g_echoOffset, point->y, point->z);
            }
            return 1;
        }
        return 0;
    case kPluginMsgCollab:
        if (wParam && lParam > 0 && lParam < 64)
            g_report += "data " + std::string(reinterpret_cast<const char*>(wParam), size_t(lParam)) + ";";
        return 1;
    case kPluginMsgToolState:
        g_report += "tool asked " + std::to_string(wParam) + ";";
        return 1;
    case kPluginMsgHandOver:
        if (lParam) return TakesPanel(reinterpret_cast<void*>(wParam)) ? 5 : 0;
        TakeOverPanel(hwnd, reinterpret_cast<void*>(wParam));
        return 0;
    case kPluginMsgDoubleClick:
        // A linked image asked of the active cell's view: left to the
        // global window.
        g_report += "view linked;";
        return 0;
    case kPluginMsgCommand:
        if (wParam && reinterpret_cast<SPluginCommandRequest*>(wParam)->command == 9 &&
            reinterpret_cast<SPluginCommandRequest*>(wParam)->code == 0) {
            g_report += "close view;";
            PostMessage(hwnd, kViewClose, 0, 0);
            return 1;
        }
        return 0;
    case WM_LBUTTONDOWN:
        // A press in the view makes its cell the active one, as a plug-in's view does.
        g_report += "pressed;";
        QVActivateInGrid(hwnd);
        return 0;
    case kEchoLater:
        {
            char text[64];
            std::snprintf(text, sizeof text, "echoed %.1f;", g_echoPoint[2]);
            g_report += text;
        }
        g_inOwnEcho = true;
        QVSetMagicX(g_echoImage.c_str(), g_echoPoint[0], g_echoPoint[1], g_echoPoint[2]);
        g_inOwnEcho = false;
        return 0;
    case kViewClose:
        QVDestroyPluginWindow(hwnd);
        return 0;
    case WM_DESTROY:
        if (g_view == hwnd) g_view = nullptr;
        g_report += "view gone;";
        return 0;
    default:
        return DefWindowProc(hwnd, msg, wParam, lParam);
    }
}

HWND MakeView(HWND parent) {
    if (!parent) return nullptr;
    ++g_views;
    RECT r{};
    GetClientRect(parent, &r);
    g_view = CreateWindowEx(0, kClassPrefix "View", "", WS_CHILD | WS_VISIBLE, 0, 0, r.right, r.bottom, parent, 0, nullptr);
    ReportDocument();
    ReportSession();
    return g_view;
}
int g_busy = 0;
int g_initialized = 0;

void Mark(const char* what) {
    const char* path = std::getenv("QV_TEST_PLUGIN_MARKER");
    if (!path || !*path) return;
    if (FILE* file = std::fopen(path, "a")) {
        std::fprintf(file, "%s %s\n", what, kId);
        std::fclose(file);
    }
}

__attribute__((constructor)) void Constructed() { Mark("constructed"); }

LRESULT Proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == kPluginMsgCommand && wParam) {
        auto* request = reinterpret_cast<SPluginCommandRequest*>(wParam);
        auto* target = reinterpret_cast<SPluginCommandTarget*>(lParam);
        if (request->code == -1) {
            g_report += "update " + std::to_string(request->command) + ";";
            // Command 2 is enabled and indeterminate, command 3 enables itself.
            if (request->command == 2) request->reply = kPluginReplyEnabled | kPluginReplyIndeterminate;
            if (request->command == 3 && target) {
                QVEnableCmdUI(target->commandUI, 1);
                request->reply = kPluginReplyHandled;
            }
        } else {
            g_report += "command " + std::to_string(request->command) + ";";
            if (request->command == 4) QVCreateWindowInActiveCell(kId, 4);
            if (request->command == 5 && g_view) QVDestroyPluginWindow(g_view);
            if (request->command == 6) g_report += std::string("active ") + (QVGetActivePluginWindow(kId) ? "view" : "none") + ";";
            if (request->command == 7) ReportSession();
            if (request->command == 10) ReportPanels();
            if (request->command == 11) MakeNewImage();
            if (request->command == 14) ReportImageState();
            if (request->command == 15) MakePresentationState();
            if (request->command == 16) ReportProfile();
            if (request->command == 17) WaitForImages();
            if (request->command == 18) StartTasks();
            if (request->command == 19) StopTask();
            if (request->command == 20) {
                QVSetGrid1x1AndCreate("nobody", 4);
                QVSetGrid1x1AndCreate(kId, 4);
            }
            if (request->command == 21) DrawActiveImage();
            if (request->command == 22) MakeVolume();
            if (request->command == 23 && !g_added.empty()) PaintNewImage();
            if (request->command == 24) PlaceOtherSeries();
            if (request->command == 25) AskTheUser();
            if (request->command == 26) HideView();
            if (request->command == 27) DrawOrientationInView();
            if (request->command == 28) SetCursorOutsideADrag();
            if (request->command == 29) Collaborate();
            if (request->command == 30) ReportStudyList();
            if (request->command == 34) MakeTypedFile();
            if (request->command == 13 && !g_added.empty()) {
                // Another plug-in's delete leaves it; its own takes it.
                QVDeleteImage("nobody", g_added.c_str());
                const int kept = QVCanDeleteImage(kId, g_added.c_str());
                QVDeleteImage(kId, g_added.c_str());
                g_report += "deleted kept=" + std::to_string(kept) + " after=" +
                            std::to_string(QVCanDeleteImage(kId, g_added.c_str())) + ";";
            }
            if (request->command == 12) {
                // Its view full screen, or back: the state before, after, and
                // a request for the state it already has changes nothing.
                const int was = QVIsFullScreenPluginWindow(g_view);
                const int now = QVSetFullScreenPluginWindow(g_view, was ? 0 : 1);
                const int same = QVSetFullScreenPluginWindow(g_view, now);
                g_report += "full " + std::to_string(was) + "->" + std::to_string(now) + " same=" + std::to_string(same) +
                            " none=" + std::to_string(QVSetFullScreenPluginWindow(nullptr, 1) + QVIsFullScreenPluginWindow(g_window)) + ";";
            }
            if (request->command == 8) {
                // Its view made again in the cell of the present one; a
                // made-up place and a null ID make nothing.
                void* place = QVGetPlaceOfWindow(g_view);
                int bogus = 0;
                g_report += std::string("place ") + (place ? "found" : "none") +
                            (QVGetPalceOfWindow(g_view) == place ? "" : " differs") + ";";
                QVCreateWindowInPlace(kId, &bogus, 4);
                QVCreateWindowInPlace(nullptr, place, 4);
                QVCreateWindowInPlace(kId, place, 4);
            }
        }
        return 1;
    }
    if (msg == kPluginMsgNotify) {
        const auto* record = reinterpret_cast<const SPluginSwitchRecord*>(lParam);
        if (record && record->size >= int32_t(sizeof *record))
            g_report += "notify " + std::to_string(wParam) + "=" + std::to_string(record->value) + ";";
        return 1;
    }
    if (msg == kPluginMsgDoubleClick) {
        // A linked image of this plug-in: request 2 opens a view of its own
        // in the place of the image panel that shows it.
        const int64_t code = wParam ? *reinterpret_cast<const int64_t*>(wParam) : 0;
        void* panel = QVGetImagePanelOfView(reinterpret_cast<void*>(lParam));
        void* place = panel ? QVGetPlaceOfImagePanel(panel) : nullptr;
        g_report += "linked " + std::to_string(code) + (place ? " in place" : " nowhere") + ";";
        if (code != 2 || !place) return 0;
        QVCreateWindowInPlace(kId, place, 4);
        return 1;
    }
    if (msg == kTaskNews) {
        std::lock_guard hold(g_taskMutex);
        g_report += g_taskNews;
        g_taskNews.clear();
        return 0;
    }
    if (msg == kPluginMsgBusy) return g_busy;
    if (msg == kPluginMsgIdle) {
        g_report += "tick;";
        return 0;
    }
    return DefWindowProc(hwnd, msg, wParam, lParam);
}

// A popup built with the window layer's menu handles and handed to the
// viewer under "Plugins\Test tools\Handed menu": its command 31, a
// separator and, in its submenu "More", 32. What the calls answered (the
// popup handed; refused: no handle, a destroyed one, an unknown plug-in,
// no path; the popup made a submenu of its own submenu) is kept apart from
// the report.
std::string g_popup;
void HandOverPopup() {
    HMENU popup = CreatePopupMenu();
    HMENU more = CreatePopupMenu();
    AppendMenu(popup, MF_STRING, 31, "Handed first");
    AppendMenu(popup, MF_SEPARATOR, 0, nullptr);
    AppendMenu(more, MF_STRING, 32, "Handed second");
    AppendMenu(popup, MF_POPUP, reinterpret_cast<UINT_PTR>(more), "More");
    const BOOL cycle = AppendMenu(more, MF_POPUP, reinterpret_cast<UINT_PTR>(popup), "Back");
    const int handed = QVAddSubMenuFromHandle(kId, 0, "Plugins\\Test tools\\Handed menu", popup);
    HMENU gone = CreatePopupMenu();
    AppendMenu(gone, MF_STRING, 33, "Never shown");
    DestroyMenu(gone);
    const int refused = QVAddSubMenuFromHandle(kId, 0, "Plugins\\Refused", nullptr) +
                        QVAddSubMenuFromHandle(kId, 0, "Plugins\\Refused", gone) +
                        QVAddSubMenuFromHandle("nobody", 0, "Plugins\\Refused", popup) +
                        QVAddSubMenuFromHandle(kId, 0, nullptr, popup);
    // The viewer keeps the items, not the popup.
    DestroyMenu(popup);
    g_popup = "popup handed=" + std::to_string(handed) + " refused=" + std::to_string(refused) +
                " cycle=" + std::to_string(cycle) + " left=" + std::to_string(GetMenuItemCount(more)) + ";";
}

}  // namespace

#ifdef QV_TEST_PLUGIN_OWN_LIBRARY
// Its name comes from its own library.
extern "C" const char* QVTestPartName();
PLUGIN_EXPORT const char* QVPluginGetHumanName() { return QVTestPartName(); }
#else
PLUGIN_EXPORT const char* QVPluginGetHumanName() { return kName; }
#endif
PLUGIN_EXPORT const char* QVPluginGetUniquePluginID() { return kId; }

PLUGIN_EXPORT void QVPluginInitialize() {
    ++g_initialized;
    g_report += "initialize;";
    WNDCLASS wc;
    wc.lpfnWndProc = Proc;
    wc.lpszClassName = kClassPrefix "Messages";
    RegisterClass(&wc);
    g_window = CreateWindowEx(0, wc.lpszClassName, "", 0, 0, 0, 0, 0, HWND_MESSAGE, 0, nullptr);
    WNDCLASS view{};
    view.lpfnWndProc = ViewProc;
    view.lpszClassName = kClassPrefix "View";
    RegisterClass(&view);
    WNDCLASS dialog{};
    dialog.lpfnWndProc = DialogProc;
    dialog.lpszClassName = kClassPrefix "Dialog";
    RegisterClass(&dialog);
    QVAddMenu(kId, 0, "Plugins\\Show test state", 1, 0);
    QVAddMenu(kId, 0, "Plugins\\Test tools\\&Count\tCtrl+K", 2, 0);
    QVAddMenu(kId, 0, "Plugins\\Test tools\\", 0, 1);
    QVAddMenu(kId, 0, "Plugins\\Test tools\\Enable itself", 3, 0);
    QVAddMenu(kId, 0, "Plugins\\Open test view", 4, 0);
    QVAddMenu(kId, 0, "Plugins\\Close test view", 5, 0);
    QVAddMenu(kId, 0, "Plugins\\Test tools\\Which view is active", 6, 0);
    QVAddMenu(kId, 0, "Plugins\\Test tools\\Report session", 7, 0);
    QVAddMenu(kId, 0, "Plugins\\Test tools\\Open test view in its place", 8, 0);
    QVAddMenu(kId, 0, "Plugins\\Report image panel", 10, 0);
    QVAddMenu(kId, 0, "Plugins\\Make new image", 11, 0);
    QVAddMenu(kId, 0, "Plugins\\Test tools\\Full screen view", 12, 0);
    QVAddMenu(kId, 0, "Plugins\\Delete new image", 13, 0);
    QVAddMenu(kId, 0, "Plugins\\Image state and quality", 14, 0);
    QVAddMenu(kId, 0, "Plugins\\Make presentation state", 15, 0);
    QVAddMenu(kId, 0, "Plugins\\Keep options", 16, 0);
    QVAddMenu(kId, 0, "Plugins\\Wait for images", 17, 0);
    QVAddMenu(kId, 0, "Plugins\\Run tasks", 18, 0);
    QVAddMenu(kId, 0, "Plugins\\Stop task", 19, 0);
    QVAddMenu(kId, 0, "Plugins\\One cell view", 20, 0);
    QVAddMenu(kId, 0, "Plugins\\Draw active image", 21, 0);
    QVAddMenu(kId, 0, "Plugins\\Make volume", 22, 0);
    QVAddMenu(kId, 0, "Plugins\\Paint new image", 23, 0);
    QVAddMenu(kId, 0, "Plugins\\Place other series", 24, 0);
    QVAddMenu(kId, 0, "Plugins\\Ask the user", 25, 0);
    QVAddMenu(kId, 0, "Plugins\\Hide view", 26, 0);
    QVAddMenu(kId, 0, "Plugins\\Orientation in view", 27, 0);
    QVAddMenu(kId, 0, "Plugins\\Cursor outside a drag", 28, 0);
    QVAddMenu(kId, 0, "Plugins\\Collaborate", 29, 0);
    QVAddMenu(kId, 0, "Plugins\\Report study list", 30, 0);
    QVAddMenu(kId, 0, "Plugins\\Typed values", 34, 0);
    static int bitmap = 0;
    QVAddButtonToPluginToolbar(kId, 1, 9, &bitmap);
    HandOverPopup();
}

PLUGIN_EXPORT void QVPluginDelete() {
    if (g_window) DestroyWindow(g_window);
    g_window = nullptr;
    // Its class names this library's procedure: it goes with the library.
    UnregisterClass(kClassPrefix "Messages");
    UnregisterClass(kClassPrefix "View");
    UnregisterClass(kClassPrefix "Dialog");
    Mark("deleted");
}

PLUGIN_EXPORT HWND QVPluginGetGlobalMessageWindow() { return g_window; }
PLUGIN_EXPORT HWND QVPluginCreatePluginWindow(int command, HWND parent) {
    g_report += "create " + std::to_string(command) + ";";
    return command == 4 ? MakeView(parent) : nullptr;
}
PLUGIN_EXPORT HWND QVPluginCreatePluginWindowState(const char* state, HWND parent) {
    g_report += std::string("restore ") + (state ? state : "(null)") + ";";
    return state && std::strncmp(state, "view", 4) == 0 ? MakeView(parent) : nullptr;
}
PLUGIN_EXPORT HWND QVPluginCreatePluginWindowStateEx(const char* state, const char* extended, HWND parent) {
    g_report += std::string("restore ") + (state ? state : "(null)") + " ext " + (extended ? extended : "(null)") + ";";
    return state && std::strncmp(state, "view", 4) == 0 ? MakeView(parent) : nullptr;
}
#ifndef QV_TEST_PLUGIN_NO_FREE
PLUGIN_EXPORT void QVPluginFree(void* block) {
    g_report += block ? "free;" : "free null;";
    std::free(block);
}
#endif
PLUGIN_EXPORT int QVPluginHasImageGroup(const char* imageId) {
    g_report += std::string("has ") + (imageId ? imageId : "") + ";";
    return 1;
}

// Each complete image of the open document received without loss, kept
// apart from the report (images complete at any time).
std::string g_ready;
PLUGIN_EXPORT void QVPluginImageNotification(const char* imageId) {
    g_ready += std::string(imageId ? imageId : "(null)") + ";";
}

PLUGIN_EXPORT int QVPluginNewViewSession(const char* viewSessionId) {
    g_report += std::string("session ") + (viewSessionId ? viewSessionId : "(null)") + ";";
    return 0;
}

PLUGIN_EXPORT int QVPluginCloseViewSession(const char* viewSessionId) {
    g_report += std::string("end ") + (viewSessionId ? viewSessionId : "(null)") + ";";
    return 0;
}

// Its dialog run modally: a window of its own and a loop until the dialog
// ends; the viewer's cancel ends it with IDCANCEL.
PLUGIN_EXPORT int QVPluginMFCDialogModal(void* dialog) {
    if (dialog != &g_dialog) return -1;
    g_dialog = SDialog{};
    // Owned by the viewer's window that is active now, as a framework
    // dialog takes its owner: it stays above that frame.
    HWND active = GetActiveWindow();
    HWND owner = active ? GetAncestor(active, GA_ROOT) : nullptr;
    g_dialog.window = CreateWindowEx(0, kClassPrefix "Dialog", "Test dialog", WS_POPUP | WS_VISIBLE, 200, 200, 240, 120,
                                     owner, 0, nullptr);
    g_report += "dialog runs;";
    MSG m;
    while (!g_dialog.ended) {
        const BOOL got = GetMessage(&m, nullptr, 0, 0);
        if (got <= 0) {
            PostQuitMessage(static_cast<int>(m.wParam));
            g_dialog.result = 2;
            break;
        }
        TranslateMessage(&m);
        DispatchMessage(&m);
    }
    DestroyWindow(g_dialog.window);
    g_dialog.window = nullptr;
    return g_dialog.result;
}
// The viewer's cancel of its dialog, noted (also in the marker file) so a
// test tells it from the dialog's loop ending at the viewer's quit.
PLUGIN_EXPORT int QVPluginMFCCancelDialogModal(void* dialog) {
    if (dialog != &g_dialog || !g_dialog.window) return 0;
    g_dialog.result = 2;
    g_dialog.ended = true;
    g_report += "cancelled;";
    Mark("cancelled");
    return 1;
}
// As a plug-in of the archive's list it registers a linked-image type with
// its icon: 4 x 2 pixels, the top row red, the bottom row blue.
PLUGIN_EXPORT const char* QVGetLinkedImageCreator() { return "qvtest-linked"; }
PLUGIN_EXPORT void* QVPluginGetIcon() {
    static HBITMAP icon = [] {
        BITMAPINFO info{};
        info.bmiHeader.biWidth = 4;
        info.bmiHeader.biHeight = 2;  // bottom-up
        info.bmiHeader.biBitCount = 32;
        void* bits = nullptr;
        HBITMAP made = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
        if (made && bits)
            for (int i = 0; i < 8; ++i) static_cast<uint32_t*>(bits)[i] = i < 4 ? 0xFF0000FFu : 0xFFFF0000u;
        return made;
    }();
    return icon;
}
// The viewer's window/level presets while its cell is active: those of the
// first image of the panel last handed to its view (none before one was).
PLUGIN_EXPORT const char* QVPluginWLPresetsFromImage() { return g_presetImage.empty() ? nullptr : g_presetImage.c_str(); }
PLUGIN_EXPORT HWND QVPluginTestDialogWindow() { return g_dialog.window; }
PLUGIN_EXPORT void QVPluginTestEchoPoints(int offset) { g_echoOffset = offset, g_echoLater = false; }
PLUGIN_EXPORT void QVPluginTestEchoPointsLater(int offset) { g_echoOffset = offset, g_echoLater = true; }

// What the viewer asked of the plug-in so far, and its busy answer.
PLUGIN_EXPORT const char* QVPluginTestReport() { return g_report.c_str(); }
PLUGIN_EXPORT const char* QVPluginTestReadyImages() { return g_ready.c_str(); }
PLUGIN_EXPORT const char* QVPluginTestPopup() { return g_popup.c_str(); }
PLUGIN_EXPORT int QVPluginTestInitialized() { return g_initialized; }
PLUGIN_EXPORT void QVPluginTestSetBusy(int busy) { g_busy = busy; }
