// "StackSeries" in the running viewer: the Stacks menu gathers the current
// document's series by a stack mode and either stacks all their images into
// one panel of the active cell, or opens them one per cell. The given study
// and the selected series are those of the active panel.
#include "app/program/Program.h"

#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "app/program/ProgramHanging.h"
#include "app/program/ViewportHosts.h"
#include "app/shell/QVApp.h"
#include "commands/Command.h"
#include "commands/LayoutCommands.h"
#include "commands/Macro.h"
#include "dicom/DcvGroup.h"
#include "dicom/DcvImage.h"
#include "dicom/DcvStudy.h"
#include "dicom/SeriesDescriptor.h"
#include "documents/DicomDoc.h"
#include "documents/DocumentHanging.h"
#include "layout/GridCell.h"
#include "layout/GridCollection.h"
#include "layout/VirtualHP.h"
#include "settings/NotificationMessage.h"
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
    if (!m_hanging || !document || how.studies == EStudies::None) return;
    if (m_hanging->GetDocument() != document) m_hanging->Source().SetDocument(document);
    const auto tell = [this](const std::string& caption, const std::string& text) {
        SNotificationMsgData record;
        record.title = caption;
        record.text = text;
        record.timerMs = 3000;
        m_app->Notifications().PostNotification(record, 0);
        m_app->Notifications().RequestNotificationLayout();
    };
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
        return;
    }
    if (!series.empty()) {
        const int shown = m_hanging->OpenSeries(series);
        if (shown < static_cast<int>(series.size()))
            tell("Layout",
                 "No more frames are available. Please clear out a frame to load your image or drag your image to a "
                 "target frame.");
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
    // pages: the steps run once that is over, each as its command runs it.
    Post([steps] {
        for (const Corvane::SCommandData& step : steps->Steps())
            if (step.command) step.command->Run(step.data.Get());
    });
}
