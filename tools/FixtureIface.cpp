// The fixture's "/iface/" pages: launch texts by study and the studyopeninfo
// reply of the folder's study.

#include <Poco/Net/HTTPServerRequest.h>
#include <Poco/Net/HTTPServerResponse.h>
#include <Poco/URI.h>

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>

#include <algorithm>
#include <filesystem>

#include "tools/FixtureServer.h"

namespace {

// Both strings stay empty when no object loads or the tag is absent.
struct SStudyFacts {
    std::string patientName, accession;
};

// The first object that loads supplies both values and ends the search, even if it lacks one of
// the tags. Objects that fail to load are skipped.
SStudyFacts ReadFacts(const std::string& folder, const std::vector<std::string>& objects) {
    SStudyFacts facts;
    for (const auto& name : objects) {
        DcmFileFormat format;
        // The 1024 limit leaves longer element values, such as pixel data, on disk, since only two
        // short strings are needed.
        if (format.loadFile((std::filesystem::path(folder) / name).c_str(), EXS_Unknown, EGL_noChange, 1024).bad())
            continue;
        OFString value;
        if (format.getDataset()->findAndGetOFString(DCM_PatientName, value).good()) facts.patientName = value.c_str();
        if (format.getDataset()->findAndGetOFString(DCM_AccessionNumber, value).good()) facts.accession = value.c_str();
        break;
    }
    return facts;
}

// Quotes and the greater-than sign pass unchanged, so the result fits element text but not an
// attribute value.
std::string Escaped(const std::string& text) {
    std::string out;
    for (const char c : text) {
        if (c == '<') out += "&lt;";
        else if (c == '&') out += "&amp;";
        else out += c;
    }
    return out;
}

}  // namespace

// Reads the folder again on each call; nothing is cached.
std::string CFixtureServer::PatientName() const { return ReadFacts(m_options.folder, Objects()).patientName; }

void CFixtureServer::SetIfaceReply(const std::string& body, uint32_t count) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_ifaceReply = body;
    }
    // Set after the text, so a request that takes a reply from this new count finds the new body
    // already stored.
    m_ifaceReplyCount = count;
}

std::string CFixtureServer::LastIfaceQuery() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_lastIfaceQuery;
}

void CFixtureServer::Iface(Poco::Net::HTTPServerRequest& request, Poco::Net::HTTPServerResponse& response,
                           const std::string& path, const std::string& query) {
    Tally(EFixtureKind::Iface);
    {
        // Recorded before the session and rights checks, so LastIfaceQuery also shows queries that
        // were refused.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_lastIfaceQuery = query;
    }
    response.setContentType("text/plain");
    if (m_options.requireSession) {
        const std::string session = SessionOf(request);
        // Refusals travel in the header with status 200 and an empty body: no session gives
        // "signedoff", the "?" session gives "timeout".
        if (session.empty() || session == "?") {
            response.set("BMAuthentication", session.empty() ? "signedoff" : "timeout");
            response.setStatusAndReason(Poco::Net::HTTPResponse::HTTP_OK);
            Send(request, response, "", 0);
            return;
        }
    }
    // Comes after the session check, so a signed-off request is told that first, even when rights
    // are also denied.
    if (m_noRights) {
        response.set("BMAuthentication", "norights");
        response.setStatusAndReason(Poco::Net::HTTPResponse::HTTP_OK);
        Send(request, response, "", 0);
        return;
    }
    std::string body;
    // A prepared reply wins over every path, even one that would end in 404. Refused requests
    // returned above and do not use one up.
    if (TakeOne(m_ifaceReplyCount)) {
        std::lock_guard<std::mutex> lock(m_mutex);
        body = m_ifaceReply;
    } else if (path == "/iface/getqvs.jsp") {
        std::string uid, accession;
        // A URI that does not parse leaves both values empty, which leads to the "No study given"
        // text. A repeated parameter keeps its last value.
        try {
            for (const auto& [name, value] : Poco::URI(request.getURI()).getQueryParameters()) {
                if (name == "SYUI") uid = value;
                if (name == "ACCN") accession = value;
            }
        } catch (const Poco::Exception&) {
        }
        // The accession counts only when no uid came: an unknown uid with the right accession
        // still gives "Study not found". Both being empty is handled first, so a study without an
        // accession number cannot match a blank one.
        const SStudyFacts facts = ReadFacts(m_options.folder, Objects());
        if (uid.empty() && accession.empty())
            body = "#ERROR: No study given";
        else if ((!uid.empty() && uid == StudyUid()) || (uid.empty() && accession == facts.accession))
            body = LaunchText();
        else if (const std::vector<std::string> more = MoreStudyUids();
                 !uid.empty() && std::find(more.begin(), more.end(), uid) != more.end())
            body = LaunchText(uid);  // a further folder's study, alone
        else if (const std::vector<std::string> priors = PriorStudyUids();
                 !uid.empty() && std::find(priors.begin(), priors.end(), uid) != priors.end())
            body = LaunchText(uid);  // the patient's prior, appended alone
        else
            body = "ERROR: Study not found";
    } else if (path == "/iface/studyopeninfo.jsp") {
        const SStudyFacts facts = ReadFacts(m_options.folder, Objects());
        const std::string uid = Escaped(StudyUid());
        body = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<result><content version=\"1\"><study><SYUI>" + uid +
               "</SYUI><mainstudy>" + uid + "</mainstudy><PANM>" + Escaped(facts.patientName) + "</PANM><ACCN>" +
               Escaped(facts.accession) + "</ACCN></study></content></result>\n";
    } else {
        response.setStatusAndReason(Poco::Net::HTTPResponse::HTTP_NOT_FOUND);
        Send(request, response, "", 0);
        return;
    }
    // The error texts of getqvs.jsp also go out with status 200; only an unknown path gets 404.
    response.setStatusAndReason(Poco::Net::HTTPResponse::HTTP_OK);
    Send(request, response, body.data(), body.size());
}
