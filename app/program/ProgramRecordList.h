#pragma once
// The dictation's record list in the running viewer: the current document's
// studies as "Select study for recording" lists them (each with its
// report's lock), the report frame's study as the current report study, and
// a chosen study made the report frame's study and the one dictated to.

#include <functional>
#include <string>
#include <vector>

#include "app/dialogs/Confirmations.h"

class CDcvStudy;
class CDicomDoc;
class CQVReport;

class CProgramRecordList final : public IDictationRecordList {
public:
    std::function<CDicomDoc*()> currentDocument;
    std::function<CQVReport*(CDcvStudy*)> reportOf;
    std::function<CDcvStudy*()> reportStudy;
    // The study's report comes forward in the report frame, whose study it becomes.
    std::function<void(CDcvStudy*)> makeCurrent;
    std::function<bool(CDcvStudy*)> selectToDictate;
    std::function<CDcvStudy*()> activeStudy;

    bool HasDocument() override;
    std::vector<SRecordingStudy> Studies() override;
    bool SelectionMode() override { return false; }
    std::string SelectedStudy() override { return {}; }
    std::string CurrentReportStudy() override;
    void MakeReportStudyCurrent(const std::string& key) override;
    bool SelectStudyToDictate(const std::string& key) override;
    std::string ActiveImageStudy() override;
    bool AskForStudy() override { return true; }

private:
    CDcvStudy* Find(const std::string& key);
};
