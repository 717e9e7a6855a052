#include "collaboration/SessionOutlets.h"

#include <string_view>

#include "collaboration/AppOutlet.h"
#include "collaboration/CollabSession.h"
#include "collaboration/MagnifierOutlet.h"
#include "collaboration/MonitorOutlet.h"
#include "collaboration/ReportOutlet.h"
#include "collaboration/SettingObjects.h"
#include "collaboration/StudyOutlet.h"
#include "layout/CellPanel.h"
#include "layout/GridCell.h"
#include "layout/GridCollection.h"
#include "layout/ImageCellPanel.h"
#include "layout/PanelDescription.h"
#include "settings/TextHelpers.h"
#include "viewport/ImagePanel.h"

void CFeatureOutlet::SendWord(const char* word) { SendText(FieldText(word), nullptr, 0); }

void CFeatureOutlet::SendFullState() {
    SendWord("initdatastart");
    // The newcomer first closes what it shows, then opens what this viewer shows.
    CStudyOutlet& study = m_session.Study();
    study.SendClose();
    m_session.Settings().SendFullState();
    if (study.DocumentShown()) {
        study.SendOpen(false);
        // The newcomer holds these until the study has loaded there.
        study.SendStudyState();
        m_session.Monitor().SendState();
    }
    SendActiveImage();
    m_session.Magnifier().SendFullState();
    if (study.DocumentShown()) {
        // The reports of the shown studies: each read one's record, locks
        // and marks, or a reload of one not read here yet.
        m_session.Report().SendReportsState();
        for (CReportPanelOutlet* outlet : m_session.ReportOutlets()) outlet->SendFullState();
    }
    SendWord("initdataend");
}

void CFeatureOutlet::SendAppInitEnd() { SendWord("appinitend"); }

void CFeatureOutlet::SendActiveImage() {
    if (!GetSendFlags() || !m_host) return;
    CImagePanel* active = m_host->ActiveImagePanel();
    CGridCollection* grid = m_host->Grid();
    // The cell panel that holds the active image panel is what a
    // description names.
    ICellPanel* cellPanel = nullptr;
    if (active && grid)
        grid->ForEachCell([&](CGridCell& cell) {
            auto* content = dynamic_cast<CImageCellPanel*>(cell.GetContent());
            if (content && &content->Panel() == active) cellPanel = content;
        });
    SendText(FieldText("activeimage") + FieldText(DescribePanel(cellPanel)), nullptr, 0);
}

void CFeatureOutlet::OnActiveImage(std::string_view cursor) {
    if (!m_host) return;
    std::string description;
    if (!ReadTextField(cursor, description)) return;
    // A description that names no image panel makes none active.
    auto* content = dynamic_cast<CImageCellPanel*>(FindPanelFromDescription(description));
    m_host->SetActiveImagePanel(content ? &content->Panel() : nullptr);
    SendActiveImage();
}

void CFeatureOutlet::OnReceive(const uint8_t* body, uint32_t length, int) {
    std::string_view cursor(reinterpret_cast<const char*>(body), length);
    std::string word;
    if (!ReadTextField(cursor, word)) return;
    if (word == "activeimage") {
        OnActiveImage(cursor);
        return;
    }
    if (word == "initdataend") {
        if (Connection() && Connection()->Playing() && onPlaybackEnd) onPlaybackEnd();
        return;
    }
    CAppOutlet& app = m_session.App();
    // Only the initial state this viewer waits for ends with it.
    if (word == "appinitend" && app.initState == 3) {
        app.initState = 4;
        m_session.Host().SessionChanged();
    }
}
