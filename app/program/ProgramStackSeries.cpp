// "StackSeries" in the running viewer: the Stacks menu gathers the current
// document's series by a stack mode and either stacks all their images into
// one panel of the active cell, or opens them one per cell. The given study
// and the selected series are those of the active panel.
#include "app/program/Program.h"

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "app/frames/MainFrames.h"
#include "app/program/ProgramGridHost.h"
#include "app/program/ProgramHanging.h"
#include "app/program/ViewportHosts.h"
#include "app/shell/AppShell.h"
#include "app/shell/QVApp.h"
#include "commands/Command.h"
#include "commands/LayoutCommands.h"
#include "commands/Macro.h"
#include "dicom/DcvGroup.h"
#include "dicom/DcvImage.h"
#include "dicom/DcvStudy.h"
#include "dicom/PSData.h"
#include "dicom/SeriesDescriptor.h"
#include "documents/DicomDoc.h"
#include "documents/DocumentHanging.h"
#include "layout/GridCell.h"
#include "layout/GridCollection.h"
#include "layout/ImageCellPanel.h"
#include "layout/VirtualHP.h"
#include "settings/NotificationMessage.h"
#include "settings/Scheduler.h"
#include "viewport/ImagePanel.h"
#include "viewport/ImagePanelHost.h"
#include "viewport/TileImg.h"

namespace {

// Which studies a stack mode takes its series from; Group: the given
// study's group (every main study when the given one is a main study).
enum class EStudies { None, Given, All, Priors, Group, Main };

struct SStackMode {
    EStudies studies;
    bool onePanel;         // one panel of all their images; else one series per cell
    bool sameDescription;  // only the series described as the selected one
    bool unviewed = false;  // only the images no view has shown yet
};

// The modes built so far: 0 and 12 open the given study, 5 every study; 1,
// 2 and 11 stack every study's, the given study's or the priors' series; 3,
// 4, 10 and 25 stack those described as the selected series; 6 to 9 the
// images not viewed yet of the main, every, the given or the prior studies.
SStackMode ModeOf(int mode) {
    switch (mode) {
    case 0:
    case 12: return {EStudies::Given, false, false};
    case 5: return {EStudies::All, false, false};
    case 1: return {EStudies::All, true, false};
    case 2: return {EStudies::Given, true, false};
    case 11: return {EStudies::Priors, true, false};
    case 3: return {EStudies::Given, true, true};
    case 4: return {EStudies::All, true, true};
    case 10: return {EStudies::Priors, true, true};
    case 25: return {EStudies::Group, true, true};
    // The main study stands for the primary one.
    case 6: return {EStudies::Main, true, false, true};
    case 7: return {EStudies::All, true, false, true};
    case 8: return {EStudies::Given, true, false, true};
    case 9: return {EStudies::Priors, true, false, true};
    default: return {EStudies::None, false, false};
    }
}

constexpr int kStudyKindMain = 1, kStudyKindPrior = 3;

// Modes 13 to 24 take the studies' presentation states or key-image
// objects: 13-18 open one per cell (a state whole, a key image alone), 19-24
// stack all their images into one panel.
struct SStateMode {
    EStudies studies = EStudies::None;
    bool keyImages = false;
    bool open = false;
};

SStateMode StateModeOf(int mode) {
    static constexpr EStudies kStudies[] = {
        EStudies::Given, EStudies::Priors, EStudies::All,  // 13-15
        EStudies::Given, EStudies::Priors, EStudies::All,  // 16-18
        EStudies::Given, EStudies::All,    EStudies::Priors,  // 19-21
        EStudies::Given, EStudies::All,    EStudies::Priors,  // 22-24
    };
    if (mode < 13 || mode > 24) return {};
    return {kStudies[mode - 13], (mode >= 16 && mode <= 18) || mode >= 22, mode <= 18};
}

// A notice of the stack commands, shown for 3 seconds.
void Tell(CQVApp& app, const std::string& caption, const std::string& text) {
    SNotificationMsgData record;
    record.title = caption;
    record.text = text;
    record.timerMs = 3000;
    app.Notifications().PostNotification(record, 0);
    app.Notifications().RequestNotificationLayout();
}

// The cells ran out before every series had one.
void TellNoMoreFrames(CQVApp& app) {
    Tell(app, "Layout",
         "No more frames are available. Please clear out a frame to load your image or drag your image to a target "
         "frame.");
}

}  // namespace

CDcvGroup* CProgram::ActiveSeries() const {
    CImagePanel* panel = m_panelHost ? m_panelHost->GetActivePanel() : nullptr;
    CTileImg* tile = panel ? panel->GetFirstViewTile() : nullptr;
    CDcvImage* image = tile ? tile->GetImage() : nullptr;
    return image ? dynamic_cast<CDcvGroup*>(image->GetGroup()) : nullptr;
}

CDcvStudy* CProgram::ActiveStudy() const {
    CDcvGroup* group = ActiveSeries();
    return group ? group->study : nullptr;
}

void CProgram::StackSeries(CGridCell* cell, int mode) {
    CDicomDoc* document = m_documents.Manager().CurrentDocument();
    const SStackMode how = ModeOf(mode);
    if (!m_hanging || !document) return;
    // One rebuild: the old tiles' buffers not served yet go, the frames
    // redraw once at the end.
    CGridOperation::CScope operation(m_gridOperation);
    if (CAppShell* shell = m_frames.Shell()) shell->Frames().MarkFramesCreated();
    if (StateModeOf(mode).studies != EStudies::None) {
        StackStates(cell, mode);
        return;
    }
    if (how.studies == EStudies::None) return;
    if (m_hanging->GetDocument() != document) m_hanging->Source().SetDocument(document);
    const auto tell = [this](const std::string& caption, const std::string& text) { Tell(*m_app, caption, text); };
    // The given study: the active panel's, else the main study.
    CDcvStudy* given = ActiveStudy();
    std::vector<SDocumentSeries> series;
    const std::vector<SDocumentSeries> all = m_hanging->Source().ListSeries();
    if (!given)
        for (const SDocumentSeries& s : all)
            if (s.study && s.study->GetListPositionKind() == kStudyKindMain) {
                given = s.study;
                break;
            }
    const bool givenIsMain = given && given->GetListPositionKind() == kStudyKindMain;
    for (const SDocumentSeries& s : all) {
        if (!s.study) continue;
        const int kind = s.study->GetListPositionKind();
        const bool taken = how.studies == EStudies::All || (how.studies == EStudies::Given && s.study == given) ||
                           (how.studies == EStudies::Priors && kind == kStudyKindPrior) ||
                           (how.studies == EStudies::Main && kind == kStudyKindMain) ||
                           (how.studies == EStudies::Group &&
                            (givenIsMain ? kind == kStudyKindMain : s.study == given));
        if (taken) series.push_back(s);
    }
    if (how.sameDescription) {
        // The selected series' description, its words and synonyms, against each one's.
        CDcvGroup* selected = ActiveSeries();
        if (!selected) {
            tell("Stack series", "No selected series.");
            return;
        }
        NumberedTexts descriptions;
        for (size_t i = 0; i < series.size(); ++i)
            if (series[i].group) descriptions[static_cast<int32_t>(i)] = series[i].group->GetSeriesDescription();
        std::set<int32_t> matching;
        if (m_protocols) m_protocols->Matcher().MatchTextToSeries(descriptions, selected->GetSeriesDescription(), matching);
        std::vector<SDocumentSeries> described;
        for (int32_t i : matching) described.push_back(series[static_cast<size_t>(i)]);
        series = std::move(described);
    }
    if (how.unviewed)
        for (SDocumentSeries& s : series) std::erase_if(s.images, [](CDcvImage* image) { return !image || image->IsViewed(); });
    if (how.onePanel) {
        if (!cell || !m_hanging->StackInCell(*cell, series, mode))
            tell("Stack series", "None of the image(s) are available for stacking.");
        else if (cell->IsActive())
            SyncLinkedCellPanels();
        return;
    }
    if (!series.empty()) {
        const std::vector<CGridCell*> placed = m_hanging->OpenSeries(series);
        if (std::find(placed.begin(), placed.end(), nullptr) != placed.end()) TellNoMoreFrames(*m_app);
    }
    // The layout the pages now show records how it was opened, so that a
    // saved layout opens so again.
    if (CVirtualHP* protocol = m_frames.Collection().GetActiveVirtualHPObject())
        protocol->SetLayoutMacro(StackSeriesCommandText(mode));
}

void CProgram::RunLayoutScript(const std::string& script) {
    ITQCom* registry = m_app->Commands();
    auto steps = std::make_shared<Corvane::CMacroData>();
    if (!registry || !ParseLayoutScript(script, *registry, *steps) || steps->Steps().empty()) return;
    // A protocol being applied asks for its script while it builds its
    // pages: the steps run once that is over, each as its command runs it,
    // and not inside a grid operation a pumped wait let the post through.
    Post([this, steps] {
        m_gridOperation.RunWhenEnded([steps] {
            for (const Corvane::SCommandData& step : steps->Steps())
                if (step.command) step.command->Run(step.data.Get());
        });
    });
}

void CProgram::StackStudyObjects(CDcvStudy& study, int mode, const std::string& page) {
    if (!page.empty()) m_frames.Collection().AddVirtualHP(page);
    m_givenStudy = &study;
    m_layoutCommands.StackSeries(mode);
    m_givenStudy = nullptr;
    // Opening one per cell lays the pages out anew: the page that shows
    // them carries the name.
    if (!page.empty())
        if (CVirtualHP* shown = m_frames.Collection().GetActiveVirtualHPObject(); shown && shown->GetName() != page)
            shown->SetName(page);
}

void CProgram::StackStudyObjectsInCell(CDcvStudy& study, int mode, CGridCell& cell) {
    m_givenStudy = &study;
    StackSeries(&cell, mode);
    m_givenStudy = nullptr;
}

void CProgram::StackStates(CGridCell* cell, int mode) {
    CDicomDoc* document = m_documents.Manager().CurrentDocument();
    const SStateMode how = StateModeOf(mode);
    if (!m_hanging || !document || how.studies == EStudies::None) return;
    if (m_hanging->GetDocument() != document) m_hanging->Source().SetDocument(document);
    const auto tell = [this](const std::string& caption, const std::string& text) { Tell(*m_app, caption, text); };
    // A thumbnail section names its own study; else the active panel's.
    CDcvStudy* given = m_givenStudy ? m_givenStudy : ActiveStudy();
    std::vector<CDcvStudy*> studies;
    for (CDcvStudy* study : document->Studies()) {
        if (!study) continue;
        if (!given && study->GetListPositionKind() == kStudyKindMain) given = study;
        if (how.studies == EStudies::All || (how.studies == EStudies::Priors && study->GetListPositionKind() == kStudyKindPrior))
            studies.push_back(study);
    }
    if (how.studies == EStudies::Given && given) studies.push_back(given);
    // Each state (or key image) with the images it shows.
    std::vector<CPSData*> states;
    std::vector<SDocumentSeries> stacks;
    for (CDcvStudy* study : studies)
        for (CPSData* state : study->PresentationStates()) {
            if (!state || (state->kind == CPSData::kReportKeyImages) != how.keyImages) continue;
            const std::vector<CDcvImage*> images = state->ShownImages();
            if (images.empty()) continue;
            if (how.open && how.keyImages) {
                for (CDcvImage* image : images) {
                    stacks.push_back(SDocumentSeries{study, {}, 0, nullptr, {image}});
                    states.push_back(state);
                }
            } else {
                stacks.push_back(SDocumentSeries{study, {}, 0, nullptr, images});
                states.push_back(state);
            }
        }
    // A state shows its own figures' display on the panel that holds them.
    const auto applyStates = [](CGridCell* at, const std::vector<CPSData*>& those) {
        auto* content = at ? dynamic_cast<CImageCellPanel*>(at->GetContent()) : nullptr;
        if (!content) return;
        for (CPSData* state : those) content->Panel().ApplyPSData(state, nullptr, 1, false, false);
    };
    if (!how.open) {
        SDocumentSeries all;
        for (const SDocumentSeries& stack : stacks) all.images.insert(all.images.end(), stack.images.begin(), stack.images.end());
        if (stacks.empty() || !cell || !m_hanging->StackInCell(*cell, {all}, mode)) {
            tell("Stack series", "None of the image(s) are available for stacking.");
            return;
        }
        applyStates(cell, states);
        return;
    }
    if (!stacks.empty()) {
        const std::vector<CGridCell*> placed = m_hanging->OpenSeries(stacks, mode);
        bool allPlaced = true;
        for (size_t i = 0; i < placed.size(); ++i) {
            if (placed[i]) applyStates(placed[i], {states[i]});
            else allPlaced = false;
        }
        if (!allPlaced) TellNoMoreFrames(*m_app);
    }
    if (CVirtualHP* protocol = m_frames.Collection().GetActiveVirtualHPObject())
        protocol->SetLayoutMacro(StackSeriesCommandText(mode));
}

void CProgram::PrepareGridForSeries(int count, double aspect) {
    // While a document loads, its series are hung as they come, before any
    // layout is chosen, and the modality whose grid mode this is may not be
    // known yet: the default hanging records both once the document is in.
    CDicomDoc* document = m_documents.Manager().CurrentDocument();
    if (!document || document->State() != CDicomDoc::kLoading) RecordSeriesGrid();
    if (m_hanging) m_hanging->PrepareGrid(count, aspect);
}

void CProgram::RecordSeriesGrid() {
    // A grid cut for the series shows no named layout any more.
    if (m_gridHost) m_gridHost->LeaveLayoutForPageGrid();
    m_app->Viewer().UseSeriesGridMode();
}

void CProgram::RecordDefaultHanging() {
    // The shown virtual page records no "StackSeries( 5);": its layout text,
    // stored or kept while another document shows, is to give back its cells
    // as the reader left them, not to open the series anew.
    RecordSeriesGrid();
}

void CProgram::ConnectGridOperation() {
    CGridOperation::SHooks& hooks = m_gridOperation.hooks;
    hooks.dropPendingDraws = [this] {
        m_frames.Collection().ForEachCell([](CGridCell& cell) {
            if (auto* content = dynamic_cast<CImageCellPanel*>(cell.GetContent())) content->Panel().DropPendingViewWork();
        });
    };
    hooks.beginBatch = [this] { m_tileHost->BeginBatchUpdate(); };
    hooks.endBatch = [this] { m_tileHost->EndBatchUpdate(); };
    hooks.showActivePages = [this] { m_frames.Collection().ShowActivePages(nullptr); };
    // The downloads wait for what the new grid shows; the prepared buffers
    // asked for meanwhile were queued at priority 0.
    hooks.refreshSchedulers = [this] {
        if (CScheduler* http = m_app->GetHttpScheduler()) http->Refresh();
        if (CScheduler* images = m_app->GetImageScheduler()) images->Refresh();
    };
    m_tileHost->gridOperation = [this] { return m_gridOperation.IsUnderWay(); };
    m_layoutCommands.gridOperation = &m_gridOperation;
}
