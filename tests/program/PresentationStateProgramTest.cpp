// The program end to end: the user windows and turns the CT slice, runs
// "CreatePS", types a label into the creator window and presses "Upload";
// the fixture archive receives a grayscale presentation state that DCMTK's
// checker accepts and that carries the tile's window, rotation and the
// label; the document lists it as sent.

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcistrmb.h>

#include <Poco/Net/MessageHeader.h>
#include <Poco/Net/MultipartReader.h>
#include <Poco/Net/NameValueCollection.h>
#include <Poco/StreamCopier.h>

#include <algorithm>
#include <functional>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "app/dialogs/PresentationStateDialog.h"
#include "app/program/ViewerInputs.h"
#include "platform/DisplayBackend.h"
#include "tests/common/ScreenPng.h"
#include "commands/Command.h"
#include "commands/CommandsContainer.h"
#include "dicom/MultipartBody.h"
#include "documents/DicomDoc.h"
#include "tests/program/ActivePanelSupport.h"
#include "tests/program/ProgramTestSupport.h"
#include "tools/FixtureServer.h"
#include "viewport/TileImg.h"

namespace {

using namespace program_test;

class PresentationStateProgramTest : public ArchiveProgramTest {};

// The parts of a posted form by field name, read with Poco's multipart reader.
void ClickWindow(HWND window) {
    RECT r{};
    GetWindowRect(window, &r);
    InjectMouseMove(POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2});
    InjectMouseButton(VK_LBUTTON, true);
    InjectMouseButton(VK_LBUTTON, false);
}

std::map<std::string, std::string> FormParts(const std::string& body) {
    std::map<std::string, std::string> parts;
    std::istringstream in(body);
    Poco::Net::MultipartReader reader(in, kUploadBoundary);
    while (reader.hasNextPart()) {
        Poco::Net::MessageHeader header;
        reader.nextPart(header);
        std::string disposition;
        Poco::Net::NameValueCollection params;
        Poco::Net::MessageHeader::splitParameters(header.get("Content-Disposition", ""), disposition, params);
        std::string content;
        Poco::StreamCopier::copyToString(reader.stream(), content);
        parts[params.get("name", "")] = content;
    }
    return parts;
}

TEST_F(PresentationStateProgramTest, CreatePSSendsTheTilesWindowAndRotation) {
    double width = 0, centre = 0;
    int orientation = -1;
    bool sent = false;
    std::string instanceUid, shownLabel;
    SViewerHooks hooks;
    // The creator window as the user answers it: " chest" typed at the end
    // of the stored label, then "Upload".
    hooks.onDialog = [&](CProgram&, CTQFloatingWindow& window) {
        auto* dialog = dynamic_cast<CPresentationStateDialog*>(&window);
        ASSERT_NE(dialog, nullptr) << "CreatePS opens the creator window, not " << window.GetTitle();
        shownLabel = dialog->CurrentText(CPresentationStateDialog::kLabelEdit);
        ClickWindow(dialog->ControlWindow(CPresentationStateDialog::kLabelEdit));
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
    std::string check;
    if (FILE* pipe = ::popen(("dcmpschk " + path.string() + " 2>&1").c_str(), "r")) {
        char buffer[4096];
        while (size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) check.append(buffer, n);
        EXPECT_EQ(::pclose(pipe), 0) << check;
    }
    EXPECT_EQ(check.find("Error"), std::string::npos) << check;
}

}  // namespace
