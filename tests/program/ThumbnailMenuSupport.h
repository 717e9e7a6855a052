#pragma once
// Opening a thumbnail's menu as a user does (a click on its modified icon),
// and picking an entry of a thumbnail pop-up menu: a click on the entry's
// window, then the loop drained twice (the pick runs after the pop-up's
// close). A capture made here that the archive refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/dialogs/PresentationStatesCreatorWnd.h"
#include "app/frames/MainFrame.h"
#include "app/frames/SplitterWnd.h"
#include "app/program/ViewerInputs.h"
#include "app/program/ViewportHosts.h"
#include "commands/Command.h"
#include "commands/CommandsContainer.h"
#include "dicom/DcvGroup.h"
#include "dicom/DcvImage.h"
#include "dicom/DcvStudy.h"
#include "documents/DicomDoc.h"
#include "tools/FixtureServer.h"
#include "viewport/TileImg.h"

#include "layout/ThumbnailMenu.h"
#include "layout/ThumbnailPanelWnd.h"
#include "layout/ThumbnailTree.h"
#include "platform/WindowObject.h"
#include "tests/program/ActivePanelSupport.h"
#include "tests/program/ProgramTestSupport.h"

namespace program_test {

// Moves the pointer onto the middle of the thumbnail's modified icon and
// clicks there; the menu that opened (null unless exactly one is open).
inline CThumbnailMenu* ClickModifiedIcon(CProgram& program, CTHPanelStudy& strip, CPanelGroup& thumb) {
    const RECT icon = thumb.ModifiedIconRect();
    if (icon.IsEmpty()) return nullptr;
    const RECT item = strip.ClientRectOf(&thumb);
    POINT at{item.left + (icon.left + icon.right) / 2, item.top + (icon.top + icon.bottom) / 2};
    ClientToScreen(strip.GetSafeHwnd(), &at);
    InjectMouseMove(at);
    InputsDrain(program);
    InjectMouseButton(VK_LBUTTON, true);
    InjectMouseButton(VK_LBUTTON, false);
    InputsDrain(program);
    const std::vector<CThumbnailMenu*> live = CThumbnailMenu::LiveMenus();
    return live.size() == 1 ? live.front() : nullptr;
}

// Clicks the menu's entry of that label (separators have no item).
inline void PickThumbnailMenuEntry(CProgram& program, CThumbnailMenu& menu, int label) {
    size_t itemIndex = 0;
    for (const SThumbMenuEntry& e : menu.Entries()) {
        if (e.stringId == label) break;
        itemIndex += e.stringId != 0;
    }
    ASSERT_LT(itemIndex, menu.Popup()->Items().size());
    auto* entry = dynamic_cast<CWindowObject*>(menu.Popup()->Items()[itemIndex]);
    ASSERT_NE(entry, nullptr);
    ClickWindow(entry->GetSafeHwnd());
    InputsDrain(program);
    InputsDrain(program);
}

// A double click on the thumbnail as a user makes it (the double-click time
// is lengthened for the two clicks, then set back to 1 ms).
inline void DoubleClickThumbnail(CProgram& program, CTHPanelStudy& strip, CPanelGroup& thumb) {
    strip.ScrollIntoView(&thumb);
    InputsDrain(program);
    SetDoubleClickTime(5000);
    const RECT place = strip.ClientRectOf(&thumb);
    POINT at{(place.left + place.right) / 2, (place.top + place.bottom) / 2};
    ClientToScreen(strip.GetSafeHwnd(), &at);
    for (int i = 0; i < 2; ++i) {
        InjectMouseMove(at);
        InjectMouseButton(VK_LBUTTON, true);
        InjectMouseButton(VK_LBUTTON, false);
        InputsDrain(program);
    }
    SetDoubleClickTime(1);
}

// The master frame's thumbnail strip (null: none).
inline CTHPanelStudy* MasterStrip(CProgram& program) {
    CQVMainFrm* master = CQVMainFrm::FromWindow(program.Frames().MasterFrameWindow());
    return master && master->Splitter() ? master->Splitter()->Thumbnails() : nullptr;
}

// The state window's answer: the state with a secondary capture, uploaded.
inline void CreateWithCaptureAndUpload(CProgram&, CTQFloatingWindow& window) {
    auto* dialog = dynamic_cast<CPresentationStatesCreatorWnd*>(&window);
    ASSERT_NE(dialog, nullptr);
    ClickWindow(dialog->ControlWindow(CPresentationStatesCreatorWnd::kCreateSC));
    for (const auto& item : dialog->Controls())
        if (item->kind == EUIControlKind::Button && item->text == "Upload")
            if (auto* button = dynamic_cast<CWindowObject*>(item->widget)) ClickWindow(button->GetSafeHwnd());
}

// The hooks of a run that makes a capture here: the state window takes a
// capture and uploads; the box that asks `question` is recorded in `asked`
// and answered Yes or No as `yes` says when it shows, any other box by its
// first button.
inline SViewerHooks CaptureHooks(std::string question, std::vector<std::string>& asked, const bool& yes) {
    SViewerHooks hooks;
    hooks.onDialog = CreateWithCaptureAndUpload;
    hooks.onBox = [question = std::move(question), &asked, &yes](CProgram&, CTQMessageBox& box) {
        if (box.GetText() == question) {
            asked.push_back(box.GetText());
            box.OnButton(yes ? kIdYes : kIdNo);
            return;
        }
        box.OnButton(box.ButtonIds().front());
    };
    return hooks;
}

// "CreatePS" with a capture on the first series' active panel while the
// archive refuses every object: the capture is made and its send fails, so
// it stays an image made here. Its series (null when none came), the
// master strip and the study.
inline CDcvGroup* RefusedCapture(CProgram& program, CDicomDoc& document, CFixtureServer& archive,
                                 CTHPanelStudy*& strip, CDcvStudy*& study) {
    ResetInput();
    SetDoubleClickTime(1);
    CImagePanel* panel = InputsSeriesPanel(program, true);
    strip = MasterStrip(program);
    EXPECT_TRUE(panel && program.Inputs() && strip);
    if (!panel || !program.Inputs() || !strip) return nullptr;
    InputsActivate(program, *panel);
    study = program.Inputs()->CurrentTile() ? program.Inputs()->CurrentTile()->GetStudy() : nullptr;
    EXPECT_NE(study, nullptr);
    if (!study) return nullptr;
    std::vector<CDcvGroup*> before;
    for (CDcvGroup* g : study->Groups())
        if (!g->IsVirtual()) before.push_back(g);
    archive.FailNext(500, 1000, "/cases/put");
    EXPECT_EQ(program.App().Commands()->BuiltIn("CreatePS")->Run(nullptr), 1);
    document.WaitForPendingSends();
    auto capture = [&]() -> CDcvGroup* {
        for (CDcvGroup* g : study->Groups())
            if (!g->IsVirtual() && std::find(before.begin(), before.end(), g) == before.end()) return g;
        return nullptr;
    };
    EXPECT_TRUE(InputsPumpUntil(program, [&] {
        CDcvGroup* g = capture();
        return g && g->GetImage(0) && document.GetImageUploadState(g->GetImage(0)) == 17;
    })) << "the capture's send failed";
    archive.FailNext(0, 0);
    CDcvGroup* series = capture();
    return series && series->GetImage(0) ? series : nullptr;
}

}  // namespace program_test
