/*
 * Connects two registry commands to whatever tile is current when they run. For "CreatePS", Run
 * shows the window, CreateFromTile turns the chosen mode into one or more lists of tiles, and
 * MakeState makes at most one state from each list, writing it before its study receives it.
 * Finished states are then reported to the host and, if asked, sent through the document.
 * "CreateKeyImage" takes a separate, shorter path that ends in the tile itself. The host callbacks
 * are optional, and the command bodies hold a pointer to this object, so the destructor has to
 * unbind them.
 */
#include "app/program/PresentationStateCommand.h"

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdatset.h>
#include <dcmtk/dcmdata/dcdeftag.h>

#include "annotations/AnnotatedPresentationState.h"
#include "annotations/FigureData.h"
#include "app/dialogs/PresentationStatesCreatorWnd.h"
#include "app/shell/AppImageHost.h"
#include "app/shell/QVApp.h"
#include "commands/BuiltInCommands.h"
#include "commands/CommandsContainer.h"
#include "dicom/DcvGroup.h"
#include "dicom/DcvImage.h"
#include "dicom/DcvStudy.h"
#include "dicom/DicomFileHolder.h"
#include "dicom/DicomLog.h"
#include "documents/DicomDoc.h"
#include "viewport/ImagePanel.h"
#include "viewport/TileHost.h"
#include "viewport/TileImg.h"

namespace {

CBuiltInCommand* CreatePS(ITQCom& commands) { return dynamic_cast<CBuiltInCommand*>(commands.BuiltIn("CreatePS")); }
CBuiltInCommand* CreateKeyImage(ITQCom& commands) {
    return dynamic_cast<CBuiltInCommand*>(commands.BuiltIn("CreateKeyImage"));
}

}  // namespace

// Both command bodies capture this, so the object must stay at its address until the destructor
// clears them. A missing registry, or a command that is absent or of another type, is skipped
// without an error.
CPresentationStateCommand::CPresentationStateCommand(CQVApp& app, SHost host) : m_app(app), m_host(std::move(host)) {
    if (auto* images = dynamic_cast<CAppImageHost*>(&m_app.ImageHost()))
        images->SetPresentationStateFactory(CreateAnnotatedPresentationState);
    if (CBuiltInCommand* command = m_app.Commands() ? CreatePS(*m_app.Commands()) : nullptr)
        command->SetBody([this](Corvane::ICommandData*) { return Run(); });
    if (CBuiltInCommand* command = m_app.Commands() ? CreateKeyImage(*m_app.Commands()) : nullptr)
        command->SetBody([this](Corvane::ICommandData*) { return ToggleKeyImage(); });
}

// Undoes the constructor under the same checks. A body left in place would call into a destroyed
// object the next time its command runs.
CPresentationStateCommand::~CPresentationStateCommand() {
    if (CBuiltInCommand* command = m_app.Commands() ? CreatePS(*m_app.Commands()) : nullptr) command->SetBody(nullptr);
    if (CBuiltInCommand* command = m_app.Commands() ? CreateKeyImage(*m_app.Commands()) : nullptr)
        command->SetBody(nullptr);
    if (auto* images = dynamic_cast<CAppImageHost*>(&m_app.ImageHost())) images->SetPresentationStateFactory(nullptr);
}

int CPresentationStateCommand::Run() {
    CTileImg* tile = m_host.currentTile ? m_host.currentTile() : nullptr;
    if (!tile || !tile->GetImage()) return 0;
    const HWND parent = m_host.parentFrame ? m_host.parentFrame() : nullptr;
    auto* metrics = const_cast<IToolbarMetrics*>(&m_app.DialogMetrics(parent));
    CPresentationStatesCreatorWnd dialog(metrics, parent, m_app.Settings(), m_app.Options());
    const int result = m_app.Modal().RunModalDialog(dialog, parent);
    // Cancelling gives 0, the same result as a run that made nothing, so callers cannot tell the
    // two apart.
    if (result != kIdOk) return 0;
    // The tile may have gone while the window ran.
    tile = m_host.currentTile ? m_host.currentTile() : nullptr;
    // The tile may be null here: StudyOf then gives no study and CreateFromTile returns 0.
    return CreateFromTile(tile, dialog.Choice());
}

namespace {

// Gives null if any link is missing: no tile, no image, or a group that is not a CDcvGroup.
// Callers can therefore pass a tile unchecked.
CDcvStudy* StudyOf(CTileImg* tile) {
    CDcvImage* image = tile ? tile->GetImage() : nullptr;
    auto* group = image ? dynamic_cast<CDcvGroup*>(image->GetGroup()) : nullptr;
    return group ? group->study : nullptr;
}

// Empty tiles are dropped here because CreateFromTile takes a panel's study from the front of this
// list; an empty first tile would make it skip the whole panel.
std::vector<CTileImg*> TilesOf(CImagePanel& panel) {
    std::vector<CTileImg*> tiles;
    for (CTileImg* tile : panel.GetTiles())
        if (tile != nullptr && tile->GetImage() != nullptr) tiles.push_back(tile);
    return tiles;
}

}  // namespace

// The state belongs to the local unique_ptr until the study takes it, so each early return
// destroys it and leaves both the study and `made` untouched.
CPSData* CPresentationStateCommand::MakeState(CDcvStudy& study, const std::vector<CTileImg*>& tiles,
                                              const SPresentationStateChoice& choice, SPresentationStateMade& made) {
    const std::string name = MakeShortLabel(choice.label);
    // A label the user emptied gives the menu's own default name.
    auto state = std::make_unique<CAnnotatedPSData>(&study, name.empty() ? "QV LAST SEEN" : name);
    size_t figures = 0;
    CDcvGroup* group = nullptr;
    for (CTileImg* tile : tiles) {
        if (StudyOf(tile) != &study) continue;
        // The report's key images are not a display of their own to record.
        auto* of = dynamic_cast<CDcvGroup*>(tile->GetImage()->GetGroup());
        if (of && of->presentationKind == CPSData::kReportKeyImages) continue;
        auto figure = std::make_unique<CFigureData>(tile->GetImage());
        // A tile that cannot be copied is left out without failing the state. With four tiles, one
        // of another study and one whose copy fails, figures ends at 2 and the state is still
        // made.
        if (!figure->CopyFromTile(*tile, 1)) continue;
        state->AddFigure(figure.release());
        state->AddFigure(0, tile->GetImage());
        // Keeps the series of the first tile actually recorded, which is not necessarily the first
        // tile in the list; the instance number below depends on it.
        if (!group) group = of;
        ++figures;
    }
    if (figures == 0) return nullptr;
    // Numbered after the states already shown with the first image's series.
    state->SetInstanceNumber(study.NextPresentationStateNumber(group));
    // Uploading now sets the flag as well, so either choice marks the state for sending.
    state->sendFlag = choice.queueToUpload || choice.uploadNow;
    state->renderedImagesFlag = choice.createSC;
    // Written before the study takes it: a state that cannot be written (a
    // colour image has no greyscale state) never shows as one unsent.
    if (!state->GetDicomFile(true)) {
        DicomLog("CreatePS: no presentation state written: " + state->LastError());
        return nullptr;
    }
    made = SPresentationStateMade{};
    made.study = &study;
    made.sopInstanceUid = state->sopInstanceUid;
    made.figures = figures;
    if (CDicomFileHolder* file = state->GetDicomFile(false)) {
        // Written whole: the object is the viewer's now, with its saved copy.
        if (file->GetKind() == CDicomFileHolder::kNewFile) {
            file->SetKind(CDicomFileHolder::kStored);
            file->SaveCopy();
        }
        if (DcmDataset* dataset = file->Dataset()) {
            Sint32 number = 0;
            // Read back from the written object; the record keeps 0 when the tag cannot be read.
            if (dataset->findAndGetSint32(DCM_InstanceNumber, number).good()) made.instanceNumber = number;
        }
    }
    // Ownership passes to the study here, so the pointers in `made` and in the return value are
    // only borrowed.
    CAnnotatedPSData* added = state.release();
    study.AddPresentationState(added);
    made.state = added;
    return added;
}

// A document implies a study, and a study implies a tile with an image, so this one check lets the
// cases below use the tile without testing it again.
int CPresentationStateCommand::CreateFromTile(CTileImg* tile, const SPresentationStateChoice& choice) {
    CDcvStudy* study = StudyOf(tile);
    CDicomDoc* document = study ? study->GetDocument() : nullptr;
    if (!document) return 0;
    std::vector<CPSData*> made;
    std::vector<SPresentationStateMade> records;
    // Both lists grow together, so entry i of each describes the same state. A failed state adds
    // to neither, and the remaining panels are still tried.
    const auto make = [&](CDcvStudy& of, const std::vector<CTileImg*>& tiles) {
        SPresentationStateMade record;
        if (CPSData* state = MakeState(of, tiles, choice, record)) {
            made.push_back(state);
            records.push_back(std::move(record));
        }
    };
    switch (choice.mode) {
        case 0: make(*study, {tile}); break;
        case 1:
            // The whole panel is passed, but MakeState keeps only the tiles belonging to the
            // current tile's study.
            if (CImagePanel* panel = tile->GetPanel()) make(*study, TilesOf(*panel));
            break;
        case 2:
            // One state of each panel, in its first image's study.
            for (CImagePanel* panel : m_host.shownPanels ? m_host.shownPanels() : std::vector<CImagePanel*>{}) {
                const std::vector<CTileImg*> tiles = panel ? TilesOf(*panel) : std::vector<CTileImg*>{};
                // A panel without images makes no state: three shown panels, one of them empty,
                // give at most two.
                if (CDcvStudy* of = tiles.empty() ? nullptr : StudyOf(tiles.front())) make(*of, tiles);
            }
            break;
        default: return 0;
    }
    // With nothing made, the host is not told and no upload starts.
    if (made.empty()) return 0;
    if (m_host.statesMade) m_host.statesMade(records);
    // All the states go through the current tile's document, including those made from other
    // panels.
    if (choice.uploadNow) document->SendPresentationStates(made);
    return 1;
}

// Uses the current tile without opening a window. The lock check depends on an installed tile
// host; without one, the toggle goes straight to the tile.
int CPresentationStateCommand::ToggleKeyImage() {
    CTileImg* tile = m_host.currentTile ? m_host.currentTile() : nullptr;
    if (!tile || !tile->GetImage()) return 0;
    // A locked report is refused with its message before anything is stored.
    if (ITileHost* host = GetTileHost(); host && host->RefuseReportChange(*tile)) return 0;
    return tile->ToggleReportAttachment() ? 1 : 0;
}
