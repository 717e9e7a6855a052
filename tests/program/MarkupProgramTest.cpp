// Markup in the running viewer on the sample CT, drawn by the injected
// mouse: the angle tool's second line pressed away from the first gives a
// Cobb angle of the two lines (45.0 deg, drawn on the screen); the text tool
// places a text and opens the annotation text editor, which keeps the main
// frame active, starts with "Set" disabled, enables it on the first typed
// character, passes the wheel to the panel underneath and sets a Japanese
// text with Enter, which then draws; "Edit text" on the text's menu opens
// the editor again, and a played delete of the text while it is open leaves
// its Set nothing to write into; a played "CreateAnnotation" line of kind 12 makes a
// figure number. Every kind (oval, light oval, angle, Cobb angle, pointer,
// free-hand outline, text, a light oval highlighted with its grips) drawn at
// 100 % and 200 % matches its reference picture. Pictures are written to
// look at.

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "annotations/AnnCobb.h"
#include "annotations/AnnText.h"
#include "annotations/AnnotationHost.h"
#include "annotations/AnnotationEditText.h"
#include "annotations/AnnotationMenu.h"
#include "annotations/AnnotationSet.h"
#include "annotations/AnnotationTasks.h"
#include "platform/DisplayBackend.h"
#include "tests/documents/TilePixels.h"
#include "tests/program/AnnotationProgramSupport.h"
#include "tests/program/ScreenReference.h"
#include "settings/ModalityTable.h"
#include "tools/SampleStudy.h"
#include "viewport/TrackerManager.h"

namespace annotation_program {

class MarkupProgramTest : public ArchiveProgramTest {};

// Pixels of a view rectangle whose colour changed between two pictures.
int MarkupInk(const tile_pixels::SViewPixels& a, const tile_pixels::SViewPixels& b, RECT r) {
    int n = 0;
    for (int y = r.top; y < r.bottom; ++y)
        for (int x = r.left; x < r.right; ++x) n += tile_pixels::MaxChannelDifference(a.Shown(x, y), b.Shown(x, y)) > 40;
    return n;
}

TEST_F(MarkupProgramTest, CobbAngleTextEditorAndFigureNumberOnTheSampleCT) {
    const fs::path folder = home.Root() / "ct";
    ASSERT_EQ(WriteSampleCT(folder.string(), 3).error, "");

    std::string cobbText, textShown, figureText;
    int cobbInk = -1, textInk = -1, kindAfterCobb = -1, editorRuns = 0, pagedBy = -1;
    CTileImg* textTile = nullptr;
    int textIndex = -1;
    bool textGone = false, focusKept = false, setDisabledFirst = false, setEnabledAfterTyping = false, frameKeptActive = false, editedAgain = false;
    const std::u32string typed = U"\u816B\u7624 2 cm";  // "tumour 2 cm" in Japanese
    SViewerHooks hooks;
    hooks.onLoaded = [&](CProgram& program, CDicomDoc&) {
        CTileView* view = FirstView(program);
        EXPECT_NE(view, nullptr) << "the CT is hung";
        if (view == nullptr || view->GetTile() == nullptr) return true;
        CTileImg& tile = *view->GetTile();
        auto* set = dynamic_cast<CAnnotationSet*>(tile.GetAnnotations());
        if (set == nullptr) return true;
        // The corner texts stay out of the compared pixels.
        program.App().Commands()->FindByName("ToggleShowImageInfo")->Run(nullptr);
        DrainQueue();
        auto at = [&](int x, int y) { return tile.MapPointByOrientation(POINT{x, y}); };

        // The Cobb angle: line A to the right, then line B pressed well away
        // from it and drawn down to the right.
        const auto before = PaintedView(*view);
        EXPECT_EQ(program.App().Commands()->FindByName("AnnotationAngle")->Run(nullptr), 0);
        InjectDrag(*view, at(60, 60), at(140, 60));
        InjectDrag(*view, at(60, 120), at(140, 200));
        if (set->Own().size() == 1) {
            kindAfterCobb = set->Own().front()->GetKind();
            cobbText = set->Own().front()->ValueText();
        }
        const auto withCobb = PaintedView(*view);
        // Around the middle of line B, (100, 160) on the image.
        const POINT mid = at(100, 160);
        cobbInk = MarkupInk(*before, *withCobb, RECT{mid.x - 3, mid.y - 3, mid.x + 4, mid.y + 4});
        SaveTilePicture(tile, 1.0, "markup_cobb_100.png");
        SaveTilePicture(tile, 2.0, "markup_cobb_200.png");

        // The text: a click places it, the editor opens from the loop.
        EXPECT_EQ(program.App().Commands()->FindByName("AnnotationText")->Run(nullptr), 0);
        InjectDrag(*view, at(30, 220), at(30, 220));
        RunAnnotationTasks();
        DrainQueue();
        CAnnText* text = nullptr;
        for (CAnnotation* a : set->Own())
            if (auto* t = dynamic_cast<CAnnText*>(a)) text = t;
        if (text != nullptr) textShown = text->GetText();
        const auto withText = PaintedView(*view);
        const POINT corner = at(30, 220);
        textInk = MarkupInk(*withCobb, *withText, RECT{corner.x, corner.y, corner.x + 60, corner.y + 14});
        SaveTilePicture(tile, 1.0, "markup_text_100.png");
        SaveTilePicture(tile, 2.0, "markup_text_200.png");

        // A played figure number of kind 12.
        const size_t count = set->Own().size();
        tile.GetPanel()->PlayActions("CreateAnnotation " + std::to_string(tile.GetPanelTileIndex()) + " 12 200 30 0",
                                     false);
        DrainQueue();
        if (set->Own().size() == count + 1)
            for (CAnnotation* a : set->Own())
                if (dynamic_cast<CAnnFignr*>(a) != nullptr) figureText = static_cast<CAnnText*>(a)->GetText();
        SaveTilePicture(tile, 1.0, "markup_figure_number_100.png");

        // "Edit text" of its menu opens the editor again (the wheel turned
        // over it pages the panel: the last step, as the view then shows
        // another slice).
        if (text != nullptr) {
            const int runsBefore = editorRuns;
            const std::vector<CAnnotationPopUpMenu::SEntry> entries = CAnnotationPopUpMenu::EntriesFor(*text);
            bool hasEdit = false;
            for (const auto& e : entries) hasEdit |= e.number == CAnnotationPopUpMenu::kEdit;
            EXPECT_TRUE(hasEdit) << "the text's menu offers Edit text";
            textTile = &tile;
            textIndex = set->IndexOf(text);
            CAnnotationPopUpMenu menu(&tile, text);
            menu.OnCommand(CAnnotationPopUpMenu::kEdit);
            DrainQueue();
            editedAgain = editorRuns == runsBefore + 1;
            textGone = set->IndexOf(text) < 0;
        }
        return true;
    };
    hooks.onDialog = [&](CProgram& program, CTQFloatingWindow& dialog) {
        auto* editor = dynamic_cast<CTQAnnotationEditText*>(&dialog);
        if (editor == nullptr) {
            dialog.EndModalLoop(2);
            return;
        }
        ++editorRuns;
        CTileView* view = FirstView(program);
        if (editorRuns > 1) {
            // A played line deletes the text while its editor is open; the
            // editor's Set then reaches no deleted object.
            if (textTile != nullptr)
                textTile->GetPanel()->PlayActions("DeleteAnnotation " + std::to_string(textTile->GetPanelTileIndex()) +
                                                      " " + std::to_string(textIndex) + " 1",
                                                  false);
            DrainQueue();
            // The wheel over the editor pages the panel under it.
            if (view != nullptr && view->GetTile() != nullptr && view->GetTile()->GetPanel() != nullptr) {
                CImagePanel* panel = view->GetTile()->GetPanel();
                RECT r{};
                GetWindowRect(editor->GetSafeHwnd(), &r);
                const int index = panel->m_nStackIndex;
                InjectMouseMove(POINT{(r.left + r.right) / 2, r.top + (r.bottom - r.top) / 3});
                InjectMouseWheel(-120);
                DrainQueue();
                pagedBy = panel->m_nStackIndex - index;
                focusKept = GetFocus() != nullptr && GetAncestor(GetFocus(), GA_ROOT) == editor->GetSafeHwnd();
            }
            platform_detail::InjectText(U"x");
            DrainQueue();
            InjectKey(VK_RETURN, true);
            InjectKey(VK_RETURN, false);
            DrainQueue();
            return;
        }
        setDisabledFirst = !editor->IsSetEnabled();
        frameKeptActive = view != nullptr && GetActiveWindow() == GetAncestor(view->GetSafeHwnd(), GA_ROOT) &&
                          GetActiveWindow() != editor->GetSafeHwnd();
        platform_detail::InjectText(typed);
        DrainQueue();
        setEnabledAfterTyping = editor->IsSetEnabled();
        InjectKey(VK_RETURN, true);
        InjectKey(VK_RETURN, false);
        DrainQueue();
    };
    const SViewerRun run = RunViewer({folder.string()}, EUntil::Loaded, {}, hooks);
    ASSERT_TRUE(run.loaded) << run.AllMessages();

    EXPECT_EQ(kindAfterCobb, kAnnCobbAngle) << "one Cobb angle in the angle's place";
    EXPECT_EQ(cobbText, "45.0 deg");
    EXPECT_GT(cobbInk, 3) << "line B is drawn";
    EXPECT_EQ(editorRuns, 2);
    EXPECT_TRUE(setDisabledFirst) << "Set starts disabled on an empty text";
    EXPECT_TRUE(setEnabledAfterTyping);
    EXPECT_TRUE(frameKeptActive) << "the main frame stays active";
    EXPECT_EQ(pagedBy, 1) << "the wheel reached the panel under the editor";
    EXPECT_TRUE(focusKept) << "the typing stays in the editor after the wheel";
    EXPECT_EQ(textShown, "\xE8\x85\xAB\xE7\x98\xA4 2 cm");
    EXPECT_GT(textInk, 20) << "the Japanese text is drawn";
    EXPECT_TRUE(editedAgain);
    EXPECT_TRUE(textGone) << "the played delete removed the text under its editor";
    EXPECT_EQ(figureText, std::to_string(NextFigureNumber() - 1));
    EXPECT_FALSE(figureText.empty());
}

}  // namespace annotation_program

namespace annotation_program {

// The hung view whose image has the modality (and its cell), else null.
CTileView* ViewOfModality(CProgram& program, int modality, CGridCell** hungIn = nullptr) {
    for (const SDocumentSeries& series : program.Hanging()->Source().ListSeries())
        if (CGridCell* cell = program.Hanging()->FindCell(series.studyId, series.series))
            if (auto* content = dynamic_cast<CImageCellPanel*>(cell->GetContent()))
                if (CTileView* view = content->Panel().GetFirstView())
                    if (view->GetTile() != nullptr && view->GetTile()->GetImage() != nullptr &&
                        view->GetTile()->GetImage()->GetModality() == modality) {
                        if (hungIn != nullptr) *hungIn = cell;
                        return view;
                    }
    return nullptr;
}

// The obstetric tools: a BPD drawn on the ultrasound image shows its label
// (an age once calibrated, else the request for a calibration); on the CT the
// same tool draws nothing.
TEST_F(MarkupProgramTest, ObstetricToolsMeasureUltrasoundImagesOnly) {
    const fs::path folder = home.Root() / "study";
    ASSERT_EQ(WriteSampleStudy(folder.string()).error, "");
    std::string label, calibratedLabel;
    int onUltrasound = -1, onCt = -1;
    bool offeredOnCt = true;
    SViewerHooks hooks;
    hooks.onLoaded = [&](CProgram& program, CDicomDoc&) {
        CGridCell *usCell = nullptr, *ctCell = nullptr;
        CTileView* us = ViewOfModality(program, kModalityUS, &usCell);
        CTileView* ct = ViewOfModality(program, kModalityCT, &ctCell);
        EXPECT_NE(us, nullptr) << "the ultrasound series is hung";
        EXPECT_NE(ct, nullptr) << "the CT series is hung";
        if (us == nullptr || ct == nullptr) return true;
        // The tools are offered while an ultrasound image is active.
        ctCell->Activate(true);
        DrainQueue();
        offeredOnCt = program.App().Commands()->FindByName("OBMeasurementBPD")->Run(nullptr) == 0;
        usCell->Activate(true);
        DrainQueue();
        EXPECT_EQ(program.App().Commands()->FindByName("OBMeasurementBPD")->Run(nullptr), 0);
        CTileImg& tile = *us->GetTile();
        auto* set = dynamic_cast<CAnnotationSet*>(tile.GetAnnotations());
        if (set == nullptr) return true;
        InjectDrag(*us, tile.MapPointByOrientation(POINT{100, 120}), tile.MapPointByOrientation(POINT{190, 120}));
        onUltrasound = static_cast<int>(set->Own().size());
        if (!set->Own().empty()) {
            CAnnotation* bpd = set->Own().front();
            label = bpd->ValueText();
            // A calibration of 0.5 mm a pixel: 90 pixels read 45 mm.
            tile.GetImage()->SetCalibration(0.5, 0.5, 0.5, false, 2, true);
            set->UpdateMeasurements();
            calibratedLabel = bpd->ValueText();
            SaveTilePicture(tile, 1.0, "markup_bpd_100.png");
        }
        // Chosen on the ultrasound image, dragged on the CT: nothing is drawn.
        CTileImg& ctTile = *ct->GetTile();
        auto* ctSet = dynamic_cast<CAnnotationSet*>(ctTile.GetAnnotations());
        InjectDrag(*ct, ctTile.MapPointByOrientation(POINT{60, 60}), ctTile.MapPointByOrientation(POINT{120, 60}));
        if (ctSet != nullptr) onCt = static_cast<int>(ctSet->Own().size());
        return true;
    };
    const SViewerRun run = RunViewer({folder.string()}, EUntil::Loaded, {}, hooks);
    ASSERT_TRUE(run.loaded) << run.AllMessages();
    EXPECT_EQ(onUltrasound, 1) << "the drag drew a BPD";
    EXPECT_FALSE(label.empty());
    EXPECT_EQ(calibratedLabel, "(BPD) Age: 19 w 4 d +/-1.73 w\n45.00 mm ");
    EXPECT_EQ(onCt, 0) << "no obstetric measurement on a CT";
    EXPECT_FALSE(offeredOnCt) << "the tool is not offered while a CT is active";
}

// Every kind drawn with its tool on the sample CT (the text placed on the
// set, its editor being another test's), shown plain and one highlighted
// with its grips, at the panel's scale and at twice it, against reference
// pictures of the region round it.
TEST_F(MarkupProgramTest, EveryKindAgainstItsReferencePicture) {
    const fs::path folder = home.Root() / "ct";
    ASSERT_EQ(WriteSampleCT(folder.string(), 3).error, "");

    struct SCase {
        const char* name;
        const char* command;  // the tool; null: placed on the set
        std::vector<std::pair<POINT, POINT>> drags;  // image points
        bool highlighted;
    };
    const std::vector<SCase> cases = {
        {"oval", "AnnotationOval", {{{128, 128}, {152, 128}}}, false},
        {"light-oval", "AnnotationLight", {{{128, 128}, {150, 128}}}, false},
        {"angle", "AnnotationAngle", {{{100, 150}, {170, 150}}, {{100, 150}, {130, 100}}}, false},
        {"cobb", "AnnotationAngle", {{{90, 100}, {170, 100}}, {{90, 150}, {170, 190}}}, false},
        {"pointer", "AnnotationPoint", {{{140, 140}, {115, 115}}}, false},
        {"free-hand", "AnnotationFreeHand", {}, false},
        {"text", nullptr, {}, false},
        {"light-oval-highlighted", "AnnotationLight", {{{128, 128}, {150, 128}}}, true},
    };
    std::vector<std::string> drawn;
    SViewerHooks hooks;
    hooks.onLoaded = [&](CProgram& program, CDicomDoc&) {
        CTileView* view = FirstView(program);
        EXPECT_NE(view, nullptr) << "the CT is hung";
        if (view == nullptr || view->GetTile() == nullptr) return true;
        CTileImg& tile = *view->GetTile();
        auto* set = dynamic_cast<CAnnotationSet*>(tile.GetAnnotations());
        if (set == nullptr) return true;
        program.App().Commands()->FindByName("ToggleShowImageInfo")->Run(nullptr);
        DrainQueue();
        auto at = [&](POINT p) { return tile.MapPointByOrientation(p); };
        for (const SCase& c : cases) {
            SCOPED_TRACE(c.name);
            set->DeleteAll();
            if (c.command != nullptr) {
                EXPECT_EQ(program.App().Commands()->FindByName(c.command)->Run(nullptr), 0);
            }
            for (const auto& [from, to] : c.drags) InjectDrag(*view, at(from), at(to));
            if (std::string(c.name) == "free-hand") {
                // A closed lobed outline drawn in 48 steps.
                std::vector<POINT> path;
                for (int i = 0; i <= 48; ++i) {
                    const double t = i * 2 * 3.141592653589793 / 48, r = 30 + 8 * std::sin(3 * t);
                    path.push_back(at(POINT{128 + int(std::lround(r * std::cos(t))), 128 + int(std::lround(r * std::sin(t)))}));
                }
                InjectMouseMove(OnScreen(*view, path.front()));
                InjectMouseButton(VK_LBUTTON, true);
                DrainQueue();
                for (POINT p : path) {
                    InjectMouseMove(OnScreen(*view, p));
                    DrainQueue();
                }
                InjectMouseButton(VK_LBUTTON, false);
                DrainQueue();
            }
            if (c.command == nullptr) {
                auto* text = static_cast<CAnnText*>(
                    set->CreateAnnotation(kAnnText, POINT{100, 120}, RGB(255, 255, 0), SIZE{}, 0, nullptr));
                if (text != nullptr) text->SetText("Nodule 2 cm \u03b1 \uc885\uc591");
            }
            EXPECT_EQ(set->Own().size(), 1u) << "the tool drew one object";
            if (set->Own().size() != 1) continue;
            CAnnotation* object = set->Own().front();
            drawn.push_back(c.name);
            // The pointer rests away from the object, or on the highlighted
            // oval's right edge, which shows its grips.
            CTrackerManager& trackers = view->Trackers();
            const POINT rest = c.highlighted ? set->ImageToScreen(POINT{150, 128}) : POINT{2, 2};
            trackers.OnMouseMessage(kTrackMove, rest, 0);
            if (c.highlighted) {
                EXPECT_EQ(set->GetHotAnnotation(), object) << "the pointer is over the oval";
            }
            // The bounds on the screen, once drawn (a text measures itself then).
            TilePicture(tile, 1.0);
            const RECT b = object->GetBounds();
            for (const double scale : {1.0, 2.0}) {
                const std::unique_ptr<CPixelSurface> picture = TilePicture(tile, scale);
                if (!picture) {
                    ADD_FAILURE() << "the tile renders";
                    continue;
                }
                // The object with room for its labels, within the tile.
                const int m = int(40 * scale), right = int(120 * scale), bottom = int(70 * scale);
                const RECT clip{std::max(0, int(b.left) - m), std::max(0, int(b.top) - m),
                                std::min(picture->Width(), int(b.right) + right),
                                std::min(picture->Height(), int(b.bottom) + bottom)};
                CPixelSurface part(clip.right - clip.left, clip.bottom - clip.top);
                for (int y = 0; y < part.Height(); ++y)
                    for (int x = 0; x < part.Width(); ++x)
                        part.SetPixelValue(x, y, picture->Pixel(clip.left + x, clip.top + y) | 0xFF000000u);
                const std::string name = std::string("annotation-") + c.name + (scale == 1.0 ? "-100" : "-200");
                part.SavePng(name + ".png");
                EXPECT_TRUE(MatchesPictureReference(part, name, 40));
            }
        }
        return true;
    };
    const SViewerRun run = RunViewer({folder.string()}, EUntil::Loaded, {}, hooks);
    ASSERT_TRUE(run.loaded) << run.AllMessages();
    EXPECT_EQ(drawn.size(), cases.size());
}

}  // namespace annotation_program

namespace annotation_program {

// The text editor comes up at the text it edits, inside the panel, and the
// frame behind it stays as it was (not dimmed): a text placed near the
// top left gets the editor just right of and below it; one placed near the
// bottom right corner gets it pushed back inside the panel. A press
// elsewhere in the frame closes the editor as Cancel does, so that the
// empty text goes. The screen with the editor is written as
// markup_editor_at_text.png to look at.
TEST_F(MarkupProgramTest, TheTextEditorFloatsAtItsTextInsideThePanelAndLeavesTheFrameUndimmed) {
    const fs::path folder = home.Root() / "ct";
    ASSERT_EQ(WriteSampleCT(folder.string(), 3).error, "");
    struct SCase {
        const char* name;
        double fx, fy;  // the click, as a fraction of the view
        bool pushedInside;
    };
    // The first click lies on the square image, which is as high as the
    // view and centred in it across: a click beside the image places no text.
    const SCase cases[] = {{"top left", 0.3, 0.25, false}, {"bottom right", 0.97, 0.97, true}};
    struct SSeen {
        bool ran = false;
        RECT editor{}, panel{};
        POINT anchor{};
        int expectedWidth = 0, gap = 0;
        int lit = 0, changed = 0;
    };
    SSeen seen[2];
    int current = -1;
    bool secondTextGone = false, firstTextKept = false;
    std::shared_ptr<CPixelSurface> before;
    SViewerHooks hooks;
    hooks.onDialog = [&](CProgram& program, CTQFloatingWindow& dialog) {
        auto* editor = dynamic_cast<CTQAnnotationEditText*>(&dialog);
        if (editor == nullptr || current < 0) {
            dialog.EndModalLoop(2);
            return;
        }
        SSeen& s = seen[current];
        s.ran = true;
        CTileView* view = FirstView(program);
        CTileImg* tile = view != nullptr ? view->GetTile() : nullptr;
        if (tile == nullptr || tile->GetPanel() == nullptr) return;
        PaintAll();
        GetWindowRect(editor->GetSafeHwnd(), &s.editor);
        GetWindowRect(tile->GetPanel()->GetSafeHwnd(), &s.panel);
        if (IAnnotationHost* host = GetAnnotationHost())
            if (IToolbarMetrics* metrics = host->GetMenuMetrics(*tile)) {
                s.expectedWidth = metrics->Scale(15.0f + 2 * editor->GetMargin());
                s.gap = metrics->Scale(0.25f);
            }
        // The view outside the editor shows what it showed before.
        const std::shared_ptr<CPixelSurface> now = CaptureScreen();
        RECT shown{};
        GetWindowRect(view->GetSafeHwnd(), &shown);
        const int x0 = GetSystemMetrics(SM_XVIRTUALSCREEN), y0 = GetSystemMetrics(SM_YVIRTUALSCREEN);
        if (now && before)
            for (int y = shown.top; y < shown.bottom; ++y)
                for (int x = shown.left; x < shown.right; ++x) {
                    if (x >= s.editor.left && x < s.editor.right && y >= s.editor.top && y < s.editor.bottom) continue;
                    const uint32_t a = before->Pixel(x - x0, y - y0), b = now->Pixel(x - x0, y - y0);
                    if (((a >> 8) & 0xFF) < 60) continue;
                    ++s.lit;
                    s.changed += std::abs(int((a >> 8) & 0xFF) - int((b >> 8) & 0xFF)) > 24;
                }
        if (current == 0) {
            // To look at: the panel with the editor over it.
            if (now) {
                const RECT& p = s.panel;
                CPixelSurface clip(p.right - p.left, p.bottom - p.top);
                for (int y = p.top; y < p.bottom; ++y)
                    for (int x = p.left; x < p.right; ++x)
                        clip.SetPixelValue(x - p.left, y - p.top, now->Pixel(x - x0, y - y0) | 0xFF000000u);
                clip.SavePng("markup_editor_at_text.png");
            }
            platform_detail::InjectText(U"a");
            DrainQueue();
            InjectKey(VK_RETURN, true);
            InjectKey(VK_RETURN, false);
            DrainQueue();
            return;
        }
        // A press on the view, away from the editor, with the select tool.
        program.App().Commands()->FindByName("AnnotationSelect")->Run(nullptr);
        RECT client{};
        GetClientRect(view->GetSafeHwnd(), &client);
        InjectDrag(*view, POINT{client.right / 10, client.bottom / 10}, POINT{client.right / 10, client.bottom / 10});
        DrainQueue();
    };
    hooks.onLoaded = [&](CProgram& program, CDicomDoc&) {
        CTileView* view = FirstView(program);
        EXPECT_NE(view, nullptr) << "the CT is hung";
        if (view == nullptr || view->GetTile() == nullptr) return true;
        CTileImg& tile = *view->GetTile();
        auto* set = dynamic_cast<CAnnotationSet*>(tile.GetAnnotations());
        if (set == nullptr) return true;
        program.App().Commands()->FindByName("ToggleShowImageInfo")->Run(nullptr);
        DrainQueue();
        RECT client{};
        GetClientRect(view->GetSafeHwnd(), &client);
        for (int i = 0; i < 2; ++i) {
            const POINT click{int(client.right * cases[i].fx), int(client.bottom * cases[i].fy)};
            PaintAll();
            before = CaptureScreen();
            seen[i].anchor = click;
            ClientToScreen(view->GetSafeHwnd(), &seen[i].anchor);
            EXPECT_EQ(program.App().Commands()->FindByName("AnnotationText")->Run(nullptr), 0);
            current = i;
            InjectDrag(*view, click, click);
            RunAnnotationTasks();
            DrainQueue();
            current = -1;
            int texts = 0;
            for (CAnnotation* a : set->Own())
                if (auto* t = dynamic_cast<CAnnText*>(a)) ++texts, firstTextKept |= t->GetText() == "a";
            if (i == 1) secondTextGone = texts == 1;
        }
        return true;
    };
    const SViewerRun run = RunViewer({folder.string()}, EUntil::Loaded, {}, hooks);
    ASSERT_TRUE(run.loaded) << run.AllMessages();

    for (int i = 0; i < 2; ++i) {
        const SSeen& s = seen[i];
        SCOPED_TRACE(cases[i].name);
        ASSERT_TRUE(s.ran) << "the editor opened";
        EXPECT_GE(s.editor.left, s.panel.left);
        EXPECT_GE(s.editor.top, s.panel.top);
        EXPECT_LE(s.editor.right, s.panel.right);
        EXPECT_LE(s.editor.bottom, s.panel.bottom);
        // Sized in units of the tile's monitor (its controls' rounding aside).
        EXPECT_NEAR(s.editor.right - s.editor.left, s.expectedWidth, 1) << "sized by the metrics of the tile's monitor";
        if (!cases[i].pushedInside) {
            // The text keeps its point in image pixels: back on the view it
            // may lie a pixel from the click.
            EXPECT_NEAR(s.editor.left, s.anchor.x + s.gap, 1) << "just right of the text";
            EXPECT_NEAR(s.editor.top, s.anchor.y + s.gap, 1) << "just below the text";
        } else {
            EXPECT_EQ(s.editor.right, s.panel.right) << "pushed back inside the panel";
            EXPECT_EQ(s.editor.bottom, s.panel.bottom);
        }
        EXPECT_GT(s.lit, 1000) << "the view shows the image";
        EXPECT_LT(s.changed, s.lit / 100) << "the frame behind the editor is not dimmed";
    }
    EXPECT_TRUE(firstTextKept) << "Set wrote the first text";
    EXPECT_TRUE(secondTextGone) << "a press elsewhere closed the editor as Cancel, the empty text went";
}

}  // namespace annotation_program
