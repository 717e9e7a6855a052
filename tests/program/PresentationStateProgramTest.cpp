// The program end to end: the user windows and turns the CT slice, runs
// "CreatePS", types a label into the creator window and presses "Upload";
// the fixture archive receives a grayscale presentation state that DCMTK's
// checker accepts and that carries the tile's window, rotation and the
// label; the document lists it as sent. With the secondary capture ticked
// the archive also receives the tile's picture as a new series.

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcistrmb.h>

#include <algorithm>
#include <functional>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/dialogs/PresentationStatesCreatorWnd.h"
#include "app/program/ViewerInputs.h"
#include "platform/DisplayBackend.h"
#include "tests/common/ScreenPng.h"
#include "commands/Command.h"
#include "commands/CommandsContainer.h"
#include "dicom/DicomFileHolder.h"
#include "dicom/MultipartBody.h"
#include "dicom/DcvGroup.h"
#include "dicom/DcvImage.h"
#include "dicom/DcvStudy.h"
#include "dicom/PSData.h"
#include "documents/DicomDoc.h"
#include "platform/Gdi.h"
#include "platform/OffscreenBitmap.h"
#include "layout/GridCell.h"
#include "layout/ImageCellPanel.h"
#include "layout/ThumbnailMenu.h"
#include "layout/ThumbnailPanelWnd.h"
#include "app/frames/MainFrame.h"
#include "app/frames/SplitterWnd.h"
#include "annotations/AnnotatedPresentationState.h"
#include "annotations/AnnotationSet.h"
#include "annotations/FigureData.h"
#include "tests/program/ActivePanelSupport.h"
#include "tests/program/AnnotationProgramSupport.h"
#include "tests/program/ProgramTestSupport.h"
#include "tests/program/ThumbnailMenuSupport.h"
#include "tools/FixtureServer.h"
#include "viewport/TileImg.h"

namespace {

using namespace program_test;

class PresentationStateProgramTest : public ArchiveProgramTest {};

// The parts of a posted form by field name.
std::map<std::string, std::string> FormParts(const std::string& body) {
    std::map<std::string, std::string> parts;
    for (auto& [name, content] : ReadFormParts(body, kUploadBoundary)) parts[name] = std::move(content);
    return parts;
}

// The upload names the study it belongs to by the key the viewer caches it
// under (the archive's key, "/" and the study's UID there), and the archive
// filed every object it was sent.
void ExpectFiledUnderTheStudy(const std::map<std::string, std::string>& parts, CFixtureServer& archive) {
    ASSERT_EQ(parts.count("cStudy"), 1u);
    const std::string& key = parts.at("cStudy");
    const std::string tail = "/" + archive.StudyUid();
    EXPECT_GT(key.size(), tail.size()) << key;
    EXPECT_TRUE(key.ends_with(tail)) << "cStudy \"" << key << "\" names the study " << archive.StudyUid();
    EXPECT_EQ(archive.MisfiledUploads(), 0u);
}

// A bitmap pixel (rows bottom up) as 0xRRGGBB.
uint32_t TileRgb(const SOffscreenBitmap& b, int x, int y) {
    const int bytes = b.grey ? 1 : 4;
    const uint8_t* p = b.bits + (static_cast<size_t>(b.height - 1 - y) * b.width + x) * bytes;
    if (b.grey) return uint32_t(p[0]) * 0x010101u;
    return uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
}

// The file below `folder` that holds the object (empty when none does).
std::filesystem::path FindObjectFile(const std::filesystem::path& folder, const std::string& sopInstanceUid) {
    std::error_code ec;
    for (std::filesystem::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        if (!it->is_regular_file(ec)) continue;
        DcmFileFormat file;
        OFString uid;
        if (file.loadFile(it->path().c_str()).good() &&
            file.getDataset()->findAndGetOFString(DCM_SOPInstanceUID, uid).good() && uid.c_str() == sopInstanceUid)
            return it->path();
    }
    return {};
}

// A binary grey map ("P5", 8 bits) as rows of values; empty when unreadable.
struct SGreyMap {
    int width = 0, height = 0;
    std::vector<unsigned char> values;
};
SGreyMap ReadGreyMap(const std::filesystem::path& path) {
    SGreyMap map;
    std::ifstream in(path, std::ios::binary);
    std::string magic;
    int maxval = 0;
    in >> magic >> map.width >> map.height >> maxval;
    in.get();
    if (magic != "P5" || maxval != 255 || map.width <= 0 || map.height <= 0) return {};
    map.values.resize(size_t(map.width) * size_t(map.height));
    in.read(reinterpret_cast<char*>(map.values.data()), static_cast<std::streamsize>(map.values.size()));
    if (!in) return {};
    return map;
}


// A window typed, the panel turned right and a ruler drawn on the CT, then
// "CreatePS" with a label and "Upload": the archive receives a state of the
// window, the turn and the ruler (a two-point polyline of its length) that
// dcmpschk and dciodvfy accept and that dcmp2pgm draws over the archive's
// slice as the tile shows it.
TEST_F(PresentationStateProgramTest, CreatePSSendsTheTilesWindowAndRotation) {
    double width = 0, centre = 0, rulerLength = 0;
    int orientation = -1;
    bool sent = false, rendered = false;
    std::string instanceUid, shownLabel, sopUid;
    SOffscreenBitmap ours;
    SIZE imageSize{};
    SViewerHooks hooks;
    // The creator window as the user answers it: " chest" typed at the end
    // of the stored label, then "Upload".
    hooks.onDialog = [&](CProgram&, CTQFloatingWindow& window) {
        auto* dialog = dynamic_cast<CPresentationStatesCreatorWnd*>(&window);
        ASSERT_NE(dialog, nullptr) << "CreatePS opens the creator window, not " << window.GetTitle();
        shownLabel = dialog->CurrentText(CPresentationStatesCreatorWnd::kLabelEdit);
        ClickWindow(dialog->ControlWindow(CPresentationStatesCreatorWnd::kLabelEdit));
        InjectKey(VK_END, true);
        InjectKey(VK_END, false);
        platform_detail::InjectText(U" chest");
        SaveWindowPng(dialog->GetSafeHwnd(), "program_presentation_state_dialog.png");
        for (const auto& item : dialog->Controls())
            if (item->kind == EUIControlKind::Button && item->text == "Upload")
                if (auto* button = dynamic_cast<CWindowObject*>(item->widget)) ClickWindow(button->GetSafeHwnd());
    };
    hooks.onLoaded = [&](CProgram& program, CDicomDoc& document) {
        ResetInput();
        CImagePanel* panel = InputsSeriesPanel(program, true);
        CViewerInputs* inputs = program.Inputs();
        EXPECT_TRUE(panel && inputs);
        if (!panel || !inputs) return true;
        InputsActivate(program, *panel);
        CTileImg* tile = inputs->CurrentTile();
        EXPECT_NE(tile, nullptr) << "the click made the CT tile current";
        if (!tile) return true;
        // The user types a window and turns the panel to the right.
        SNumericInputData* window = inputs->GetWindowValueData();
        EXPECT_NE(window, nullptr);
        if (window) window->SetValue(777, nullptr);
        panel->RotateRight(true, true, false);
        InputsDrain(program);
        width = tile->GetLight().width;
        centre = tile->GetLight().centre;
        orientation = tile->GetOrientation();
        // A ruler across the middle of the image, as the user draws it.
        auto* view = static_cast<CTileView*>(tile->GetView());
        Corvane::ICommand* rulerTool = program.App().Commands()->FindByName("AnnotationRuler");
        EXPECT_TRUE(view && rulerTool);
        if (!view || !rulerTool) return true;
        rulerTool->Run(nullptr);
        const POINT from{tile->m_ptOrigin.x + tile->m_sizeDisplayed.cx / 4,
                         tile->m_ptOrigin.y + tile->m_sizeDisplayed.cy / 2};
        const POINT to{tile->m_ptOrigin.x + tile->m_sizeDisplayed.cx * 3 / 4, from.y};
        annotation_program::InjectDrag(*view, from, to);
        InputsDrain(program);
        rulerLength = (to.x - from.x) / tile->m_dDisplayFactorX;
        sopUid = tile->GetImage()->GetSopInstanceUid();
        // The tile's picture at the turned image's own size, without its
        // annotations (what a renderer that draws no graphics shows).
        CFigureData figure(tile->GetImage());
        if (figure.CopyFromTile(*tile, 1)) {
            imageSize = SIZE{tile->GetImage()->GetRows(), tile->GetImage()->GetColumns()};  // turned
            rendered = figure.RenderToBitmap(imageSize, 32.0, SFigureRenderOptions{}, ours);
        }

        Corvane::ICommand* command = program.App().Commands()->BuiltIn("CreatePS");
        EXPECT_NE(command, nullptr);
        if (!command) return true;
        const size_t before = document.SentObjects().size();
        const int made = command->Run(nullptr);
        EXPECT_EQ(made, 1);
        if (made != 1) return true;
        document.WaitForPendingSends();
        sent = InputsPumpUntil(program, [&] { return document.SentObjects().size() > before; });
        if (sent) instanceUid = document.SentObjects().back();
        ResetInput();
        return true;
    };
    const SViewerRun run = RunViewer({LaunchFile("createps.qvs")}, EUntil::Loaded, {}, hooks);
    ASSERT_TRUE(run.loaded) << run.AllMessages();
    EXPECT_EQ(width, 777);
    EXPECT_EQ(orientation, 1);
    ASSERT_TRUE(sent) << run.AllMessages();

    const std::map<std::string, std::string> parts = FormParts(Archive().LastUpload());
    ASSERT_EQ(parts.count("cFile"), 1u);
    ExpectFiledUnderTheStudy(parts, Archive());
    EXPECT_EQ(parts.at("cModality"), "PR");
    EXPECT_EQ(parts.at("cSOP"), instanceUid);
    const std::string& bytes = parts.at("cFile");
    DcmInputBufferStream stream;
    stream.setBuffer(bytes.data(), static_cast<offile_off_t>(bytes.size()));
    stream.setEos();
    DcmFileFormat file;
    file.transferInit();
    ASSERT_TRUE(file.read(stream).good());
    file.transferEnd();
    DcmDataset& d = *file.getDataset();
    OFString text;
    d.findAndGetOFString(DCM_ImageRotation, text);
    EXPECT_EQ(text, "90");
    DcmItem* voi = nullptr;
    ASSERT_TRUE(d.findAndGetSequenceItem(DCM_SoftcopyVOILUTSequence, voi, 0).good());
    Float64 w = 0, c = 0;
    voi->findAndGetFloat64(DCM_WindowWidth, w);
    voi->findAndGetFloat64(DCM_WindowCenter, c);
    EXPECT_DOUBLE_EQ(w, width);
    EXPECT_DOUBLE_EQ(c, centre);
    EXPECT_FALSE(d.tagExists(DCM_PixelData));
    // The label shown was the stored one; the typed text joined it, cut to 16.
    EXPECT_EQ(shownLabel, "QV LAST SEEN");
    d.findAndGetOFString(DCM_ContentLabel, text);
    EXPECT_EQ(text, "QV LAST SEEN CHE");

    // DCMTK's checker takes the file as the archive stored it.
    const std::filesystem::path path = home.Root() / "received_ps.dcm";
    { std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size())); }
    int status = -1;
    const std::string check = ToolOutput("dcmpschk " + path.string(), status);
    EXPECT_EQ(status, 0) << check;
    EXPECT_EQ(check.find("Error"), std::string::npos) << check;

    // The ruler went as a two-point polyline of its length in image pixels.
    int polylines = 0;
    DcmItem* annotation = nullptr;
    for (unsigned long i = 0; d.findAndGetSequenceItem(DCM_GraphicAnnotationSequence, annotation, signed(i)).good(); ++i) {
        DcmItem* graphic = nullptr;
        for (unsigned long g = 0; annotation->findAndGetSequenceItem(DCM_GraphicObjectSequence, graphic, signed(g)).good();
             ++g) {
            OFString type;
            graphic->findAndGetOFString(DCM_GraphicType, type);
            const Float32* points = nullptr;
            unsigned long count = 0;
            if (type != "POLYLINE" || graphic->findAndGetFloat32Array(DCM_GraphicData, points, &count).bad() || count != 4)
                continue;
            ++polylines;
            EXPECT_NEAR(std::hypot(points[2] - points[0], points[3] - points[1]), rulerLength, 2.0);
        }
    }
    EXPECT_EQ(polylines, 1) << "the ruler is in the state";

    // dciodvfy finds no error in it.
    const std::string verify = ToolOutput("dciodvfy " + path.string(), status);
    if (status == -1 || verify.find("not found") != std::string::npos) GTEST_SKIP() << "dciodvfy is not installed";
    std::istringstream lines(verify);
    for (std::string line; std::getline(lines, line);) EXPECT_NE(line.rfind("Error", 0), 0u) << line;

    // DCMTK's renderer draws the state over the archive's image as the tile
    // shows it (it draws no graphics; neither does the picture compared).
    ASSERT_TRUE(rendered) << "the tile's picture";
    const std::filesystem::path imagePath = FindObjectFile(QV_BUILT_SAMPLES, sopUid);
    ASSERT_FALSE(imagePath.empty()) << "the sample study holds the CT slice";
    const std::filesystem::path pgm = home.Root() / "state.pgm";
    const std::string drawn = ToolOutput("dcmp2pgm -p " + path.string() + " " + imagePath.string() + " " + pgm.string(),
                                         status);
    if (status == -1 || drawn.find("not found") != std::string::npos) GTEST_SKIP() << "dcmp2pgm is not installed";
    const SGreyMap toolkit = ReadGreyMap(pgm);
    ASSERT_EQ(toolkit.width, imageSize.cx) << drawn;
    ASSERT_EQ(toolkit.height, imageSize.cy) << drawn;
    int worst = 0, over = 0;
    for (int y = 0; y < toolkit.height; ++y)
        for (int x = 0; x < toolkit.width; ++x) {
            const int grey = int(TileRgb(ours, x, y) & 0xFF);
            const int difference = std::abs(grey - int(toolkit.values[size_t(y) * toolkit.width + x]));
            worst = std::max(worst, difference);
            over += difference > 1;
        }
    EXPECT_EQ(over, 0) << "worst difference " << worst;
}

// "CreatePS" in the creator's other two modes, then "Upload": "Selected
// frame" makes one state of every tile of the current tile's panel, "All
// frames" one state of each greyscale panel the layout shows (a colour
// image has no greyscale state, and none is left unsent); each goes to the
// archive. "All frames" runs with the label emptied: the states take the
// menu's default name. Each state's Instance Number follows the states
// already shown with its series.
TEST_F(PresentationStateProgramTest, TheSelectedFrameAndAllFramesModesMakeAStateOfEachPanel) {
    int modeButton = CPresentationStatesCreatorWnd::kSelectedFrame;
    SViewerHooks hooks;
    hooks.onDialog = [&](CProgram&, CTQFloatingWindow& window) {
        auto* dialog = dynamic_cast<CPresentationStatesCreatorWnd*>(&window);
        ASSERT_NE(dialog, nullptr);
        if (modeButton == CPresentationStatesCreatorWnd::kAllFrames) {
            const size_t length = dialog->CurrentText(CPresentationStatesCreatorWnd::kLabelEdit).size();
            ClickWindow(dialog->ControlWindow(CPresentationStatesCreatorWnd::kLabelEdit));
            InjectKey(VK_END, true);
            InjectKey(VK_END, false);
            for (size_t i = 0; i < length; ++i) {
                InjectKey(VK_BACK, true);
                InjectKey(VK_BACK, false);
            }
        }
        ClickWindow(dialog->ControlWindow(modeButton));
        for (const auto& item : dialog->Controls())
            if (item->kind == EUIControlKind::Button && item->text == "Upload")
                if (auto* button = dynamic_cast<CWindowObject*>(item->widget)) ClickWindow(button->GetSafeHwnd());
    };
    struct SMade {
        std::vector<size_t> figures;  // of each new state, in the order made
        std::vector<std::string> labels;
        std::vector<long> numbers;    // Instance Number of each
        std::vector<const IImageGroup*> series;  // of each state's first image
        size_t sent = 0;              // objects the document sent
    } selected, all;
    size_t panelTiles = 0, colourPanels = 0;
    std::vector<size_t> shownPanelTiles;
    hooks.onLoaded = [&](CProgram& program, CDicomDoc& document) {
        ResetInput();
        CImagePanel* panel = InputsSeriesPanel(program, true);
        CViewerInputs* inputs = program.Inputs();
        if (!panel || !inputs) return true;
        InputsActivate(program, *panel);
        CTileImg* tile = inputs->CurrentTile();
        EXPECT_NE(tile, nullptr);
        if (!tile) return true;
        for (CTileImg* t : panel->GetTiles()) panelTiles += t && t->GetImage();
        // A greyscale state is made of each greyscale panel; a colour one
        // (the ultrasound) has none, and shows none unsent.
        program.Frames().Collection().ForEachShownCell([&](CGridCell& cell) {
            if (auto* content = dynamic_cast<CImageCellPanel*>(cell.GetContent())) {
                size_t n = 0;
                CDcvImage* first = nullptr;
                for (CTileImg* t : content->Panel().GetTiles())
                    if (t && t->GetImage()) ++n, first = first ? first : t->GetImage();
                if (n == 0) return;
                OFString photometric;
                CDicomFileHolder* file = first->GetFileHolder();
                if (file && file->Dataset()) file->Dataset()->findAndGetOFString(DCM_PhotometricInterpretation, photometric);
                if (photometric.substr(0, 10) == "MONOCHROME") shownPanelTiles.push_back(n);
                else ++colourPanels;
            }
        });
        Corvane::ICommand* command = program.App().Commands()->BuiltIn("CreatePS");
        EXPECT_NE(command, nullptr);
        if (!command) return true;
        const auto states = [&] {
            std::vector<CPSData*> list;
            for (CDcvStudy* study : document.Studies())
                for (CPSData* state : study->PresentationStates()) list.push_back(state);
            return list;
        };
        // The label the creator keeps, put back after the emptied one.
        const std::u16string storedLabel = program.App().Options().psName;
        program.App().Options().psName = u"KEPT";
        for (SMade* made : {&selected, &all}) {
            modeButton = made == &selected ? CPresentationStatesCreatorWnd::kSelectedFrame : CPresentationStatesCreatorWnd::kAllFrames;
            const std::vector<CPSData*> before = states();
            const size_t sentBefore = document.SentObjects().size();
            EXPECT_EQ(command->Run(nullptr), 1);
            document.WaitForPendingSends();
            for (CPSData* state : states())
                if (std::find(before.begin(), before.end(), state) == before.end()) {
                    made->figures.push_back(state->FigureCount());
                    made->labels.push_back(state->label);
                    Sint32 number = -1;
                    CDicomFileHolder* file = state->Holder();
                    if (file && file->Dataset()) file->Dataset()->findAndGetSint32(DCM_InstanceNumber, number);
                    made->numbers.push_back(number);
                    CDcvImage* first = state->items.empty() || state->items.front().figures.empty()
                                           ? nullptr
                                           : state->items.front().figures.front();
                    made->series.push_back(first ? first->GetGroup() : nullptr);
                }
            InputsPumpUntil(program, [&] { return document.SentObjects().size() >= sentBefore + made->figures.size(); });
            made->sent = document.SentObjects().size() - sentBefore;
        }
        program.App().Options().psName = storedLabel;
        ResetInput();
        return true;
    };
    const SViewerRun run = RunViewer({LaunchFile("createps-modes.qvs")}, EUntil::Loaded, {}, hooks);
    ASSERT_TRUE(run.loaded) << run.AllMessages();
    ASSERT_GT(panelTiles, 1u) << "the CT panel holds its slices";
    EXPECT_EQ(selected.figures, std::vector<size_t>{panelTiles}) << "one state of the whole panel";
    EXPECT_EQ(selected.sent, 1u);
    ASSERT_GT(shownPanelTiles.size(), 1u) << "the layout shows several panels";
    EXPECT_EQ(colourPanels, 1u) << "the sample's ultrasound";
    std::vector<size_t> allFigures = all.figures, shown = shownPanelTiles;
    std::sort(allFigures.begin(), allFigures.end());
    std::sort(shown.begin(), shown.end());
    EXPECT_EQ(allFigures, shown) << "one state of each panel shown";
    EXPECT_EQ(all.sent, shownPanelTiles.size());
    // Each state is numbered after the states already shown with its series:
    // the whole-layout run numbers the CT panel's state after the one the
    // first run made of that panel.
    ASSERT_EQ(selected.numbers.size(), 1u);
    EXPECT_GE(selected.numbers.front(), 1);
    ASSERT_EQ(all.numbers.size(), all.series.size());
    int ofTheCt = 0;
    for (size_t i = 0; i < all.numbers.size(); ++i) {
        EXPECT_GE(all.numbers[i], 1);
        if (all.series[i] != selected.series.front()) continue;
        ++ofTheCt;
        EXPECT_EQ(all.numbers[i], selected.numbers.front() + 1);
    }
    EXPECT_EQ(ofTheCt, 1);
    for (const std::string& label : selected.labels) EXPECT_TRUE(label.ends_with(" KEPT")) << label;
    for (const std::string& label : all.labels)
        EXPECT_TRUE(label.ends_with(" QV LAST SEEN")) << label << ": an emptied label gives the default name";
}

}  // namespace

namespace {

using namespace program_test;

// "CreatePS" with "Create Secondary Capture at closing" ticked, then
// "Upload": besides the state the archive receives one RGB secondary capture
// of the windowed, turned tile (its pixels are the tile's), a new series of
// the study with a decimal Series Number and an identity rescale with its type.
TEST_F(PresentationStateProgramTest, CreatePSWithCaptureUploadsTheTilesPixelsAsANewSeries) {
    SViewerHooks hooks;
    hooks.onDialog = [&](CProgram&, CTQFloatingWindow& window) {
        auto* dialog = dynamic_cast<CPresentationStatesCreatorWnd*>(&window);
        ASSERT_NE(dialog, nullptr);
        ClickWindow(dialog->ControlWindow(CPresentationStatesCreatorWnd::kCreateSC));
        for (const auto& item : dialog->Controls())
            if (item->kind == EUIControlKind::Button && item->text == "Upload")
                if (auto* button = dynamic_cast<CWindowObject*>(item->widget)) ClickWindow(button->GetSafeHwnd());
    };
    SOffscreenBitmap shown;
    POINT origin{};
    SIZE displayed{}, view{};
    size_t seriesBefore = 0, seriesAfter = 0, uploadsBefore = 0;
    std::vector<size_t> newSeriesSizes;
    std::string captureDescription;
    bool sent = false, rendered = false;
    hooks.onLoaded = [&](CProgram& program, CDicomDoc& document) {
        ResetInput();
        CImagePanel* panel = InputsSeriesPanel(program, true);
        CViewerInputs* inputs = program.Inputs();
        if (!panel || !inputs) return true;
        InputsActivate(program, *panel);
        CTileImg* tile = inputs->CurrentTile();
        EXPECT_NE(tile, nullptr);
        if (!tile || !tile->GetImage()) return true;
        panel->UseLightWindowLevel(300.0, 40.0, true, true, false);
        panel->RotateRight(true, true, false);
        InputsDrain(program);
        origin = tile->m_ptOrigin, displayed = tile->m_sizeDisplayed, view = tile->m_sizeView;
        rendered = tile->Render(shown, RECT{0, 0, view.cx, view.cy});
        auto* group = dynamic_cast<CDcvGroup*>(tile->GetImage()->GetGroup());
        CDcvStudy* study = group ? group->study : nullptr;
        if (!study) return true;
        // Series of images, not the groups that show a state's images.
        auto series = [study] {
            std::vector<CDcvGroup*> real;
            for (CDcvGroup* g : study->Groups())
                if (!g->IsVirtual()) real.push_back(g);
            return real;
        };
        const std::vector<CDcvGroup*> before = series();
        seriesBefore = before.size();
        uploadsBefore = Archive().Uploads().size();
        const size_t sentBefore = document.SentObjects().size();
        EXPECT_EQ(program.App().Commands()->BuiltIn("CreatePS")->Run(nullptr), 1);
        document.WaitForPendingSends();
        sent = InputsPumpUntil(program, [&] { return document.SentObjects().size() >= sentBefore + 2; });
        const std::vector<CDcvGroup*> after = series();
        seriesAfter = after.size();
        for (CDcvGroup* g : after)
            if (std::find(before.begin(), before.end(), g) == before.end()) {
                newSeriesSizes.push_back(g->GetImages().size());
                captureDescription = g->seriesDescription;
            }
        ResetInput();
        return true;
    };
    const SViewerRun run = RunViewer({LaunchFile("createps.qvs")}, EUntil::Loaded, {}, hooks);
    ASSERT_TRUE(run.loaded) << run.AllMessages();
    ASSERT_TRUE(rendered);
    ASSERT_TRUE(sent) << run.AllMessages();
    EXPECT_EQ(seriesAfter, seriesBefore + 1) << "one new series";
    ASSERT_EQ(newSeriesSizes, std::vector<size_t>{1});

    // The archive's secondary capture among the bodies posted since.
    const std::vector<std::string> uploads = Archive().Uploads();
    std::string capture;
    int captures = 0;
    for (size_t i = uploadsBefore; i < uploads.size(); ++i) {
        std::map<std::string, std::string> parts = FormParts(uploads[i]);
        if (parts["cModality"] == "SC") capture = parts["cFile"], ++captures;
        ExpectFiledUnderTheStudy(parts, Archive());
    }
    ASSERT_EQ(captures, 1) << "one capture uploaded";
    DcmInputBufferStream stream;
    stream.setBuffer(capture.data(), static_cast<offile_off_t>(capture.size()));
    stream.setEos();
    DcmFileFormat file;
    file.transferInit();
    ASSERT_TRUE(file.read(stream).good());
    file.transferEnd();
    DcmDataset& d = *file.getDataset();
    OFString text;
    d.findAndGetOFString(DCM_SeriesNumber, text);
    EXPECT_FALSE(text.empty());
    EXPECT_EQ(text.find_first_not_of("0123456789"), OFString_npos) << "an integer string: " << text;
    d.findAndGetOFString(DCM_RescaleType, text);
    EXPECT_FALSE(text.empty());
    d.findAndGetOFString(DCM_SeriesDescription, text);
    EXPECT_EQ(text.substr(0, 3), "PS ");
    EXPECT_EQ(std::string(text.c_str()), captureDescription);
    d.findAndGetOFString(DCM_PhotometricInterpretation, text);
    EXPECT_EQ(text, "RGB");
    Uint16 rows = 0, columns = 0;
    d.findAndGetUint16(DCM_Rows, rows);
    d.findAndGetUint16(DCM_Columns, columns);
    // Turned a quarter: the capture is the tile's picture, as large as shown.
    EXPECT_EQ(int(columns), displayed.cx);
    EXPECT_EQ(int(rows), displayed.cy);
    const Uint8* pixels = nullptr;
    unsigned long count = 0;
    ASSERT_TRUE(d.findAndGetUint8Array(DCM_PixelData, pixels, &count).good());
    // An odd length is padded to even, as every DICOM value is.
    ASSERT_EQ(count, (size_t(rows) * columns * 3 + 1) & ~size_t{1});
    int compared = 0, off = 0, worst = 0;
    CPixelSurface captured(columns, rows), tileShown(columns, rows);
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < columns; ++x) {
            const int vx = origin.x + x, vy = origin.y + y;
            if (vx < 0 || vy < 0 || vx >= view.cx || vy >= view.cy) continue;
            const uint32_t want = TileRgb(shown, vx, vy);
            const Uint8* p = pixels + (size_t(y) * columns + x) * 3;
            captured.SetPixelValue(x, y, 0xFF000000u | uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2]);
            tileShown.SetPixelValue(x, y, 0xFF000000u | want);
            int d8 = 0;
            for (int c = 0; c < 3; ++c) d8 = std::max(d8, std::abs(int(p[c]) - int((want >> (16 - 8 * c)) & 0xFF)));
            worst = std::max(worst, d8);
            ++compared;
            off += d8 > 1;
        }
    if (const char* pictures = std::getenv("QV_TEST_PICTURES")) {
        captured.SavePng(std::string(pictures) + "/capture-ct.png");
        tileShown.SavePng(std::string(pictures) + "/capture-ct-tile.png");
    }
    EXPECT_GT(compared, int(rows) * columns / 2) << "most of the capture lies in the view";
    EXPECT_EQ(off, 0) << "worst difference " << worst;

    // The capture as the archive stored it is a valid secondary capture.
    const std::filesystem::path path = home.Root() / "received_sc.dcm";
    { std::ofstream(path, std::ios::binary).write(capture.data(), static_cast<std::streamsize>(capture.size())); }
    int status = -1;
    const std::string check = ToolOutput("dciodvfy " + path.string(), status);
    if (status == -1 || check.find("not found") != std::string::npos) GTEST_SKIP() << "dciodvfy is not installed";
    std::istringstream lines(check);
    for (std::string line; std::getline(lines, line);) EXPECT_NE(line.rfind("Error", 0), 0u) << line;
}

}  // namespace

namespace {

// A state made here and queued for saving at closing ("CreatePS", the check
// ticked, "OK"): the strip's state section shows it at once with the saved-at-closing
// icon; a click on the icon opens the state's menu, whose check takes the
// queue off (the icon turns to the modified one) and whose "Send image to
// server" sends it to the archive.
TEST_F(PresentationStateProgramTest, AStateMadeHereShowsItsQueueInTheStripAndItsMenuChangesAndSendsIt) {
    SViewerHooks hooks;
    hooks.onDialog = [&](CProgram&, CTQFloatingWindow& window) {
        auto* dialog = dynamic_cast<CPresentationStatesCreatorWnd*>(&window);
        ASSERT_NE(dialog, nullptr);
        if (dialog->CurrentCheck(CPresentationStatesCreatorWnd::kQueueToUpload) <= 0)
            ClickWindow(dialog->ControlWindow(CPresentationStatesCreatorWnd::kQueueToUpload));
        for (const auto& item : dialog->Controls())
            if (item->kind == EUIControlKind::Button && item->text == "OK")
                if (auto* button = dynamic_cast<CWindowObject*>(item->widget)) ClickWindow(button->GetSafeHwnd());
    };
    int checked = 0;
    hooks.onLoaded = [&](CProgram& program, CDicomDoc& document) {
        ResetInput();
        // Two clicks on the icon are two clicks, never a double click.
        SetDoubleClickTime(1);
        CImagePanel* panel = InputsSeriesPanel(program, true);
        EXPECT_TRUE(panel && program.Inputs());
        if (!panel || !program.Inputs()) return true;
        InputsActivate(program, *panel);
        EXPECT_EQ(program.App().Commands()->BuiltIn("CreatePS")->Run(nullptr), 1);
        InputsDrain(program);
        CQVMainFrm* master = CQVMainFrm::FromWindow(program.Frames().MasterFrameWindow());
        EXPECT_TRUE(master && master->Splitter() && master->Splitter()->Thumbnails());
        if (!master || !master->Splitter() || !master->Splitter()->Thumbnails()) return true;
        CTHPanelStudy& strip = *master->Splitter()->Thumbnails();
        auto madeHere = [&]() -> CPanelPS* {
            for (CPanelPS* p : strip.StateItems())
                if (p->State() && p->State()->kind == CPSData::kMadeHere) return p;
            return nullptr;
        };
        // The strip shows the state as soon as the command has made it.
        CPanelPS* thumb = madeHere();
        EXPECT_NE(thumb, nullptr) << "the state's thumbnail came";
        if (!thumb) return true;
        CPSData* state = thumb->State();
        EXPECT_TRUE(state->sendFlag);
        // Written whole, the object is the viewer's own, kept with its saved copy.
        EXPECT_EQ(state->Holder() ? state->Holder()->GetKind() : -1, CDicomFileHolder::kStored);
        strip.ScrollIntoView(thumb);
        InputsDrain(program);
        UpdateWindow(master->GetSafeHwnd());
        EXPECT_EQ(thumb->DrawnIcons(), (std::vector<uint32_t>{1490, 1640})) << "kind and saved-at-closing icons";
        const RECT icon = thumb->ModifiedIconRect();
        EXPECT_FALSE(icon.IsEmpty());
        if (icon.IsEmpty()) return true;
        if (auto shot = GetWindowSurface(master->GetSafeHwnd()))
            shot->SavePng((std::filesystem::temp_directory_path() / "qvstation-state-queued.png").string());
        CThumbnailMenu* menu = ClickModifiedIcon(program, strip, *thumb);
        EXPECT_NE(menu, nullptr) << "a click on the icon opens the state's menu";
        if (!menu) return true;
        EXPECT_EQ(menu->Entries().front().stringId, 1641);
        EXPECT_EQ(menu->Entries().front().checked, 1);
        if (auto shot = GetWindowSurface(menu->Popup()->GetSafeHwnd()))
            shot->SavePng((std::filesystem::temp_directory_path() / "qvstation-state-menu.png").string());
        PickThumbnailMenuEntry(program, *menu, 1641);
        EXPECT_FALSE(state->sendFlag) << "the queue is taken off";
        UpdateWindow(master->GetSafeHwnd());
        EXPECT_EQ(thumb->DrawnIcons(), (std::vector<uint32_t>{1490, 1619}));
        // "Send image to server": the archive receives the state.
        const size_t sentBefore = document.SentObjects().size();
        EXPECT_TRUE(InputsPumpUntil(program, [] { return CThumbnailMenu::LiveMenus().empty(); }));
        menu = ClickModifiedIcon(program, strip, *thumb);
        EXPECT_NE(menu, nullptr);
        if (!menu) return true;
        PickThumbnailMenuEntry(program, *menu, 1620);
        document.WaitForPendingSends();
        EXPECT_TRUE(InputsPumpUntil(program, [&] { return document.SentObjects().size() > sentBefore; }));
        EXPECT_TRUE(state->sendFlag);
        EXPECT_EQ(state->Holder() ? state->Holder()->GetKind() : -1, CDicomFileHolder::kReadFromStream)
            << "sent, the object is the archive's";
        SetDoubleClickTime(0);
        checked = 1;
        return true;
    };
    const SViewerRun run = RunViewer({LaunchFile("psmenu.qvs")}, EUntil::Loaded, {}, hooks);
    ASSERT_TRUE(run.loaded) << run.AllMessages();
    EXPECT_EQ(checked, 1);
}

}  // namespace

namespace {

// A state made here ("CreatePS" with "Queued for saving to server at
// closing" and "Create Secondary Capture at closing" ticked, then "OK", so
// nothing is sent yet) and "Close study": with the unsent-state warning on
// the window lists the state with both choices ticked, and
// - OK sends it and its capture to the archive and the study closes;
// - Ignore closes it and sends nothing;
// - Cancel keeps the study open and sends nothing;
// with the warning off nothing is asked and the queued state goes.
TEST_F(PresentationStateProgramTest, AQueuedStateGoesAtClosingAsTheUserDecides) {
    struct SCase {
        const char* name;
        int warning;
        const char* button;  // nullptr: no window is expected
        bool sends, closes;
    };
    const SCase cases[] = {
        {"ok", 1, "OK", true, true},
        {"ignore", 1, "Ignore", false, true},
        {"cancel", 1, "Cancel", false, false},
        {"silent", 0, nullptr, true, true},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        SViewerHooks hooks;
        hooks.onDialog = [&](CProgram&, CTQFloatingWindow& window) {
            auto* dialog = dynamic_cast<CPresentationStatesCreatorWnd*>(&window);
            ASSERT_NE(dialog, nullptr);
            for (int id : {CPresentationStatesCreatorWnd::kQueueToUpload, CPresentationStatesCreatorWnd::kCreateSC})
                if (dialog->CurrentCheck(id) <= 0) ClickWindow(dialog->ControlWindow(id));
            for (const auto& item : dialog->Controls())
                if (item->kind == EUIControlKind::Button && item->text == "OK")
                    if (auto* button = dynamic_cast<CWindowObject*>(item->widget)) ClickWindow(button->GetSafeHwnd());
        };
        int windows = 0;
        size_t rows = 0;
        std::string label, stateLabel;
        int sendTicked = -1, captureTicked = -1;
        hooks.onClosingStates = [&](CProgram&, CReportStateUpdateWnd& window) {
            // The end of the run closes the document again: then it goes unsent.
            if (windows++ > 0) {
                window.EndModalLoop(CReportStateUpdateWnd::kIgnore);
                return;
            }
            rows = window.StateRows().size();
            if (rows > 0) label = window.StateRows()[0]->state->label;
            sendTicked = window.CurrentCheck(CReportStateUpdateWnd::kFirstSend);
            captureTicked = window.CurrentCheck(CReportStateUpdateWnd::kFirstCapture);
            if (const char* pictures = std::getenv("QV_TEST_PICTURES"))
                if (auto shot = GetWindowSurface(window.GetSafeHwnd()))
                    shot->SavePng(std::string(pictures) + "/closing-states-" + c.name + ".png");
            for (const auto& item : window.Controls())
                if (item->kind == EUIControlKind::Button && c.button != nullptr && item->text == c.button)
                    if (auto* button = dynamic_cast<CWindowObject*>(item->widget)) ClickWindow(button->GetSafeHwnd());
        };
        size_t uploadsBefore = 0;
        bool queued = false, closed = false;
        hooks.onLoaded = [&](CProgram& program, CDicomDoc& document) {
            ResetInput();
            program.App().Settings().SetInt("Frame/Warnings/EnablePSWarning", c.warning, false);
            CImagePanel* panel = InputsSeriesPanel(program, true);
            EXPECT_TRUE(panel && program.Inputs());
            if (!panel || !program.Inputs()) return true;
            InputsActivate(program, *panel);
            uploadsBefore = Archive().Uploads().size();
            EXPECT_EQ(program.App().Commands()->BuiltIn("CreatePS")->Run(nullptr), 1);
            InputsDrain(program);
            for (CPSData* state : document.CollectPresentationStatesOfKind(CPSData::kMadeHere))
                if (state->sendFlag && state->renderedImagesFlag && state->uploadState.load() == 0)
                    queued = true, stateLabel = state->label;
            EXPECT_EQ(Archive().Uploads().size(), uploadsBefore) << "OK sends nothing yet";
            Corvane::ICommand* close = program.App().Commands()->FindByName("StudyClose");
            EXPECT_NE(close, nullptr);
            if (close != nullptr) close->Run(nullptr);
            InputsDrain(program);
            closed = program.Documents().Manager().CurrentDocument() == nullptr;
            ResetInput();
            return true;
        };
        const SViewerRun run = RunViewer({LaunchFile("createps.qvs")}, EUntil::Loaded, {}, hooks);
        ASSERT_TRUE(run.loaded) << run.AllMessages();
        ASSERT_TRUE(queued) << "the state waits for the close";
        // The document Cancel kept open is asked about again when the run ends.
        EXPECT_EQ(windows, c.button == nullptr ? 0 : c.closes ? 1 : 2);
        if (c.button != nullptr) {
            EXPECT_EQ(rows, 1u);
            EXPECT_EQ(label, stateLabel);
            EXPECT_EQ(sendTicked, 1) << "the queue's choice";
            EXPECT_EQ(captureTicked, 1) << "the capture's choice";
        }
        EXPECT_EQ(closed, c.closes);
        // What reached the archive: the state and its capture, or nothing.
        const std::vector<std::string> uploads = Archive().Uploads();
        int states = 0, captures = 0;
        for (size_t i = uploadsBefore; i < uploads.size(); ++i) {
            std::map<std::string, std::string> parts = FormParts(uploads[i]);
            states += parts["cModality"] == "PR";
            captures += parts["cModality"] == "SC";
        }
        EXPECT_EQ(states, c.sends ? 1 : 0) << run.AllMessages();
        EXPECT_EQ(captures, c.sends ? 1 : 0);
    }
}

}  // namespace

namespace {

using namespace program_test;

// The graphic objects dcmp2pgm lists as it applies the state to its image
// ("graphic N: points=.. type=polyline ..." and then "coordinates: x\y, ..."),
// with the layer they stand on.
struct SListedGraphic {
    std::string layer;
    std::string type;
    std::vector<std::pair<double, double>> points;
};
std::vector<SListedGraphic> Dcmp2pgmGraphics(const std::string& listing, size_t& texts) {
    std::vector<SListedGraphic> out;
    std::string layer;
    texts = 0;
    std::istringstream in(listing);
    for (std::string line; std::getline(in, line);) {
        if (const size_t l = line.find("Graphic Layer #"); l != std::string::npos) {
            const size_t open = line.find('[', l), close = line.find(']', l);
            layer = open != std::string::npos && close > open ? line.substr(open + 1, close - open - 1) : "";
        } else if (const size_t t = line.find(" type="); t != std::string::npos && line.find("graphic ") != std::string::npos) {
            SListedGraphic g;
            g.layer = layer;
            g.type = line.substr(t + 6, line.find(' ', t + 6) - t - 6);
            out.push_back(g);
        } else if (const size_t c = line.find("coordinates: "); c != std::string::npos && !out.empty()) {
            std::istringstream pairs(line.substr(c + 13));
            for (std::string pair; std::getline(pairs, pair, ',');)
                if (const size_t slash = pair.find('\\'); slash != std::string::npos)
                    out.back().points.emplace_back(std::stod(pair.substr(0, slash)), std::stod(pair.substr(slash + 1)));
        } else if (line.find("anchor point: ") != std::string::npos && line.find("visible=yes") != std::string::npos) {
            ++texts;
        }
    }
    return out;
}

// Whether the tile's picture shows an annotation (a coloured pixel on the
// grey CT) within two pixels of a view point.
bool ColouredNear(const CPixelSurface& picture, POINT at) {
    for (int dy = -2; dy <= 2; ++dy)
        for (int dx = -2; dx <= 2; ++dx) {
            const int x = at.x + dx, y = at.y + dy;
            if (x < 0 || y < 0 || x >= picture.Width() || y >= picture.Height()) continue;
            const uint32_t p = picture.Pixel(x, y);
            const int r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
            if (std::max({r, g, b}) - std::min({r, g, b}) > 40) return true;
        }
    return false;
}

// Every kind the CT takes, drawn with its tool by the injected mouse (ruler,
// angle, Cobb angle, free-hand outline, pointer, oval, light oval, spine
// label), then "CreatePS" and "Upload": the archive's state passes
// dcmpschk, and dcmp2pgm applies a graphic object of every kind to the
// archive's slice (outlines on LAYER0, the values and labels on LAYER1,
// each anchored visibly), each point of them where the tile draws the
// annotation.
TEST_F(PresentationStateProgramTest, EveryKindDrawnOnTheCTReachesTheArchiveAsObjectsDcmtkPlacesWhereTheTileDrawsThem) {
    SViewerHooks hooks;
    hooks.onDialog = [&](CProgram&, CTQFloatingWindow& window) {
        auto* dialog = dynamic_cast<CPresentationStatesCreatorWnd*>(&window);
        ASSERT_NE(dialog, nullptr);
        for (const auto& item : dialog->Controls())
            if (item->kind == EUIControlKind::Button && item->text == "Upload")
                if (auto* button = dynamic_cast<CWindowObject*>(item->widget)) ClickWindow(button->GetSafeHwnd());
    };
    std::unique_ptr<CPixelSurface> picture;
    std::vector<int> kinds;
    std::string sopUid;
    bool sent = false;
    std::function<POINT(double, double)> toView;
    std::vector<SListedGraphic> listed;
    size_t anchoredTexts = 0;
    std::vector<bool> drawnThere;
    std::string check, drawn;
    int checkStatus = -1, drawStatus = -1;
    hooks.onLoaded = [&](CProgram& program, CDicomDoc& document) {
        ResetInput();
        CImagePanel* panel = InputsSeriesPanel(program, true);
        CViewerInputs* inputs = program.Inputs();
        if (!panel || !inputs) return true;
        InputsActivate(program, *panel);
        CTileImg* tile = inputs->CurrentTile();
        EXPECT_NE(tile, nullptr);
        if (!tile || !tile->GetImage()) return true;
        auto* view = static_cast<CTileView*>(tile->GetView());
        auto* set = dynamic_cast<CAnnotationSet*>(tile->GetAnnotations());
        if (!view || !set) return true;
        set->DeleteAll();
        InputsDrain(program);
        auto at = [&](int x, int y) { return tile->MapPointByOrientation(POINT{x, y}); };
        auto tool = [&](const char* name) {
            Corvane::ICommand* command = program.App().Commands()->FindByName(name);
            EXPECT_NE(command, nullptr) << name;
            if (command) command->Run(nullptr);
        };
        auto drag = [&](POINT from, POINT to) {
            annotation_program::InjectDrag(*view, from, to);
            InputsDrain(program);
        };
        tool("AnnotationRuler");
        drag(at(20, 20), at(90, 20));
        tool("AnnotationAngle");
        drag(at(150, 60), at(200, 60));
        drag(at(150, 60), at(170, 30));
        tool("AnnotationAngle");
        drag(at(40, 200), at(110, 200));
        drag(at(40, 230), at(110, 250));
        tool("AnnotationFreeHand");
        {
            std::vector<POINT> path;
            for (int i = 0; i <= 32; ++i) {
                const double t = i * 2 * 3.141592653589793 / 32;
                path.push_back(at(60 + int(std::lround(18 * std::cos(t))), 110 + int(std::lround(18 * std::sin(t)))));
            }
            InjectMouseMove(annotation_program::OnScreen(*view, path.front()));
            InjectMouseButton(VK_LBUTTON, true);
            InputsDrain(program);
            for (POINT p : path) {
                InjectMouseMove(annotation_program::OnScreen(*view, p));
                InputsDrain(program);
            }
            InjectMouseButton(VK_LBUTTON, false);
            InputsDrain(program);
        }
        tool("AnnotationPoint");
        drag(at(200, 200), at(180, 180));
        tool("AnnotationOval");
        drag(at(200, 120), at(225, 120));
        tool("AnnotationLight");
        drag(at(128, 160), at(140, 160));
        tool("AnnotationSpine");
        InjectMouseMove(annotation_program::OnScreen(*view, at(128, 60)));
        InjectMouseButton(VK_LBUTTON, true);
        InjectMouseButton(VK_LBUTTON, false);
        InputsDrain(program);
        tool("AnnotationSelect");
        InputsDrain(program);
        for (CAnnotation* object : set->Own()) kinds.push_back(object->GetKind());
        picture = TilePicture(*tile, 1.0);
        if (const char* pictures = std::getenv("QV_TEST_PICTURES"))
            if (picture) picture->SavePng(std::string(pictures) + "/every-kind-on-the-ct.png");
        toView = [tile](double x, double y) {
            auto* s = dynamic_cast<CAnnotationSet*>(tile->GetAnnotations());
            double vx = x, vy = y;
            if (s) s->ImageToScreenF(vx, vy);
            return POINT{int(std::floor(vx)), int(std::floor(vy))};
        };
        sopUid = tile->GetImage()->GetSopInstanceUid();
        const size_t before = document.SentObjects().size();
        EXPECT_EQ(program.App().Commands()->BuiltIn("CreatePS")->Run(nullptr), 1);
        document.WaitForPendingSends();
        sent = InputsPumpUntil(program, [&] { return document.SentObjects().size() > before; });
        ResetInput();
        if (!sent) return true;
        // The archive's state, checked while the tile that drew it is there.
        const std::map<std::string, std::string> parts = FormParts(Archive().LastUpload());
        EXPECT_EQ(parts.count("cFile"), 1u);
        if (parts.count("cFile") != 1) return true;
        ExpectFiledUnderTheStudy(parts, Archive());
        const std::filesystem::path path = home.Root() / "every_kind_ps.dcm";
        {
            const std::string& bytes = parts.at("cFile");
            std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        }
        check = ToolOutput("dcmpschk " + path.string(), checkStatus);
        const std::filesystem::path imagePath = FindObjectFile(QV_BUILT_SAMPLES, sopUid);
        const std::filesystem::path pgm = home.Root() / "every_kind.pgm";
        drawn = ToolOutput("dcmp2pgm -v -p " + path.string() + " " + imagePath.string() + " " + pgm.string(),
                           drawStatus);
        listed = Dcmp2pgmGraphics(drawn, anchoredTexts);
        for (const SListedGraphic& g : listed)
            for (size_t k = g.type == "circle" ? 1 : 0; k < g.points.size(); ++k)
                drawnThere.push_back(picture && toView && ColouredNear(*picture, toView(g.points[k].first, g.points[k].second)));
        return true;
    };
    const SViewerRun run = RunViewer({LaunchFile("createps.qvs")}, EUntil::Loaded, {}, hooks);
    ASSERT_TRUE(run.loaded) << run.AllMessages();
    const std::vector<int> every = {kAnnRuler, kAnnAngle, kAnnCobbAngle, kAnnFree, kAnnPointer,
                                    kAnnArea, kAnnLight, kAnnSpineLabel};
    for (int kind : every)
        EXPECT_NE(std::find(kinds.begin(), kinds.end(), kind), kinds.end()) << "kind " << kind << " was drawn";
    ASSERT_TRUE(sent) << run.AllMessages();
    ASSERT_NE(checkStatus, -1) << "dcmpschk runs";
    EXPECT_EQ(checkStatus, 0) << check;
    EXPECT_EQ(check.find("Error"), std::string::npos) << check;
    if (drawStatus == -1 || drawn.find("not found") != std::string::npos) GTEST_SKIP() << "dcmp2pgm is not installed";
    EXPECT_EQ(drawStatus, 0) << drawn;
    std::map<std::string, int> types;
    for (const SListedGraphic& g : listed) {
        ++types[g.type];
        EXPECT_EQ(g.layer, "LAYER0") << g.type;
    }
    // Ruler 1, angle 1, Cobb 2, outline 1, pointer 2 lines; oval and light
    // oval ellipses or circles; the spine label's point.
    EXPECT_EQ(types["polyline"], 7) << drawn;
    EXPECT_EQ(types["ellipse"] + types["circle"], 2) << drawn;
    EXPECT_EQ(types["point"], 1) << drawn;
    // A value for the ruler, angles, outline, ovals; the pointer's text is
    // empty; the spine label's name.
    EXPECT_EQ(anchoredTexts, 7u) << drawn;
    EXPECT_EQ(drawn.find("Graphic Layer #2 [LAYER1]") != std::string::npos, true) << drawn;
    int missing = 0;
    for (bool there : drawnThere) missing += !there;
    EXPECT_FALSE(drawnThere.empty());
    EXPECT_EQ(missing, 0) << "points dcmp2pgm places where the tile draws nothing\n" << drawn;
}

}  // namespace
