/*
 * Answers the outlet's questions from public fields and notes its requests in vectors, so a caller
 * sets up the situation, runs the outlet, then reads what was recorded. The study pointer ties the
 * parts together: Index turns it into 0 or 1, and the study's report, panel and arrival flag sit
 * at that same place in their arrays. A pointer that is neither study gives -1, which lookups
 * answer with null or false and which the recording methods store as it is.
 */
#pragma once
// A two-study document as the report outlets see it: each study with its
// report and a report panel whose page steps are recorded (the panels of
// the report frame answer the page steps with their defaults; this double
// stands in for a panel that has a page). Used by the report outlet's tests
// and its fuzz target.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/frames/ReportPanels.h"
#include "collaboration/ReportOutlet.h"
#include "dicom/DcvStudy.h"
#include "dicom/QVReport.h"
#include "settings/ReferenceCounted.h"

class CPageDouble final : public IReportPanel {
public:
    explicit CPageDouble(CDcvStudy* study) : m_study(study) {}
    HWND Window() const override { return nullptr; }
    CDcvStudy* Study() const override { return m_study; }
    void SetCurrent(bool) override {}
    std::string ConvertReportText(const std::string& text) override { return text; }
    bool NavigateWithSession(const std::string& base, const std::string& path, std::function<void()> done) override {
        // A refused navigation records nothing and drops the callback; `loaded` keeps whatever an
        // earlier navigation left there.
        if (!hasPage) return false;
        addresses.push_back(base + path);
        // The callback is kept and not run here, so the page counts as still loading until the
        // caller invokes `loaded`. A second navigation replaces the first one's callback.
        loaded = std::move(done);
        return true;
    }
    std::string GetReportPageContent() override { return pageContent; }
    void ApplyPageContent(const std::string& values) override { applied.push_back(values); }
    void CopyPageToReport(uint32_t mask) override { copiedMasks.push_back(mask); }
    void SelectSubPage(int index) override { subPage = index; }
    int SubPageIndex() override { return subPage; }

    bool hasPage = true;
    std::vector<std::string> addresses, applied;
    std::vector<uint32_t> copiedMasks;
    std::function<void()> loaded;
    std::string pageContent = "page of the archive";
    int subPage = 0;

private:
    // Not owned: CReportOutletDouble holds the study for as long as this panel exists.
    CDcvStudy* m_study;
};

class CReportOutletDouble final : public IReportOutletHost {
public:
    static constexpr const char* kKeys[2] = {"1.2.840.10008.1", "1.2.840.10008.2"};
    CReportOutletDouble() {
        for (int i = 0; i < 2; ++i) {
            studies[i] = CDcvStudy::Create(nullptr);
            reports[i] = CRefPtr<CQVReport>(new CQVReport(studies[i].get()));
            reports[i]->SetStudyUids(kKeys[i], "");
            panels[i] = std::make_unique<CPageDouble>(studies[i].get());
        }
        current = studies[0].get();
    }
    // Reports are reference counted and may outlive this object. They are detached in the
    // destructor body because the studies, being members, are still alive at that point.
    ~CReportOutletDouble() override {
        for (auto& report : reports) report->DetachStudy();
    }
    int Index(CDcvStudy* study) const {
        for (int i = 0; i < 2; ++i)
            if (studies[i].get() == study) return i;
        return -1;
    }
    CQVReport& Report(int i) { return *reports[i]; }
    CPageDouble& Panel(int i) { return *panels[i]; }

    CDcvStudy* FindStudy(const std::string& key) override {
        // Noted before the search, so keys that match no study are recorded too.
        looked.push_back(key);
        for (int i = 0; i < 2; ++i)
            if (key == kKeys[i]) return studies[i].get();
        return nullptr;
    }
    std::vector<CDcvStudy*> Studies() override { return {studies[0].get(), studies[1].get()}; }
    CQVReport* ReportOf(CDcvStudy* study) override {
        const int i = Index(study);
        return i >= 0 ? reports[i].Get() : nullptr;
    }
    bool ReportArrived(CDcvStudy* study) override {
        const int i = Index(study);
        // The index test must come first: it keeps -1 from reaching the array.
        return i >= 0 && arrived[i];
    }
    void ReloadReport(CDcvStudy* study) override { reloaded.push_back(Index(study)); }
    CDcvStudy* CurrentStudy() override { return current; }
    IReportPanel* FindPanel(int frame, CDcvStudy* study) override {
        const int i = Index(study);
        // Frame 11 is the one frame with panels, and clearing `withPanels` takes them away from
        // both studies.
        return frame == 11 && i >= 0 && withPanels ? panels[i].get() : nullptr;
    }
    bool FrameVisible(int) override { return visible; }
    void ShowFrame(int frame, bool show) override {
        // Frame and state share one number: showing frame 11 records 111, hiding it records 110.
        // The `visible` flag below is shared by all frames.
        shows.push_back(frame * 10 + (show ? 1 : 0));
        visible = show;
    }
    int SelectedTab(int) override { return withPanels ? tab : -1; }
    void SelectTab(int, int index) override { tab = index; }
    std::string ServerBase() override { return server; }
    std::string SessionId() override { return sessionId; }
    std::string SpeechEngineKind() override { return "none"; }
    void CompleteReportRead(CDcvStudy* study, CQVReport&) override { completed.push_back(Index(study)); }
    bool MovePlayer(CQVReport&, int32_t number, int32_t position) override {
        // A move for another number is refused and leaves `playerAt` as it was.
        if (playerOn != number) return false;
        playerAt = position;
        return true;
    }
    void RefreshPanel(CDcvStudy* study) override { refreshed.push_back(Index(study)); }
    HWND MessageWindow() override { return messageWindow; }

    // Declared before the reports and panels, which were built with raw study pointers, so that
    // the studies are destroyed after them.
    std::shared_ptr<CDcvStudy> studies[2];
    CRefPtr<CQVReport> reports[2];
    std::unique_ptr<CPageDouble> panels[2];
    bool arrived[2] = {true, false};
    CDcvStudy* current = nullptr;
    bool withPanels = true, visible = false;
    int tab = 0;
    std::string server = "https://archive.test:8443/", sessionId = "S3CR3T&x=1";
    int playerOn = -1, playerAt = -1;
    HWND messageWindow = nullptr;
    std::vector<std::string> looked;
    std::vector<int> reloaded, completed, refreshed, shows;
};
