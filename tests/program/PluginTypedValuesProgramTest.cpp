// A plug-in's file of every number form, in the running viewer with the
// debug test plug-in over the sample study: its Extensions item "Typed
// values" makes a new image of the active panel's study whose data set and
// derivation item it fills through each typed setter (bytes, signed and
// unsigned 16 and 32 bits, floats, doubles, decimal strings), takes an item
// and a sequence out again and removes a tag; the viewer adds it to the
// study. The file is checked as DCMTK reads it after writing it out, and
// the plug-in's own read-back through the element readers (by tag and by
// position), the active image's rescale and the short table name are
// checked against what the viewer holds.

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdatset.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcitem.h>
#include <dcmtk/dcmdata/dcmetinf.h>
#include <dcmtk/dcmdata/dcsequen.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "dicom/DcvGroup.h"
#include "dicom/DcvImage.h"
#include "dicom/DicomFileHolder.h"
#include "app/program/ViewportHosts.h"
#include "pluginhost/PluginList.h"
#include "tests/program/CustomizeSteps.h"
#include "tests/program/ProgramTestSupport.h"
#include "tests/program/ToolbarsWalk.h"
#include "viewport/ImagePanel.h"
#include "viewport/TileImg.h"
#include "widgets/Button.h"
#include "widgets/Menu.h"

namespace plugin_program {
// The plug-in program tests' own (PluginProgramTest.cpp).
std::string ReportOf(CPluginDll& plugin);
// These declarations are written out by hand, so they must be changed together with the
// definitions, or the test program no longer links.
int32_t HostOf(CPluginDll& plugin, int32_t pluginCommand);
CImagePanel* ClickFirstImagePanel(CProgram& program);
CTQMenu* OpenExtensions(CProgram& program);
}  // namespace plugin_program

namespace {

using namespace program_test;
using customize_steps::CPostedSteps;
using plugin_program::ReportOf;

// Adds nothing to its base; it gives these tests a suite name of their own, by which they can be
// selected.
class PluginTypedValuesProgramTest : public ArchiveProgramTest {};

// The plug-in's own number for the item. The menu uses another one, which HostOf looks up when the
// item is needed.
constexpr int32_t kTypedValuesCommand = 34;

// The value of a field of the plug-in's report ("name=value").
std::string Field(const std::string& report, const std::string& name) {
    // The leading space makes the name match from its start, so a longer name with the same ending
    // is not taken by mistake. It also means that a field must have a space before it to be found.
    // The first match wins.
    const size_t at = report.find(" " + name + "=");
    if (at == std::string::npos) return "(missing)";
    // Skips the space, the name and the equals sign: for " icc=01020304 sequence=same" the value
    // starts 5 characters after the hit and ends at the next space. A value therefore can't
    // contain a space or a semicolon.
    const size_t from = at + name.size() + 2;
    const size_t end = report.find_first_of(" ;", from);
    return report.substr(from, end == std::string::npos ? std::string::npos : end - from);
}

std::string Hex(const Uint8* bytes, unsigned long count) {
    std::string out;
    char two[4];
    // A null pointer gives an empty string whatever the count says. Each byte gives two lower-case
    // digits, so fe and 7f become "fe7f".
    for (unsigned long i = 0; i < count && bytes; ++i) {
        std::snprintf(two, sizeof two, "%02x", bytes[i]);
        out += two;
    }
    return out;
}

// An element that is missing or can't be read as bytes gives "(none)", while an empty one gives an
// empty string, so the two can be told apart. The byte pointer stays the item's property; Hex
// copies from it at once.
std::string BytesOf(DcmItem& item, const DcmTagKey& tag) {
    const Uint8* bytes = nullptr;
    unsigned long count = 0;
    return item.findAndGetUint8Array(tag, bytes, &count).good() ? Hex(bytes, count) : "(none)";
}

// What DCMTK reads of the new file once it has been written out.
struct SReadBack {
    bool loaded = false;
    std::string description, icc, signedBytes, bytes, inserted, kvp, itemIcc;
    Sint16 ss = 0, itemSs = 0;
    Sint32 sl = 0, itemSl = 0;
    Uint16 us0 = 0, us1 = 0, itemUs1 = 0;
    Uint32 ul0 = 0, ul1 = 0, itemUl0 = 0;
    Float32 fl1 = 0, itemFl0 = 0;
    // The values expected later are all different from these starting values and from 0, so a
    // number that was not read can't pass its check.
    Float64 fd1 = 0, offset = 0, itemFd0 = 0, thickness = -1;
    bool doseGone = false, sourceGone = false;
    unsigned long derivationItems = 0, referencedItems = 0;
};

SReadBack ReadBack(const std::filesystem::path& path) {
    SReadBack r;
    DcmFileFormat file;
    // On a file that DCMTK can't read, loaded stays false; the test asserts that flag before it
    // looks at the other fields.
    if (file.loadFile(path.c_str()).bad()) return r;
    r.loaded = true;
    DcmDataset& d = *file.getDataset();
    OFString text;
    if (d.findAndGetOFString(DCM_SeriesDescription, text).good()) r.description = text.c_str();
    r.icc = BytesOf(d, DCM_ICCProfile);
    r.signedBytes = BytesOf(d, DcmTagKey(0x0029, 0x1001));
    r.bytes = BytesOf(d, DcmTagKey(0x0029, 0x1002));
    r.inserted = BytesOf(d, DcmTagKey(0x0029, 0x1003));
    d.findAndGetSint16(DcmTagKey(0x0018, 0x9219), r.ss);
    d.findAndGetSint32(DcmTagKey(0x0018, 0x6020), r.sl);
    // The last argument is the position within a multi-valued element, so the two calls read the
    // first and second value of the same tag.
    d.findAndGetUint16(DcmTagKey(0x0008, 0x0306), r.us0, 0);
    d.findAndGetUint16(DcmTagKey(0x0008, 0x0306), r.us1, 1);
    d.findAndGetUint32(DcmTagKey(0x0008, 0x1161), r.ul0, 0);
    d.findAndGetUint32(DcmTagKey(0x0008, 0x1161), r.ul1, 1);
    d.findAndGetFloat32(DcmTagKey(0x0018, 0x2043), r.fl1, 1);
    d.findAndGetFloat64(DcmTagKey(0x0008, 0x1163), r.fd1, 1);
    d.findAndGetFloat64(DcmTagKey(0x0008, 0x2134), r.offset);
    d.findAndGetFloat64(DCM_SliceThickness, r.thickness);
    if (d.findAndGetOFString(DCM_KVP, text).good()) r.kvp = text.c_str();
    // Looks in the data set itself and not in its sequences, so the same tag inside an item would
    // not count as still being there.
    r.doseGone = !d.tagExists(DcmTagKey(0x0018, 0x0028));
    r.sourceGone = !d.tagExists(DCM_SourceImageSequence);
    DcmSequenceOfItems* derivation = nullptr;
    if (d.findAndGetSequence(DCM_DerivationCodeSequence, derivation).good() && derivation) {
        r.derivationItems = derivation->card();
        // The sequence and its items belong to the file object, which ends with this function, so
        // every result is copied out as a plain value or string. An empty sequence gives no item
        // and leaves the item fields at their starting values.
        if (DcmItem* item = derivation->getItem(0)) {
            r.itemIcc = BytesOf(*item, DCM_ICCProfile);
            item->findAndGetSint16(DcmTagKey(0x0018, 0x9219), r.itemSs);
            item->findAndGetSint32(DcmTagKey(0x0018, 0x6020), r.itemSl);
            item->findAndGetUint16(DcmTagKey(0x0008, 0x0306), r.itemUs1, 1);
            item->findAndGetUint32(DcmTagKey(0x0008, 0x1161), r.itemUl0, 0);
            item->findAndGetFloat32(DcmTagKey(0x0018, 0x2043), r.itemFl0, 0);
            item->findAndGetFloat64(DcmTagKey(0x0008, 0x1163), r.itemFd0, 0);
        }
    }
    DcmSequenceOfItems* referenced = nullptr;
    if (d.findAndGetSequence(DCM_ReferencedImageSequence, referenced).good() && referenced)
        r.referencedItems = referenced->card();
    return r;
}

}  // namespace

TEST_F(PluginTypedValuesProgramTest, ItsFileOfEveryNumberFormIsAddedAndReadsBackAsItWroteIt) {
    CPostedSteps s;
    CPluginDll* plugin = nullptr;
    CImagePanel* panel = nullptr;
    CTQMenu* extensions = nullptr;
    std::string report, newId, sopUid, metaSop;
    double slope = 0, intercept = 0;
    bool nonDiagnostic = true;
    const CViewerHome home;
    const std::filesystem::path written = home.Root() / "typed.dcm";
    bool saved = false;
    // Each step runs once the wait with the same index holds. A failed ASSERT inside a step leaves
    // that lambda alone and not the test, which is why the number of steps reached is checked
    // after the run.
    s.steps = {
        [&](CProgram& program) {
            plugin = program.Plugins().FindById("qvtest (Debug)");
            ASSERT_NE(plugin, nullptr) << "the debug plug-in is loaded";
            panel = plugin_program::ClickFirstImagePanel(program);
            ASSERT_NE(panel, nullptr) << "an image panel on the page";
        },
        [&](CProgram& program) {
            // The plug-in works on the active panel, so the click must have made this panel active
            // before its image's values are noted for comparison.
            ASSERT_EQ(program.PanelHost()->GetActivePanel(), panel);
            CDcvImage* shown = panel->GetFirstViewTile()->GetImage();
            slope = shown->GetRescaleSlope();
            intercept = shown->GetRescaleIntercept();
            nonDiagnostic = shown->IsNonDiagnostic() != 0;
            extensions = plugin_program::OpenExtensions(program);
            ASSERT_NE(extensions, nullptr);
        },
        [&](CProgram&) {
            // The menu runs past the monitor: the wheel brings the item up first.
            const HWND body = extensions->GetMenuBody()->GetSafeHwnd();
            RedrawWindow(body, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
            CTQButton* entry = toolbars_walk::ButtonOfItem(body, plugin_program::HostOf(*plugin, kTypedValuesCommand));
            ASSERT_NE(entry, nullptr) << "\"Typed values\" under Extensions";
            // Must come before the rectangle is read: scrolling moves the item, and a position
            // taken earlier would send the click somewhere else.
            toolbars_walk::ScrollMenuToShow(body, entry->GetSafeHwnd());
            RECT r{};
            GetWindowRect(entry->GetSafeHwnd(), &r);
            InjectMouseMove(POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2});
            InjectMouseButton(VK_LBUTTON, true);
            InjectMouseButton(VK_LBUTTON, false);
        },
        [&](CProgram& program) {
            report = ReportOf(*plugin);
            newId = Field(report, "added");
            CDcvImage* image = program.PanelHost()->FindImageById(newId);
            ASSERT_NE(image, nullptr) << report;
            ASSERT_TRUE(image->GetFileHolder() && image->GetFileHolder()->Dataset());
            OFString uid;
            if (image->GetFileHolder()->Dataset()->findAndGetOFString(DCM_SOPInstanceUID, uid).good()) sopUid = uid.c_str();
            OFString meta;
            DcmFileFormat* held = image->GetFileHolder()->File();
            // Falls back to the text "(null)" when there is no header or no value, so the
            // comparison with the plug-in's report still has something definite to compare.
            metaSop = held && held->getMetaInfo() &&
                              held->getMetaInfo()->findAndGetOFStringArray(DCM_MediaStorageSOPInstanceUID, meta).good() && !meta.empty()
                          ? meta.c_str()
                          : "(null)";
            // Writes from a new file object built around the data set, so saving does not touch
            // the file object the viewer holds.
            DcmFileFormat copy(image->GetFileHolder()->Dataset());
            saved = copy.saveFile(written.c_str(), EXS_LittleEndianExplicit).good();
            // Posted and not sent, so this step returns before the program starts to close. The
            // run waits for the program's end, so without this message it would go on until its
            // time limit.
            PostMessage(program.App().MessageWindow()->Handle(), WM_CLOSE, 0, 0);
        },
    };
    // Gives every step a wait slot; the first stays empty because nothing has to be awaited before
    // it.
    s.waits.resize(s.steps.size());
    s.waits[1] = [&] { return panel && panel->GetFirstViewTile() && panel->GetFirstViewTile()->GetImage(); };
    s.waits[2] = [&] { return extensions->IsOpen() && extensions->GetMenuBody() != nullptr; };
    // The word alone is not enough: the entry is complete once a semicolon follows it. Reading
    // earlier could find the later fields missing.
    s.waits[3] = [&] { return plugin && ReportOf(*plugin).find("typed") != std::string::npos &&
                              ReportOf(*plugin).find(";", ReportOf(*plugin).find("typed")) != std::string::npos; };
    s.explain = [&] { return plugin ? "the plug-in's report: " + ReportOf(*plugin) : std::string(); };
    SViewerHooks hooks;
    // The steps carry on after this hook has returned, so it answers false, unlike hooks that do
    // all their work before returning true.
    hooks.onLoaded = [&](CProgram& program, CDicomDoc&) {
        s.RunFrom(program, 0);
        return false;
    };
    const SViewerRun run =
        RunViewer({LaunchFile("plugin.qvs"), "-dlldebug", QV_TEST_PLUGIN_DEBUG}, EUntil::ProgramEnds, {}, hooks);
    ResetInput();
    ASSERT_FALSE(run.timedOut) << run.AllMessages();
    ASSERT_EQ(s.reached, int(s.steps.size())) << run.AllMessages() << report;

    // The active image as the viewer holds it, under each name.
    char numbers[96];
    // The report holds text, so the viewer's number is put into the %g form before comparing; a
    // slope of 1 becomes "1" and not "1.000000".
    std::snprintf(numbers, sizeof numbers, "%g", slope);
    EXPECT_EQ(Field(report, "rescale"), "4") << report;
    EXPECT_EQ(Field(report, "slope"), numbers);
    std::snprintf(numbers, sizeof numbers, "%g", intercept);
    EXPECT_EQ(Field(report, "intercept"), numbers);
    EXPECT_EQ(Field(report, "same"), "1");
    EXPECT_EQ(Field(report, "nondiag"), nonDiagnostic ? "1" : "0");
    EXPECT_EQ(Field(report, "unknown"), "0") << "an unknown image answers nothing and writes nothing";
    EXPECT_EQ(Field(report, "table"), "same") << "the short table name is the same table";

    // The file as the plug-in built it.
    EXPECT_EQ(Field(report, "made"), "1");
    EXPECT_EQ(Field(report, "other"), "0") << "no file for a plug-in that is not loaded";
    EXPECT_EQ(Field(report, "main"), "same");
    EXPECT_EQ(Field(report, "items"), "1") << "the second item went";
    EXPECT_EQ(Field(report, "error"), "[]");
    EXPECT_EQ(sopUid, "2.25.31415926535897932384") << "the UID it gave";
    EXPECT_EQ(Field(report, "panels"), "1") << "the strips are shown again";

    // Its read-back through the element readers.
    EXPECT_EQ(Field(report, "byTag"), "1:65535,1:-2.25,1:-70000");
    EXPECT_EQ(Field(report, "icc"), "01020304");
    EXPECT_EQ(Field(report, "sequence"), "same");
    // The 1.5 shows that the item is being read: the data set's own float at the position checked
    // below is -2.25.
    EXPECT_EQ(Field(report, "byIndex"), "1:65535,1:-70000,1:1.5,7");
    EXPECT_EQ(Field(report, "itemIcc"), "01020304");
    EXPECT_EQ(Field(report, "pastItems"), "none");
    EXPECT_EQ(Field(report, "stale"), "0") << "a made-up container reads nothing";
    EXPECT_EQ(Field(report, "wide"), "1:7,1:1e+09,1:7,1:1e+09,1:-1234");
    EXPECT_EQ(Field(report, "bytes"), "09080706");
    EXPECT_EQ(Field(report, "itemBytes"), "01020304");
    EXPECT_EQ(Field(report, "text"), "[-1234]");
    const std::string itemText = Field(report, "itemText");
    // Checks the start and then looks for 65535 anywhere after it, which leaves the separator
    // between the values open.
    EXPECT_EQ(itemText.rfind("[3", 0), 0u) << itemText;
    EXPECT_NE(itemText.find("65535"), std::string::npos) << itemText;
    EXPECT_EQ(Field(report, "itemAgain"), "same");
    EXPECT_EQ(Field(report, "study"), "same") << "the new image is of the active image's study";
    EXPECT_EQ(Field(report, "metaSop"), metaSop) << "the meta header as DCMTK holds it";

    // DCMTK reads the written file back as the plug-in set it.
    ASSERT_TRUE(saved);
    const SReadBack r = ReadBack(written);
    ASSERT_TRUE(r.loaded);
    EXPECT_EQ(r.description, "Typed values");
    EXPECT_EQ(r.icc, "01020304");
    // The signed bytes -2 and 127: in two's complement -2 is fe, and 127 is 7f.
    EXPECT_EQ(r.signedBytes, "fe7f");
    EXPECT_EQ(r.bytes, "09080706");
    EXPECT_EQ(r.inserted, "0505");
    EXPECT_EQ(r.ss, -1234);
    EXPECT_EQ(r.sl, -70000);
    EXPECT_EQ(r.us0, 3);
    // Above 32767, the largest signed 16-bit value, so a setter that went through a signed type
    // would show here.
    EXPECT_EQ(r.us1, 65535);
    // Above 2147483647, so it would turn negative if it passed through a signed 32-bit type.
    EXPECT_EQ(r.ul0, 4000000000u);
    EXPECT_EQ(r.ul1, 7u);
    // -2.25, like 1.5 and 0.125 below, has an exact binary form, so these can be compared for
    // equality without a tolerance.
    EXPECT_EQ(r.fl1, -2.25f);
    EXPECT_EQ(r.fd1, 1e9);
    EXPECT_EQ(r.offset, -3.5);
    // Slice thickness is stored as decimal text. Writing it with six fixed decimals would give
    // 0.000000, and the tolerance, a millionth of the value, is tight enough to catch that.
    EXPECT_NEAR(r.thickness, 1e-7, 1e-13) << "a small decimal keeps its value";
    // Compared as a number, because the same decimal can be written in more than one way, such as
    // 120.5 and 120.50.
    EXPECT_EQ(std::atof(r.kvp.c_str()), 120.5) << r.kvp;
    EXPECT_TRUE(r.doseGone) << "the removed tag";
    EXPECT_TRUE(r.sourceGone) << "the removed sequence";
    // Agrees with the plug-in's own count above, so the item it took out is gone from the written
    // file as well.
    EXPECT_EQ(r.derivationItems, 1u);
    EXPECT_EQ(r.referencedItems, 1u);
    EXPECT_EQ(r.itemIcc, "01020304");
    EXPECT_EQ(r.itemSs, -1234);
    EXPECT_EQ(r.itemSl, -70000);
    EXPECT_EQ(r.itemUs1, 65535);
    EXPECT_EQ(r.itemUl0, 4000000000u);
    EXPECT_EQ(r.itemFl0, 1.5f);
    EXPECT_EQ(r.itemFd0, 0.125);
}
