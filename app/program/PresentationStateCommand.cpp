#include "app/program/PresentationStateCommand.h"

#include "annotations/AnnotatedPresentationState.h"
#include "annotations/FigureData.h"
#include "app/dialogs/PresentationStateDialog.h"
#include "app/shell/AppImageHost.h"
#include "app/shell/QVApp.h"
#include "commands/BuiltInCommands.h"
#include "commands/CommandsContainer.h"
#include "dicom/DcvGroup.h"
#include "dicom/DcvImage.h"
#include "dicom/DcvStudy.h"
#include "dicom/DicomLog.h"
#include "documents/DicomDoc.h"
#include "viewport/TileHost.h"
#include "viewport/TileImg.h"

namespace {

CBuiltInCommand* CreatePS(ITQCom& commands) { return dynamic_cast<CBuiltInCommand*>(commands.BuiltIn("CreatePS")); }
CBuiltInCommand* CreateKeyImage(ITQCom& commands) {
    return dynamic_cast<CBuiltInCommand*>(commands.BuiltIn("CreateKeyImage"));
}

}  // namespace

CPresentationStateCommand::CPresentationStateCommand(CQVApp& app, SHost host) : m_app(app), m_host(std::move(host)) {
    if (auto* images = dynamic_cast<CAppImageHost*>(&m_app.ImageHost()))
        images->SetPresentationStateFactory(CreateAnnotatedPresentationState);
    if (CBuiltInCommand* command = m_app.Commands() ? CreatePS(*m_app.Commands()) : nullptr)
        command->SetBody([this](Corvane::ICommandData*) { return Run(); });
    if (CBuiltInCommand* command = m_app.Commands() ? CreateKeyImage(*m_app.Commands()) : nullptr)
        command->SetBody([this](Corvane::ICommandData*) { return ToggleKeyImage(); });
}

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
    CPresentationStateDialog dialog(metrics, parent, m_app.Settings(), m_app.Options());
    const int result = m_app.Modal().RunModalDialog(dialog, parent);
    if (result != kIdOk) return 0;
    // The tile may have gone while the window ran.
    tile = m_host.currentTile ? m_host.currentTile() : nullptr;
    return CreateFromTile(tile, dialog.Choice());
}

int CPresentationStateCommand::CreateFromTile(CTileImg* tile, const SPresentationStateChoice& choice) {
    CDcvImage* image = tile ? tile->GetImage() : nullptr;
    auto* group = image ? dynamic_cast<CDcvGroup*>(image->GetGroup()) : nullptr;
    CDcvStudy* study = group ? group->study : nullptr;
    CDicomDoc* document = study ? study->GetDocument() : nullptr;
    if (!document) return 0;
    auto figure = std::make_unique<CFigureData>(image);
    if (!figure->CopyFromTile(*tile, 1)) return 0;
    const std::string name = MakeShortLabel(choice.label);
    auto* state = new CAnnotatedPSData(study, name.empty() ? "TQ ANNOTATIONS" : name);
    state->AddFigure(figure.release());
    state->AddFigure(0, image);
    state->sendFlag = choice.queueToUpload || choice.uploadNow;
    state->renderedImagesFlag = choice.createSC;
    study->AddPresentationState(state);
    if (!state->GetDicomFile(true)) {
        DicomLog("CreatePS: no presentation state written: " + state->LastError());
        return 0;
    }
    if (choice.uploadNow) document->SendPresentationStates({state});
    return 1;
}

int CPresentationStateCommand::ToggleKeyImage() {
    CTileImg* tile = m_host.currentTile ? m_host.currentTile() : nullptr;
    if (!tile || !tile->GetImage()) return 0;
    // A locked report is refused with its message before anything is stored.
    if (ITileHost* host = GetTileHost(); host && host->RefuseReportChange(*tile)) return 0;
    return tile->ToggleReportAttachment() ? 1 : 0;
}
