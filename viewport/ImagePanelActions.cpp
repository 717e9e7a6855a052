// The image panel's action lines: the dispatcher that replays a recorded
// line on the linked cells of the panel's grid page, and the player that
// performs the actions of a text.
#include <set>

#include "dicom/LUTInfo.h"
#include "settings/TextHelpers.h"
#include "viewport/ActionLine.h"
#include "viewport/ImagePanel.h"
#include "viewport/ImagePanelHost.h"

namespace {
// Action lines travel two ways here: out from the panel that performed an operation, and into a
// panel that has to perform it again. A dispatched line goes to the host first, then along the
// chain of linked cells on a grid page, where other image panels receive it through PlayActions.
// PlayActions reads the text call by call and turns the verb of each into a method call on its own
// panel. Replay is switched off for those calls, which keeps one user action from spreading from
// panel to panel without end.
IImagePanelHost& Host() { return ImagePanelHostOrDefault(); }
// More cells than a page can hold mean the links loop.
constexpr int kMaxLinkedCells = 1024;
}  // namespace

void CImagePanel::DispatchActionLine(const std::string& line, bool replayLinked, int kind) {
    // The own play hook records and sends the line; it is not played here.
    m_bReplayingOwnLine = true;
    // The flag is up only around this call, so code that the host runs from here can tell that the
    // panel is handling its own line.
    Host().OnActionLine(*this, line, replayLinked, kind, true);
    m_bReplayingOwnLine = false;
    // The host has the line by now; these tests only decide whether linked cells get it too. That
    // takes display state 3, a request for replay, a grid page and a cell of the panel's own to
    // start the walk from.
    if (m_nDisplayState != 3 || !replayLinked || m_pContainer == nullptr || !m_pContainer->IsGridPage() ||
        m_pCell == nullptr)
        return;
    // Left links first, then right links; a played line is not replayed on.
    for (const int direction : {-1, 1}) {
        // Seeded with the own cell so that a ring ends. With links A to B to C and back to A, a
        // line from A plays on B and C, then A is found in the set and the walk stops. The set is
        // made anew for the second direction.
        std::set<const IPanelCell*> seen{m_pCell};
        const IPanelCell* cell = m_pCell;
        for (int steps = 0; cell != nullptr && steps < kMaxLinkedCells; ++steps) {
            // The neighbour may be known as a cell, as a panel or as both. Without a linked cell,
            // the panel's own cell carries the walk on.
            CQVPanel* panel = cell->GetLinkedPanel(direction);
            const IPanelCell* next = cell->GetLinkedCell(direction);
            if (next == nullptr && panel != nullptr) next = panel->GetCell();
            // A panel of another type plays nothing, but the walk still continues through its
            // cell. Passing true makes the linked panel record what it plays.
            if (auto* image = dynamic_cast<CImagePanel*>(panel); image != nullptr && image != this)
                image->PlayActions(line, true);
            if (next == nullptr || !seen.insert(next).second) break;
            cell = next;
        }
    }
}

// Verbs are compared in turn and the first match runs; a verb without a branch is skipped. The
// record choice goes to the operations that accept it, while several zoom and ROI branches run
// without it.
int CImagePanel::PlayActions(const std::string& text, bool record) {
    ReadActionLines(text, [&](const SActionCall& call) {
        // Called before the verb is examined, so it also sees calls that end up doing nothing.
        if (m_actionObserverForTest) m_actionObserverForTest(call);
        const std::string& verb = call.verb;
        // Integers and reals are indexed separately: UseLightWindowLevel takes r[0], r[1] and
        // i[0]. Each branch relies on the reader having filled the operands it indexes.
        const auto& i = call.ints;
        const auto& r = call.reals;
        // Played operations never replay on linked cells.
        constexpr bool kReplay = false;
        if (verb == "CinePhase") {
            // When the index is already current the whole call is dropped, including its two
            // flags.
            if (i[0] != m_nStackIndex) ShowImageAt(i[0], i[1] != 0, record, i[2] != 0);
        } else if (verb == "TileMode") {
            // The rebind reaches beyond this panel to the active pages, so it is done only when
            // SetTileMode returns true.
            if (SetTileMode(i[0], i[1], i[2], i[3] != 0, record)) Host().RebindImagePanelsOfActivePages();
        } else if (verb == "SetCineMode") {
            SetCineModeOrLink(i[0], i[1], record, kReplay);
        } else if (verb == "SetCineSpeed") {
            SetCineSpeedOrLink(i[0], record, kReplay);
        } else if (verb == "MoveImagePosition") {
            MoveImagePosition(i[0], i[1], i[2] != 0, record, kReplay);
        } else if (verb == "CenterImage") {
            CenterImage(i[0] != 0, record, kReplay);
        } else if (verb == "SetImageZoomPosClip") {
            // The exclusive-or flips just the lowest bit of the zoom flags: a recorded 4 is
            // applied as 5, a 5 as 4, and the higher bits stay. The other two zoom verbs that
            // carry flags do the same.
            SetTileZoomState(i[0], i[1] ^ 1, r[0], r[1], POINT{i[2], i[3]}, POINT{i[4], i[5]}, i[6] != 0);
        } else if (verb == "ResetToolParam") {
            ResetToolParam(i[0] != 0, record);
        } else if (verb == "ResetStretchMode") {
            ResetStretchMode(i[0] != 0, record);
        } else if (verb == "ResetOrientation") {
            ResetOrientation(i[0] != 0, record, kReplay);
        } else if (verb == "ResetImgZoomFactor") {
            ResetImgZoomFactor(i[0] != 0, record);
        } else if (verb == "SetStretchMode") {
            SetStretchMode(i[0], i[1] != 0, record);
        } else if (verb == "SetImgZoomFactor") {
            SetImgZoomFactor(i[0] ^ 1, r[0], r[1]);
        } else if (verb == "StartDynZoomFactorRel") {
            StartDynZoomFactorRel(r[0], r[1], record);
        } else if (verb == "MoveImgZoomFactor") {
            // The trailing 2 and false are fixed, so the caller's record choice has no effect on
            // this move.
            SetZoom(i[0] ^ 1, r[0], r[1], POINT{i[1], i[2]}, 2, false);
        } else if (verb == "SetOrientation") {
            SetOrientation(i[0], i[1] != 0, record, kReplay);
        } else if (verb == "FlipX") {
            FlipX(i[0] != 0, record, kReplay);
        } else if (verb == "FlipY") {
            FlipY(i[0] != 0, record, kReplay);
        } else if (verb == "RotateRight") {
            RotateRight(i[0] != 0, record, kReplay);
        } else if (verb == "RotateLeft") {
            RotateLeft(i[0] != 0, record, kReplay);
        } else if (verb == "FlipOverlay") {
            FlipOverlay(i[0] != 0, record, kReplay);
        } else if (verb == "ResetLightSetting") {
            ResetLightSetting(i[0] != 0, record);
        } else if (verb == "UseLightSetting") {
            UseLightSetting(r[0], r[1], i[0], i[1], i[2] != 0, record);
        } else if (verb == "UseSelectedLightSetting") {
            UseSelectedLightSetting(XmlUtf8ToText(call.texts[0]), i[0], i[1], i[2] != 0, record, kReplay);
        } else if (verb == "ResetLightWindowLevel") {
            ResetLightWindowLevel(i[0] != 0, record);
        } else if (verb == "UseLightWindowLevel") {
            UseLightWindowLevel(r[0], r[1], i[0] != 0, record, kReplay);
        } else if (verb == "ShiftLightWindowLevelStart") {
            ShiftLightWindowLevelStart(record, kReplay);
        } else if (verb == "ShiftLightWindowLevel") {
            ShiftLightWindowLevel(r[0], r[1], i[0] != 0, record, kReplay);
        } else if (verb == "UseLightWindow") {
            UseLightWindow(r[0], i[0] != 0, record);
        } else if (verb == "UseLightLevel") {
            UseLightLevel(r[0], i[0] != 0, record);
        } else if (verb == "UseLightInvert") {
            UseLightInvert(i[0], i[1] != 0, record, kReplay);
        } else if (verb == "ChangeLightInvert") {
            ChangeLightInvert(i[0] != 0, record, kReplay);
        } else if (verb == "UseGreyscale") {
            UseGreyscale(i[0], i[1] != 0, record, kReplay);
        } else if (verb == "ChangeGreyscale") {
            ChangeGreyscale(i[0] != 0, record, kReplay);
        } else if (verb == "ApplyPSData") {
            // A state no study holds any more: its overlays go.
            ApplyPSData(FindPresentationStateByUID(call.texts[0]), nullptr, i[0], record, false);
        } else if (verb == "ApplyPSGroup") {
            ApplyPSGroup(FindPresentationStateByUID(call.texts[0]), i[0], record);
        } else if (verb == "DeletePSOverlays") {
            // No state is looked up: the null takes the same path as an ApplyPSData line whose
            // state is not found.
            ApplyPSData(nullptr, nullptr, i[0], record, false);
        } else if (verb == "DeleteCADOverlays") {
            ApplyCADData(nullptr, record, false);
        } else if (verb == "SetLightSettingName") {
            SetLightSettingName(XmlUtf8ToText(call.texts[0]), record, kReplay);
        } else if (verb == "CreateAnnotation") {
            CreateAnnotation(i[0], i[1], POINT{i[2], i[3]}, i[4], record, kReplay);
        } else if (verb == "SelectAnnotation") {
            SelectAnnotation(i[0], i[1], i[2], i[3], record, kReplay);
        } else if (verb == "ChangeAnnotationColor") {
            ChangeAnnotationColor(i[0], i[1], i[2], i[3], record, kReplay);
        } else if (verb == "ToggleShowIndex") {
            ToggleShowIndex(i[0], i[1], i[2], record, kReplay);
        } else if (verb == "ToggleShowValue") {
            ToggleShowValue(i[0], i[1], i[2], record, kReplay);
        } else if (verb == "ToggleTickMarks") {
            ToggleTickMarks(i[0], i[1], i[2], record, kReplay);
        } else if (verb == "ToggleExtAngle") {
            ToggleExtAngle(i[0], i[1], i[2], record, kReplay);
        } else if (verb == "UpdateAnnotation") {
            UpdateAnnotation(i[0], i[1], call.texts[0], i[2] != 0, record, kReplay);
        } else if (verb == "DeleteAnnotation") {
            DeleteAnnotation(i[0], i[1], i[2], record, kReplay);
        } else if (verb == "DeleteAnnotations") {
            DeleteAnnotations(i[0], i[1] != 0, i[2] != 0, record, kReplay);
        } else if (verb == "UseLightVOILUT" || verb == "UseLightSettingVOILUT") {
            // The played table is the panel's own (tiles hold references);
            // an unusable descriptor plays nothing.
            CLUTInfoRef curve(MakeActionLineLUT(call.lut));
            // Leaves only the handler for this call; PlayActions itself still returns 1.
            if (!curve) return;
            if (verb == "UseLightVOILUT")
                UseLightVOILUT(curve.get(), i[0] != 0, record);
            else
                UseLightSettingVOILUT(curve.get(), i[0], i[1], i[2] != 0, record);
        } else if (verb == "SetRoi") {
            // The tile takes the rectangle as it is; the crop normalises it.
            SetTileRoi(i[0], RECT{i[1], i[2], i[3], i[4]});
        } else if (verb == "ResetRoi") {
            ResetRoi(false);
        }
        // Still read and skipped: the presentation-state verbs.
    });
    // The result does not tell whether anything was played: empty text and unknown verbs give 1 as
    // well.
    return 1;
}
