#include "app/program/PresentationStateCommand.h"

#include "annotations/AnnotatedPresentationState.h"
#include "app/shell/AppImageHost.h"
#include "commands/BuiltInCommands.h"
#include "commands/CommandsContainer.h"
#include "dicom/DcvGroup.h"
#include "dicom/DcvImage.h"
#include "dicom/DcvStudy.h"
#include "dicom/DicomLog.h"
#include "documents/DicomDoc.h"
#include "viewport/TileImg.h"

namespace {

CBuiltInCommand* CreatePS(ITQCom& commands) { return dynamic_cast<CBuiltInCommand*>(commands.BuiltIn("CreatePS")); }

}  // namespace

CPresentationStateCommand::CPresentationStateCommand(ITQCom& commands, IImageHost& host,
                                                     std::function<CTileImg*()> currentTile)
    : m_commands(commands), m_host(host), m_currentTile(std::move(currentTile)) {
    if (auto* app = dynamic_cast<CAppImageHost*>(&m_host)) app->SetPresentationStateFactory(CreateAnnotatedPresentationState);
    if (CBuiltInCommand* command = CreatePS(m_commands))
        command->SetBody([this](Corvane::ICommandData*) { return CreateFromTile(m_currentTile ? m_currentTile() : nullptr); });
}

CPresentationStateCommand::~CPresentationStateCommand() {
    if (CBuiltInCommand* command = CreatePS(m_commands)) command->SetBody(nullptr);
    if (auto* app = dynamic_cast<CAppImageHost*>(&m_host)) app->SetPresentationStateFactory(nullptr);
}

int CPresentationStateCommand::CreateFromTile(CTileImg* tile) {
    CDcvImage* image = tile ? tile->GetImage() : nullptr;
    auto* group = image ? dynamic_cast<CDcvGroup*>(image->GetGroup()) : nullptr;
    CDcvStudy* study = group ? group->study : nullptr;
    CDicomDoc* document = study ? study->GetDocument() : nullptr;
    if (!document) return 0;
    SPsFigureRecord figure;
    if (!CopyFromTile(*tile, figure)) return 0;
    auto* state = new CAnnotatedPSData(study, "TQ ANNOTATIONS");
    state->Record().figureLists.push_back({std::move(figure)});
    state->AddFigure(0, image);
    state->sendFlag = true;
    study->AddPresentationState(state);
    if (!state->GetDicomFile(true)) {
        DicomLog("CreatePS: no presentation state written: " + state->LastError());
        return 0;
    }
    document->SendPresentationStates({state});
    return 1;
}
