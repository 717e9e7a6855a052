#pragma once
// The window in which the reader of a disc picks its studies. Open mode: one
// row per study, grouped by patient, each with a check button (a patient with
// several studies also has "Select all"), and Open, Browse and Cancel.
// Reports mode: only the checked studies with a report file, each with an
// Open button for it, and Open all and Cancel. The window is built anew each
// time it is shown, from the manager's records, which keep what the user
// checked after it is gone.

#include <memory>
#include <string>
#include <vector>

#include "commands/WindowCommand.h"
#include "widgets/FloatingWindow.h"

class CCDStudyManager;
class CDisplayFormats;
class CPatientInformation;
class CStudyInformation;
class CTQContainerPage;

class CCDStudyManagerWnd final : public CTQFloatingWindow {
public:
    // What the modal loop answers.
    enum EResult : int { kOpenedAll = 1, kCancelled = 2, kOpen = 3, kBrowsed = 4 };
    // The check buttons' pictures: a cross (value 0) and a check mark (1).
    static constexpr uint32_t kCrossImage = 1363, kCheckImage = 1362;
    static constexpr int kWindowId = 41005;

    // `formats` shows names, dates and times (null: as the disc holds them).
    // The buttons of the window run commands that are in `registry` (when
    // given) while the window exists: "CDStudyManagerOpen",
    // "CDStudyManagerBrowse", "CDStudyManagerOpenAll", "CDStudyManagerCancel",
    // and each shown study's "StudyInformationOpenReport" (reports mode; the
    // registry answers the name with the last one shown). The check buttons
    // run "StudyInformationFlipOpen" and "PatientInformationSetOpenAllStudies",
    // which are logged and recorded but not in the registry.
    CCDStudyManagerWnd(IToolbarMetrics* metrics, CCDStudyManager& manager, const CDisplayFormats* formats,
                       ITQCom* registry = nullptr);
    ~CCDStudyManagerWnd() override;

    // Builds the content and creates the window (hidden) over `parent`.
    bool BuildLayout(HWND parent, bool reportsMode);

    int CalcHeight() override;
    int CalcWidth() override;

    void OnOpen();
    void OnBrowse();
    void OnOpenAll();
    void OnCancel();

    bool ReportsMode() const { return m_reports; }
    float ContentWidth() const { return m_contentWidth; }
    float ContentHeight() const { return m_contentHeight; }
    // The scrolling list of patients and studies.
    CTQContainerPage* List() const { return m_page; }
    // The texts of a study's row as shown: date and time, description,
    // modality summary, accession number, image count.
    std::vector<std::string> RowTexts(const CStudyInformation& study) const;
    // A patient's header as shown: name (display form) and "(ID)".
    std::string PatientLabel(const CPatientInformation& patient) const;

private:
    std::string DateTimeText(const CStudyInformation& study) const;
    bool Shown(const CStudyInformation& study) const;

    CCDStudyManager& m_manager;
    const CDisplayFormats* m_formats;
    bool m_reports = false;
    float m_contentWidth = 1.0f, m_contentHeight = 1.0f;
    CTQContainerPage* m_page = nullptr;  // owned by the container's pages
    ITQCom* m_registry;
    std::vector<std::unique_ptr<CCFW_Button<CCDStudyManagerWnd>>> m_commands;
    // The commands of the shown records' buttons, gone with the window.
    std::vector<std::unique_ptr<CCFW_StateButton<CStudyInformation>>> m_studyChecks;
    std::vector<std::unique_ptr<CCFW_StateButton<CPatientInformation>>> m_patientChecks;
    std::vector<std::unique_ptr<CCFW_Button<CStudyInformation>>> m_reportOpens;
};
