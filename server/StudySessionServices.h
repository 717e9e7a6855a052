#pragma once
// The application's side of the commands that carry outside requests
// ("Login", "OpenStudy", "AppendStudy", "CloseStudy", viewer URLs): opening
// and appending go to the study requests, the look-ups and the closing of
// one study to the current document. The sign-in and the report link belong
// to parts of the program that install them.

#include <functional>
#include <string>

#include "commands/StudySessionCommands.h"
#include "server/StudyRequests.h"

class CStudySessionServices final : public IStudySessionServices {
public:
    using LoginFunction = std::function<bool(const std::string& scheme, const std::string& host, uint16_t port,
                                             const std::string& userName, const std::string& sessionId,
                                             const std::string& password)>;
    using ReportLinkFunction = std::function<int(void* window, const std::string& text)>;

    CStudySessionServices(CStudyRequests& requests, CMultiDicomDocManager& documents);

    // The sign-in road for a partner; without one "Login" is refused.
    void SetLogin(LoginFunction login) { m_login = std::move(login); }
    // The grid's report link; without one nothing is placed.
    void SetReportLink(ReportLinkFunction place) { m_reportLink = std::move(place); }

    bool LoginFromURL(const std::string& scheme, const std::string& serverName, int16_t port,
                      const std::string& userName, const std::string& sessionId,
                      const std::string& password) override;
    bool OpenStudyFromURL(const StudyURLData& request) override;
    bool AppendStudyFromURL(const StudyURLData& request) override;
    bool HasCurrentDocument() override;
    CDcvStudy* FindLoadedStudyByUid(const std::string& studyUid) override;
    CDcvStudy* FindLoadedStudyByAccession(const std::string& accessionNumber) override;
    void CloseOneStudy(CDcvStudy* study) override;
    int PlaceReportLink(void* window, const std::string& text) override;

    // The command's record as the study requests take it (port 0xFFFF: none).
    static SStudyRequest RequestOf(const StudyURLData& request);

private:
    CStudyRequests& m_requests;
    CMultiDicomDocManager& m_documents;
    LoginFunction m_login;
    ReportLinkFunction m_reportLink;
};
