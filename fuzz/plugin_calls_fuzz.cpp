// Plug-ins call the viewer's exported functions with whatever they like:
// the bytes here are a run of such calls, with fuzzed numbers and texts and
// with handles that are valid (returned earlier), stale (their image's file
// replaced, or every handle forgotten as a document close does) or made up,
// over two images of two series of an enhanced multi-frame object, and the
// session family's calls (server texts, colour picks, font records, version
// texts, windows and places), the renderer's argument forms, volumes,
// tasks, pixel writes, places, message boxes, dialogs, orientation letters
// drawn into a bitmap, the 3D cursor, the shared-reading calls, and menus
// built by handle (cycles tried, handles destroyed and made up) handed
// over as a plug-in's popup. No call may fault; a stale or made-up handle
// reads nothing.

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdatset.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcitem.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "dicom/DcvImage.h"
#include "dicom/DicomFileHolder.h"
#include "fuzz/FuzzBytes.h"
#include "pluginhost/PluginList.h"
#include "pluginhost/api/QVPluginApi.h"
#include "settings/ColorSettings.h"
#include "tests/plugin/EnhancedMultiFrame.h"

namespace {

using fuzz::CFuzzBytes;
using fuzz::Check;

// Builds one enhanced multi-frame MR object with the given series UID and frame count. The
// elements put in here are also in the tag table of the fuzz function, so the typed readers often
// meet an element that exists. The local reference points into the file, which owns the data set
// and is returned by value.
DcmFileFormat MakeObject(const char* series, int frames) {
    DcmFileFormat file;
    DcmDataset& dataset = *file.getDataset();
    dataset.putAndInsertString(DCM_Modality, "MR");
    dataset.putAndInsertString(DCM_SeriesInstanceUID, series);
    // The backslash separates two values, so index 0 and index 1 both exist for the string
    // readers.
    dataset.putAndInsertString(DCM_ImageType, "ORIGINAL\\PRIMARY");
    dataset.putAndInsertUint16(DCM_Rows, 8);
    // A negative value, so the signed and the unsigned 16-bit readers meet a number that only one
    // of them can represent.
    dataset.putAndInsertSint16(DcmTagKey(0x0028, 0x0106), -5);
    dataset.putAndInsertFloat64(DcmTagKey(0x0018, 0x9087), 1000.5);
    const Uint8 bytes[] = {1, 2, 3, 4, 5, 6};
    dataset.putAndInsertUint8Array(DCM_PixelData, bytes, sizeof bytes);
    plugin_test::FillEnhancedMultiFrame(dataset, frames, 1, 1);
    return file;
}

// Each call gives a new holder over the same file object. Case 11 depends on this: an image gets a
// different holder although the data below it has not changed, and that alone must make its old
// handles stale.
CDicomFileHolder* NewHolder(DcmFileFormat& file) {
    auto* holder = new CDicomFileHolder();
    holder->InitFromDataset(&file, "fuzz");
    return holder;
}

// The host side that the exported functions see, shared by all inputs of a run. The functions set
// on the list capture this, so the object must stay at one address and is never copied. images[i]
// belongs to files[i], a pairing that case 11 uses again when it replaces a holder.
struct SWorld {
    SWorld() {
        files.push_back(MakeObject("1.2.3.1", 3));
        files.push_back(MakeObject("1.2.3.2", 1));
        // Starts only after both files are in the vector. NewHolder takes the address of an
        // element, and a later push_back could move the elements to new storage.
        for (DcmFileFormat& file : files) {
            auto* image = new CDcvImage();
            image->SetFileHolder(NewHolder(file));
            images.push_back(image);
        }
        // Two IDs lead to the first image, as two frames of one object would. "obj1_" and
        // "obj1_99", which Text also hands out, are missing here on purpose of the lookup below:
        // they must come back as unknown.
        byId = {{"obj1_1", images[0]}, {"obj1_3", images[0]}, {"obj2_1", images[1]}};
        // Uses find and not the index operator, so asking for an unknown ID gives null and adds no
        // entry to the map.
        list.findImage = [this](const std::string& id) -> CDcvImage* {
            auto it = byId.find(id);
            return it == byId.end() ? nullptr : it->second;
        };
        LoadDefaultColors(colours);
        list.colours = [this] { return &colours; };
        list.userName = [] { return std::string("fuzz"); };
        // Reads the member at each call, so the server that case 15 has just written is the one
        // the next session call sees.
        list.server = [this] { return server; };
        list.appMode = [] { return 5; };
        // No grid here: no place is one of its cells.
        list.isLiveCell = [](CGridCell*) { return false; };
        list.monitorOfFrame = [](HWND) { return 1; };
        // 1.25 has an exact float form, which lets the default case compare the scale with ==.
        list.uiScaleAt = [](POINT) { return 1.25f; };
        // The message box answers "Yes" and counts; the letters are shown.
        list.messageBox = [this](const std::string&, const std::string&, unsigned) {
            ++boxes;
            // Case 22 expects this same number back from QVMessageBox, so the two must change
            // together.
            return 6;
        };
        list.orientationShown = [] { return true; };
        // Comes last, so the exported functions never meet a list whose functions are only partly
        // set. The list stays registered for good, which is why the world is not destroyed.
        CPluginList::SetCurrent(&list);
    }
    ColorSet colours;
    // Case 15 writes all three fields before it checks the server text, so its result does not
    // depend on what an earlier input left here.
    SPluginServer server{"http", "pacs", 80};
    // Counts over the whole run and is not reset between inputs. Case 22 therefore compares it
    // with its value just before the call.
    int boxes = 0;
    std::vector<DcmFileFormat> files;
    std::vector<CDcvImage*> images;
    std::map<std::string, CDcvImage*> byId;
    CPluginList list;
};

// Built at the first input and then reused. Holding it by pointer means no destructor runs at
// exit, so the list made current in the constructor does not dangle.
SWorld& World() {
    static SWorld* world = new SWorld;  // lives for the whole run
    return *world;
}

// Gives a text for an ID, name or key. A first byte below 200 picks one of the eight known texts,
// each from 25 byte values: 9 gives 9 % 8 = 1, "obj1_3". From 200 up it is 0 to 23 raw bytes.
// Unknown IDs and the empty text are in the table so that refusals come up as often as hits.
std::string Text(CFuzzBytes& in) {
    static const char* const known[] = {"obj1_1", "obj1_3", "obj2_1", "obj1_", "obj1_99", "", "QV TEST", "qvtest"};
    const uint8_t pick = in.Byte();
    if (pick < 200) return known[pick % 8];
    std::string text;
    // The bytes may include zero. A callee given c_str() then sees a shorter text, while one given
    // the std::string sees all of it.
    for (int n = in.Byte() % 24; n > 0; --n) text += static_cast<char>(in.Byte());
    return text;
}

}  // namespace

// Reads the input as a small program: one byte picks a call, the following bytes its arguments.
// Handles and menus start fresh for each input, while the world and whatever the viewer's
// functions keep carry over. Handles returned by one call feed later ones, which is how stale
// handles arise.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    SWorld& world = World();
    CFuzzBytes in(data, size);
    // Begins with null, so the table is never empty, the modulo in handle() never divides by zero,
    // and null is itself tried as a handle.
    std::vector<void*> handles{nullptr};
    // Picks an earlier handle for bytes below 224, otherwise makes one up from a 32-bit number
    // shifted left by 0 to 7. Byte 227 with the number 0x1000 gives 0x1000 << 3 = 0x8000. Going
    // through uint32_t first keeps a negative number from being sign-extended and makes the shift
    // unsigned. Nothing is ever taken out of the table, so handles that have gone stale keep being
    // picked.
    auto handle = [&]() -> void* {
        const uint8_t pick = in.Byte();
        if (pick < 224) return handles[pick % handles.size()];
        return reinterpret_cast<void*>(static_cast<uintptr_t>(static_cast<uint32_t>(in.Int())) << (pick & 7));
    };
    // Drops null results, so refused calls do not fill the table with nulls and crowd out the real
    // handles.
    auto keep = [&](void* h) {
        if (h) handles.push_back(h);
    };
    // Gives a returned block back through the plug-in interface's own free function. Results are
    // passed unchecked, so null arrives here too, for example from case 15 with an empty host.
    auto release = [](void* block) { QVFree(block); };
    int g = 0, e = 0;
    // Sets g and e for the call that follows. Below 200 the byte picks a table row: 14 % 12 = 2
    // gives (0028,0106). The table mixes plain elements, sequences, a private group and a file
    // meta element. Other bytes give two free numbers, which need not fit the 16 bits of a real
    // group or element.
    auto tag = [&] {
        const uint8_t pick = in.Byte();
        static const int tags[][2] = {{0x0008, 0x0060}, {0x0028, 0x0010}, {0x0028, 0x0106}, {0x0018, 0x9087},
                                      {0x5200, 0x9230}, {0x5200, 0x9229}, {0x0028, 0x0030}, {0x0020, 0x9057},
                                      {0x0029, 0x0005}, {0x7FE0, 0x0010}, {0x0008, 0x0008}, {0x0002, 0x0010}};
        if (pick < 200) {
            g = tags[pick % 12][0];
            e = tags[pick % 12][1];
        } else {
            g = in.Int();
            e = in.Int();
        }
    };
    // Kept apart from the DICOM handles so that menu calls mostly get real menus. Destroyed menus
    // stay in the list and are picked again.
    std::vector<HMENU> menus;
    // Falls back to handle() for high bytes or while no menu exists, so a menu call may also
    // receive null, a made-up number or a handle that belongs to a DICOM data set.
    auto menu = [&]() -> HMENU {
        const uint8_t pick = in.Byte();
        if (pick < 224 && !menus.empty()) return menus[pick % menus.size()];
        return reinterpret_cast<HMENU>(handle());
    };
    // The cap of 256 calls keeps the time for one long input bounded.
    for (int calls = 0; in.More() && calls < 256; ++calls) {
        const uint8_t op = in.Byte();
        // The remainder runs from 0 to 24, and 18 has no label of its own, so the default branch
        // is what operation 18 runs. A new case must take a new number and raise the divisor, or
        // it takes the place of the default branch.
        switch (op % 25) {
        case 0: keep(QVGetDicomDataSet(Text(in).c_str())); break;
        case 1: keep(QVGetDicomMetaInfo(Text(in).c_str())); break;
        case 2: {
            const std::string id = Text(in);
            tag();
            keep(QVGetDicomDataSetOfKey(id.c_str(), g, e));
            break;
        }
        // The reader is chosen apart from the tag, so types often mismatch, such as a Float64 read
        // of the modality text. Each output has exactly the size its reader may write, which lets
        // a memory checker notice a wider write.
        case 3: {
            void* h = handle();
            tag();
            const int index = in.Int();
            int16_t s16 = 0;
            uint16_t u16 = 0;
            int32_t s32 = 0;
            uint32_t u32 = 0;
            float f32 = 0;
            double f64 = 0;
            const bool nullOut = in.Byte() & 1;
            switch (in.Byte() % 6) {
            case 0: QVGetDicomSint16(h, g, e, index, nullOut ? nullptr : &s16); break;
            case 1: QVGetDicomUint16(h, g, e, index, nullOut ? nullptr : &u16); break;
            case 2: QVGetDicomSint32(h, g, e, index, nullOut ? nullptr : &s32); break;
            case 3: QVGetDicomUint32(h, g, e, index, nullOut ? nullptr : &u32); break;
            case 4: QVGetDicomFloat32(h, g, e, index, nullOut ? nullptr : &f32); break;
            default: QVGetDicomFloat64(h, g, e, index, nullOut ? nullptr : &f64); break;
            }
            break;
        }
        case 4: {
            void* h = handle();
            // Subtracting 2 turns the small numbers 0 and 1 into -2 and -1, so positions just
            // below the first element come up easily. The other index calls do the same.
            const int k = in.Int() - 2, index = in.Int();
            int16_t s16 = 0;
            uint32_t u32 = 0;
            double f64 = 0;
            switch (in.Byte() % 3) {
            case 0: QVGetDicomSint16Index(h, k, index, &s16); break;
            case 1: QVGetDicomUint32Index(h, k, index, &u32); break;
            default: QVGetDicomFloat64Index(h, k, index, &f64); break;
            }
            break;
        }
        case 5: {
            void* h = handle();
            tag();
            const std::string creator = Text(in);
            release(QVGetDicomStringArray(h, g, e));
            // An odd byte passes null for the private creator, so both a missing and an unknown
            // creator are tried.
            release(QVGetDicomStringArrayPrivate(h, g, e, in.Byte() & 1 ? nullptr : creator.c_str()));
            release(QVGetDicomStringArrayIndex(h, in.Int() - 2));
            break;
        }
        case 6: {
            void* h = handle();
            tag();
            release(QVGetDicomUint8Array(h, g, e));
            release(QVGetUint8ArrayIndex(h, in.Int() - 2));
            break;
        }
        case 7: {
            void* h = handle();
            tag();
            release(QVDicomToString(h, g, e));
            release(QVDicomToStringIndex(h, in.Int() - 2));
            break;
        }
        case 8: {
            void* h = handle();
            tag();
            keep(QVGetDicomSequence(h, g, e));
            keep(QVGetDicomSequenceIndex(h, in.Int() - 2));
            break;
        }
        // Both outputs start at 7, a value no refusal may leave in element: when the position is
        // not found, element must have been set to 0. The group output may be null and must then
        // be skipped without stopping the call.
        case 9: {
            void* h = handle();
            const int count = QVGetDicomElementCount(h);
            Check(count >= 0);
            int group = 7, element = 7;
            const int k = in.Int() - 2;
            const bool found = QVGetDicomTagKey(h, k, in.Byte() & 1 ? nullptr : &group, &element) != 0;
            Check(found || element == 0);
            break;
        }
        case 10:
            // A document close: every handle goes stale.
            ForgetPluginDicomHandles();
            // The handles stay in the table after this, so later calls keep using them. The loop
            // covers made-up duplicates and null alike, because every entry must now count no
            // elements.
            for (void* h : handles) Check(QVGetDicomElementCount(h) == 0);
            break;
        case 11: {
            // An image's file replaced: its old handles go stale.
            const size_t which = in.Byte() % 2;
            // Handles to the old holder remain in the table. No check follows, since the table
            // does not record which image a handle came from; the later calls on them show whether
            // they still lead anywhere.
            world.images[which]->SetFileHolder(NewHolder(world.files[which]));
            break;
        }
        case 12: {
            const std::string id = Text(in);
            int32_t low = 0;
            double slope = 0;
            QVImageGetQVMin(id.c_str(), in.Byte() & 1 ? nullptr : &low);
            QVImageGetQVRescaleSlope(id.c_str(), in.Byte() & 1 ? nullptr : &slope);
            (void)QVImageGetInputBits(id.c_str());
            (void)QVGetDownloadRate(id.c_str());
            (void)QVConvertPixelToModalityDouble(id.c_str(), static_cast<unsigned>(in.Int()));
            release(QVImageSOPInstanceUID(id.c_str()));
            release(QVGetSeriesUID(id.c_str()));
            // Gives -2 to 17, which covers every depth from 0 to 16 and a little beyond at both
            // ends.
            const int bits = int(in.Byte() % 20) - 2;
            const double width = in.Value(200, 4.0), level = in.Value(200, 4.0);
            release(QVCreateConvertQVTab8Double(width, level, in.Byte() & 1, id.c_str(), bits));
            release(QVCreateConvertModTab8(in.Int(), in.Int(), 0, id.c_str(), bits));
            release(QVCreateModalityConvertab(id.c_str()));
            (void)QVConvertModalityToPixelDouble(id.c_str(), in.Value(200, 2.0));
            release(QVImageGetStudyUID(id.c_str()));
            break;
        }
        case 13: {
            void* group = handle();
            // Reaches below zero as well, though with no group known any position must give null.
            const int n = in.Int() - 2;
            Check(QVGetImageCount(group) == 0);  // no document: no group is known
            Check(QVGetGroupImageID(group, n) == nullptr);
            const std::string uid = Text(in);
            Check(QVGetGroupCount(uid.c_str()) == 0 && QVGetGroup(uid.c_str(), n) == nullptr);
            release(QVGetStudyUID(in.Int()));
            break;
        }
        case 14: {
            const int color = in.Int();
            const int bright = QVGetBrightColor(color);
            // The answer is only ever black or white, whatever bits the colour carries above the
            // lower 24.
            Check(bright == 0 || bright == 0xFFFFFF);
            break;
        }
        case 15: {
            // The session family, with a fuzzed server and colour picks.
            world.server.scheme = in.Byte() & 1 ? "https" : "http";
            world.server.host = Text(in);
            world.server.port = in.Int();
            char* text = QVGetCurrentServer();
            // An empty host means no server, hence null. Otherwise the text starts with the
            // scheme, and comparing four characters is enough for both "http" and "https".
            Check(world.server.host.empty() ? text == nullptr : text != nullptr && std::strncmp(text, "http", 4) == 0);
            release(text);
            release(QVGetCurrentUser());
            Check(QVGetAppMode() == 5);
            const int index = in.Int(), modality = in.Int();
            const int colour = QVGetConfigurableColor(index, modality);
            // An index outside the colour table must give 0 and not read past the table. The
            // modality is left free, as it has no influence on this rule.
            Check((index >= 0 && index < kColorCount) || colour == 0);
            Check((colour & ~0xFFFFFF) == 0);
            Check(QVGetPanelBackgroundColor() == QVGetImagePanelBackground());
            Check(QVIsGreyscaleMonitor(in.Int()) == 0 && QVGetDIBPalette(handle(), in.Int()) == nullptr);
            (void)QVGetLogPalette();
            break;
        }
        case 16: {
            // The overlay font: a refused kind leaves the record as it was.
            const int kind = int(in.Byte() % 8) - 2;
            const double size = in.Value(200, 4.0);
            LOGFONT font;
            // A marker that no successful call leaves behind, since a filled record has a height
            // of zero or less. Finding 12345 afterwards proves that a refused call wrote nothing.
            font.lfHeight = 12345;
            const bool nullRecord = (in.Byte() & 7) == 0;
            const int made = QVGetLogFont(nullRecord ? nullptr : &font, kind, 0.0f, size);
            Check(made == (!nullRecord && kind >= 0 && kind <= 3 ? 1 : 0));
            // The last byte of the face name must be zero, so that a name cut to the field's
            // length still ends inside it.
            Check(made ? font.lfHeight <= 0 && font.lfFaceName[sizeof font.lfFaceName - 1] == 0 : font.lfHeight == 12345);
            // The version test over a fuzzed version text.
            const std::string version = Text(in);
            const unsigned a = static_cast<unsigned>(in.Int()), b = static_cast<unsigned>(in.Int());
            (void)ViewerVersionAtLeast(version.c_str(), a, b, static_cast<unsigned>(in.Int()), static_cast<unsigned>(in.Int()));
            break;
        }
        case 17: {
            // Image questions, pixel loans, panels, views and window/level
            // records with fuzzed sizes: no panel exists, so every panel or
            // view handle finds nothing and a record is only ever cleared.
            const std::string id = Text(in);
            double x = 0, y = 0, z = 0, cosines[6] = {};
            (void)QVImageGetQVPosition(id.c_str(), &x, in.Byte() & 1 ? nullptr : &y, &z);
            (void)QVImageGetQVOrientation(id.c_str(), in.Byte() & 1 ? nullptr : cosines);
            (void)QVImageGetQVPixelSpacing(id.c_str(), &x, &y);
            const int type = QVImageGetType(id.c_str());
            Check(type >= 0 && type <= 2);
            const int places = QVImageGetLightPrecision(id.c_str());
            Check(places >= 0 && places <= 7);
            const double rate = QVGetCompletionRate(id.c_str());
            Check(rate >= 0.0 && rate <= 1.0);
            QVPrioritizeImage(id.c_str());
            // The first release is paired with a lock that succeeded. The one after it has no lock
            // and often another ID, and must be harmless as well.
            if (QVLockImageData(id.c_str())) QVReleaseImageData(id.c_str());
            QVReleaseImageData(Text(in).c_str());
            void* panel = handle();
            void* view = handle();
            Check(QVGetViewCount(panel) == 0 && QVGetView(panel, in.Int()) == nullptr);
            Check(QVGetImagePanelOfView(view) == nullptr && QVGetImageID(view) == nullptr);
            Check(QVGetActiveView(panel) == 0 && QVGetOrientation(view) == 0);
            QVSetActiveView(panel, in.Int(), in.Int());
            QVImagePanelSetWindowLevelDouble(panel, in.Value(200, 4.0), in.Value(200, 4.0));
            SPluginWindowLevel record;
            record.size = in.Int();
            record.width = 5;
            QVGetWindowLevel(view, &record);
            // The size field tells how large the caller says its record is. With 1056 or more the
            // width is cleared to 0; with 1055, or a negative size, the record must not be touched
            // and the 5 remains.
            Check(record.width == (record.size >= 1056 ? 0 : 5));
            SPluginWindowLevelDouble wide;
            wide.size = in.Int();
            wide.seriesStep = 3;
            QVGetDefaultWindowLevelDouble(id.c_str(), in.Byte() & 1 ? nullptr : &wide);
            SPluginZoom zoom;
            zoom.size = in.Int();
            QVGetZoomFactor(view, &zoom);
            // New files: these images have no pixels, so none is made, and
            // every handle edits and adds nothing.
            Check(QVCreateNewFile(in.Byte() & 1 ? "" : "qvtest", id.c_str(), nullptr, int(in.Byte() % 5) - 1, in.Int(), in.Int()) ==
                  nullptr);
            // A handle from the DICOM table or a made-up one, never that of a new file. Each call
            // below has to recognise this before it follows the pointer.
            void* file = handle();
            tag();
            const double values[] = {in.Value(200, 4.0), 1e-7, 1e9};
            // The count runs from -1 to 3 and so never claims more than the three values in the
            // array.
            QVNewFileSetDatasetFloat64(file, g, e, values, int(in.Byte() % 5) - 1);
            QVNewFileSetDatasetString(file, g, e, in.Byte() & 1 ? nullptr : id.c_str());
            QVNewFileNewSeriesUID(file, nullptr, static_cast<unsigned long>(in.Int()));
            // The text starts out terminated, so the length check below holds if the call leaves
            // it alone and also if it writes a message that ends within the 100 bytes.
            char error[100] = "untouched";
            Check(QVNewFileAddToViewer(file, error) == nullptr);
            Check(std::strlen(error) < sizeof error);
            QVDestroyNewFile(file);
            Check(QVCanDeleteImage(id.c_str(), id.c_str()) == 0);
            // Quality and state: a rate is never negative; any state number
            // is taken. No document: no presentation state is made and the
            // UID buffer stays as it was.
            const double compression = QVGetCompressionRate(id.c_str());
            Check(compression >= 0.0 && !std::isnan(compression));
            QVRefreshImageState(id.c_str(), in.Int());
            char uid[kPluginUidBufferSize] = "kept";
            Check(QVCreateNewPresentationStateFile(Text(in).c_str(), id.c_str(), in.Byte() & 1 ? nullptr : uid, Text(in).c_str(),
                                                   Text(in).c_str(), Text(in).c_str(), Text(in).c_str(), Text(in).c_str()) == nullptr);
            Check(std::strcmp(uid, "kept") == 0);
            // Settings of an ID no loaded plug-in has: defaults, no writes.
            const std::string section = Text(in), key = Text(in);
            const int fallback = in.Int();
            // An unknown ID gives back the caller's fallback unchanged, with a null key too.
            Check(QVGetProfileInt(id.c_str(), 0, section.c_str(), in.Byte() & 1 ? nullptr : key.c_str(), fallback) == fallback);
            Check(QVWriteProfileInt(id.c_str(), 0, section.c_str(), key.c_str(), fallback) == 0);
            // The fallback text may be null here, and the result must still be a block that the
            // caller can read and free.
            char* text = QVGetProfileString(id.c_str(), 0, section.c_str(), key.c_str(), in.Byte() & 1 ? nullptr : key.c_str());
            Check(text != nullptr);
            release(text);
            QVDeleteProfileEntry(id.c_str(), 0, section.c_str(), key.c_str());
            // The pixel writers with any mode and sample over whole tables.
            static uint8_t greys[65536];
            // With 65536 entries each 16-bit sample is a valid index. Being static keeps these 256
            // KiB off the stack.
            static uint32_t words[65536];
            // Elements of a braced list are evaluated from left to right, so the four bytes are
            // taken in input order. The writers below share this pixel, each blending onto what
            // the one before left.
            uint8_t pixel[4] = {in.Byte(), in.Byte(), in.Byte(), in.Byte()};
            const uint16_t sample = static_cast<uint16_t>(in.Int());
            const uint8_t narrow = in.Byte();
            const int mode = in.Int();
            BlendLutPixel8(pixel, mode, &sample, greys);
            BlendLutPixel8Src8(pixel, mode, &narrow, greys);
            BlendLutPixel32(pixel, mode, &sample, words);
            BlendLutPixel32Src8(pixel, mode, in.Byte() & 1 ? nullptr : &narrow, words);
            break;
        }
        case 19: {
            // The renderer's argument forms with fuzzed numbers over buffers
            // as large as the sizes say (the renderer cannot check lengths).
            const int sw = 1 + in.Byte() % 16, sh = 1 + in.Byte() % 16, ow = 1 + in.Byte() % 16, oh = 1 + in.Byte() % 16;
            // Three bytes for each source pixel and four for each output pixel, whatever kinds are
            // drawn below. At the largest size, 16 by 16, that is 768 and 1024 bytes. A change to
            // the kinds tried must keep both buffers large enough.
            std::vector<uint8_t> source(size_t(sw) * size_t(sh) * 3, in.Byte());
            std::vector<uint8_t> output(size_t(ow) * size_t(oh) * 4);
            static uint32_t table[65536];
            // The kinds start at -1 and the orientation at -2, so values below the first are tried
            // together with ordinary ones. The target rectangle is wholly free and may lie far
            // outside the output or have a negative size.
            const int sourceKind = int(in.Byte() % 5) - 1, outputKind = int(in.Byte() % 6) - 1;
            const int dx = in.Int(), dy = in.Int(), dw = in.Int(), dh = in.Int(), orientation = int(in.Byte() % 12) - 2;
            const void* lut = in.Byte() & 1 ? table : nullptr;
            const int interpolation = in.Byte() % 4, threeByte = in.Byte() & 1;
            const int drawn = QVImageDraw(source.data(), sw, sh, sourceKind, output.data(), ow, oh, outputKind, dx, dy, dw, dh,
                                          orientation, in.Int(), in.Byte() & 1, lut, interpolation);
            Check(drawn == 0 || drawn == 1);
            const int rendered = QVRenderImage(source.data(), sw, sh, sourceKind, output.data(), ow, oh, in.Int(), in.Int(),
                                               outputKind, dx, dy, dw, dh, 0, 0, orientation, in.Int(), 0, lut,
                                               interpolation, 0, threeByte, 0);
            Check(rendered == 0 || rendered == 9 || rendered == 10 || rendered == 11);
            // Set before the call and not changed during it, so this tries a renderer that finds
            // the flag already raised, or clear throughout, and not one stopped midway.
            const std::atomic<int32_t> cancel{in.Byte() % 3};
            const int region = QVRenderRoiEx(source.data(), sw, sh, sourceKind, output.data(), ow, oh, 0, 0, outputKind, dx, dy,
                                             dw, dh, in.Int(), in.Int(), in.Int(), in.Int(), 0, 0, orientation, 0, 0, lut,
                                             interpolation, 0, threeByte, 0, &cancel, nullptr, in.Int() % 5, nullptr);
            Check(region == 0 || region == 9 || region == 10 || region == 11);
            break;
        }
        case 20: {
            // Volumes of fuzzed image lists (these images have no geometry:
            // none is made), and made-up records.
            std::vector<std::string> ids;
            for (int n = in.Byte() % 12; n > 0; --n) ids.push_back(Text(in));
            // Filled only once ids is complete. Adding to ids could move its strings, and short
            // texts may be stored inside the string object, so pointers taken earlier would
            // dangle.
            std::vector<const char*> pointers;
            for (const std::string& id : ids) pointers.push_back(in.Byte() % 9 ? id.c_str() : nullptr);
            if (in.Byte() & 1) QVVolumeCreationThresholds(in.Int(), in.Value(200, 4.0), in.Value(200, 4.0));
            // Passes the true count or up to two fewer, so the callee is never told of entries
            // that do not exist. With an empty list the count may be -1 or -2.
            Check(QVCreateVolume(int(pointers.size()) - int(in.Byte() % 3), pointers.data(), in.Int()) == nullptr);
            // The cast only makes the type fit. The pointer may be a DICOM handle or a made-up
            // number, so update and release have to look it up before they read any field.
            auto* record = static_cast<SVolumeData*>(handle());
            Check(QVUpdateVolume(record) == 0);
            QVReleaseVolume(record);
            // Puts the thresholds back, so that values set above do not carry over into later
            // volume calls.
            QVVolumeDefaultCreationThresholds();
            break;
        }
        case 21: {
            // Tasks without a scheduler start nothing; any stop answers by
            // its handle alone. A one-cell grid without a grid does nothing.
            const QVTaskFn function = [](void*, const std::atomic<bool>*) { return true; };
            Check(QVStartTask(in.Byte() & 1 ? nullptr : function, in.Int(), handle()) == nullptr);
            Check(QVStartTaskEx(nullptr, in.Int(), handle()) == nullptr);
            void* task = handle();
            Check(QVStopTask(task) == (task ? 1 : 0));
            QVSetGrid1x1AndCreate(in.Byte() & 1 ? nullptr : Text(in).c_str(), in.Int());
            // Pixel writes: these images were made by no plug-in and have no
            // pixel image or thumbnail, so nothing is written.
            const std::string id = Text(in), plugin = Text(in);
            static uint8_t block[64 * 64 * 4];
            // The sizes are free and may claim far more than block holds, so the call has to
            // refuse the image before it reads from the block. The thumbnail call below stays
            // within 64 by 64, which block covers at four bytes a pixel.
            Check(QVSetDicomImagePixelData(id.c_str(), in.Byte() & 1 ? nullptr : plugin.c_str(), 0, in.Byte() & 1 ? nullptr : block,
                                           in.Int(), in.Int(), in.Int(), in.Int(), in.Int()) == 0);
            Check(QVSetDicomImageThumbnailPixelData(id.c_str(), plugin.c_str(), in.Int(), block, 0, 1 + in.Byte() % 64,
                                                    1 + in.Byte() % 64) == 0);
            break;
        }
        case 22: {
            // Places, the active image, hiding, the message box, dialogs,
            // orientation letters and the 3D cursor: no place is live, no
            // panel exists, no plug-in is loaded, and outside a drag or a
            // hand-out the cursor goes nowhere.
            void* place = handle();
            QVPutGroupToPlace(place, handle());
            Check(QVGetImagePanelOfPlace(place) == nullptr);
            Check(QVGetActiveImage() == nullptr);
            Check(QVHidePanel(reinterpret_cast<HWND>(handle())) == 0);
            const std::string text = Text(in), caption = Text(in);
            const int boxesBefore = world.boxes;
            const int answer = QVMessageBox(in.Byte() & 1 ? nullptr : text.c_str(), in.Byte() & 1 ? nullptr : caption.c_str(),
                                            static_cast<unsigned>(in.Int()));
            // The box must reach the host exactly once, even with a null text or caption, and its
            // answer must come back unchanged.
            Check(answer == 6 && world.boxes == boxesBefore + 1);
            const std::string id = Text(in);
            Check(QVDoModal(handle(), in.Byte() & 1 ? nullptr : id.c_str()) == -1);
            double row[3], column[3];
            // Bytes 0 to 254 give about -2 to 1.97, so 192 gives exactly 1.0; 255 gives a value
            // that is not a number here and an infinity in the column. The letters must cope with
            // directions that are not unit vectors.
            for (double& v : row) v = in.Byte() == 255 ? NAN : (in.Byte() - 128) / 64.0;
            for (double& v : column) v = in.Byte() == 255 ? INFINITY : (in.Byte() - 128) / 64.0;
            // Gives -8 to 71: negative sizes as well as sizes larger than the 64-pixel bitmap.
            const int width = in.Byte() % 80 - 8, height = in.Byte() % 80 - 8;
            HDC dc = CreateCompatibleDC(nullptr);
            BITMAPINFO info{};
            info.bmiHeader.biWidth = 64;
            info.bmiHeader.biHeight = 64;
            info.bmiHeader.biBitCount = 32;
            void* bits = nullptr;
            HBITMAP bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
            HGDIOBJ old = bitmap ? SelectObject(dc, bitmap) : nullptr;
            QVDrawOrientation(in.Byte() & 1 ? nullptr : row, column, in.Byte() & 1 ? nullptr : dc, in.Int(), in.Int(), width,
                              height);
            // The old bitmap goes back in first, because a bitmap cannot be deleted properly while
            // it is selected into a device context. Both steps are skipped if the bitmap could not
            // be made.
            if (old) SelectObject(dc, old);
            if (bitmap) DeleteObject(bitmap);
            DeleteDC(dc);
            const double x = in.Int() / 7.0, y = in.Byte() == 0 ? NAN : in.Int() / 3.0, z = in.Int();
            QVSetMagicX(Text(in).c_str(), x, y, z);
            ForwardPointToPluginCells(Text(in), {x, y, z});
            // The mark that points are being handed out must be down again once the forward call
            // returns, or later cursor calls would be taken for calls made during a hand-out.
            Check(!PluginPointsHandedOut());
            QVClearMagicX();
            break;
        }
        case 23: {
            // The shared-reading calls: no cell is live here, so nothing is
            // sent anywhere; alone, the viewer has control. Without a
            // document no study number names a study.
            HWND window = reinterpret_cast<HWND>(handle());
            Check(QVHasCollaborationControl() == 1);
            static uint8_t record[2048];
            const int32_t size = in.Int();
            // Writes the claimed size into the first four bytes of the record. It is free, so it
            // may be negative or larger than the 2048 bytes that are there. memcpy is used because
            // a byte array cannot be read or written as an int directly.
            std::memcpy(record, &size, sizeof size);
            QVSendToolStateToCollaborationPeers(window, in.Int(), in.Byte() & 1 ? nullptr : record, in.Byte() & 1);
            Check(QVUpdateTool(window, in.Int()) == 0);
            const std::string bytes = Text(in);
            // The remainder keeps the length within the text in size, though it may be negative:
            // six bytes give -6 to 6. Adding 1 allows the full length and avoids a division by
            // zero when the text is empty.
            const int length = in.Int() % static_cast<int>(bytes.size() + 1);
            QVSendDataToCollaborationPeers(window, in.Byte() & 1 ? nullptr : bytes.data(), length, in.Byte() & 1);
            Check(QVGetStudyUID(in.Int()) == nullptr);
            break;
        }
        case 24: {
            // A popup built by handle and handed over; no plug-in is
            // loaded here, so nothing is ever added.
            switch (in.Byte() % 5) {
            case 0: menus.push_back(CreatePopupMenu()); break;
            case 1: {
                static const UINT kinds[] = {MF_STRING, MF_SEPARATOR, MF_POPUP, MF_POPUP | MF_SEPARATOR};
                const UINT kind = kinds[in.Byte() % 4];
                HMENU into = menu();
                // With MF_POPUP the item is a submenu handle, otherwise a command number. The
                // submenu may be the target menu itself or one that already contains it, which is
                // how cycles are tried, and it may also be destroyed already.
                const UINT_PTR item = kind & MF_POPUP ? reinterpret_cast<UINT_PTR>(menu()) : UINT_PTR(in.Int());
                const std::string text = Text(in);
                const BOOL added = AppendMenu(into, kind, item, in.Byte() & 1 ? nullptr : text.c_str());
                Check(!added || IsMenu(into));
                break;
            }
            case 2: {
                HMENU gone = menu();
                // The handle stays in menus after a successful destroy, so later calls meet a dead
                // menu. Asking for its count must fail with -1.
                if (DestroyMenu(gone)) Check(GetMenuItemCount(gone) == -1);
                break;
            }
            case 3: {
                HMENU of = menu();
                const int count = GetMenuItemCount(of), position = in.Int() - 2;
                Check(count >= -1);
                char text[64];
                // Gives 0 to 64, never more than the buffer holds, so any write past the end is
                // the callee's doing.
                const int size = in.Byte() % 65;
                const int copied = GetMenuString(of, UINT(position), in.Byte() & 1 ? nullptr : text, size, MF_BYPOSITION);
                Check(copied >= 0);
                GetMenuItemID(of, position);
                GetMenuState(of, UINT(in.Int()), in.Byte() & 1 ? MF_BYPOSITION : MF_BYCOMMAND);
                if (HMENU sub = GetSubMenu(of, position)) GetMenuItemCount(sub);
                break;
            }
            default: {
                const std::string id = Text(in), path = Text(in);
                // Whatever the menu is, real, cyclic, destroyed or made up, nothing may be added,
                // because no plug-in owns the ID.
                Check(QVAddSubMenuFromHandle(in.Byte() & 1 ? nullptr : id.c_str(), in.Int(),
                                             in.Byte() & 1 ? nullptr : path.c_str(), menu()) == 0);
                break;
            }
            }
            break;
        }
        default: {
            HWND window = reinterpret_cast<HWND>(handle());
            // Expects 0 although monitorOfFrame would answer 1, so a window the host does not know
            // must not be given the host's monitor.
            Check(QVGetMonitorIndex(window) == 0);
            const float scale = QVGetUIScale(window);
            // Either the plain scale or the one the host's uiScaleAt gives; anything else was
            // computed from a window that should not have been followed.
            Check(scale == 1.0f || scale == 1.25f);
            Check(QVGetPlaceOfWindow(window) == nullptr);
            QVCreateWindowInPlace(in.Byte() & 1 ? nullptr : "qvtest", handle(), in.Int());
            Check(QVActivateInGrid(window) == 0);
            Check(QVDestroyPluginWindow(window) == 0);
            const std::string id = Text(in);
            Check(QVGetActivePluginWindow(in.Byte() & 1 ? nullptr : id.c_str()) == nullptr);
            QVCreateWindowInActiveCell(id.c_str(), in.Int());
            break;
        }
        }
    }
    // Menus outlive the input unless destroyed, and would pile up over a long run. Some entries
    // are already gone, destroyed in case 24 or together with a parent menu, so this relies on
    // DestroyMenu refusing a dead handle.
    for (HMENU made : menus) DestroyMenu(made);
    return 0;
}
