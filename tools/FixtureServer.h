#pragma once
// A stand-in for the archive server on loopback, for the tests and for trying
// the viewer without a real archive: it signs users in and off with the
// server's "BM" reply headers, answers the connect probe, and serves the
// DICOM files of one folder as single objects ("/cache/<path>"), raw frames
// ("/cases/frame.jsp?f=<path>_<frame>.raw"), wavelet-coded frames
// ("<path>_<frame>.<compression>", a "GW10" stream) and their thumbnails
// ("<path>_<frame>.128x128t.<compression>"), byte ranges allowed,
// and the folder's study as one study reply ("/cases/kesto.jsp?f=<uid>") in
// one part or two ("&nPartMode=1", "&nPartMode=2") with its thumbnails.
// Nothing is read or encoded before a request asks for it, so it starts at
// once; plain HTTP unless given a certificate. Switches let a test expire
// sessions, fail requests with a status, refuse rights, redirect to another
// server or in a loop, trickle, cut or overlong replies, and answer without
// headers; every request is counted by kind.

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "tools/FixtureStreamForms.h"

namespace Poco {
class ThreadPool;
}  // namespace Poco
namespace Poco::Net {
class HTTPServer;
class HTTPServerRequest;
class HTTPServerResponse;
}  // namespace Poco::Net

enum class EFixtureKind : int {
    SignIn,
    SignOff,
    Connect,
    Object,
    Frame,
    Refused,
    Failed,
    Unknown,
    Study,       // study replies, either part
    Wavelet,     // wavelet-coded frames
    Redirected,  // requests answered with a redirect
    Headerless,  // requests answered without headers
    Upload,      // posts to "/cases/put..." pages
    Iface,       // launch texts ("/iface/getqvs.jsp") and studyopeninfo replies
    Held,        // requests held unanswered (HoldReplies)
    Profile,     // user profile downloads and uploads
    CacheState,  // cache-state posts ("/cases/updatecachestate.jsp")
    PrintConfig, // DICOM print configuration reads ("/cases/dicomprintcfg.jsp")
    Activity,    // activity signals ("/cases/activitysign.jsp")
    PluginList,  // plug-in list reads ("/cases/getplugins.jsp")
    Download,    // tool downloads ("/download/...")
    Prefetch,    // prefetch lists asked for (POST "/cases/index.jsp?cPreFetch=true")
    PrefetchSession,  // prefetch sessions opened (GET of the same page)
    WebPage,     // pages for the viewer's web views asked with a valid session ("/cd/empty.html", the report,
                 // report part, attachment and patient folder pages)
    EmptyPage,   // of those, the empty page ("/cd/empty.html"), which the sign-in opens the web session with
    Count
};
class CFixtureWebSocket;

// How a damaging proxy spoils study replies: the whole lot passes for a reply
// at the HTTP level, only the study stream inside is not whole.
enum class EStudyDamage : int {
    None,
    HalfLength,        // the Content-Length announces half the body, and half is sent
    CutChunk,          // chunked, the connection ends inside the one chunk
    RandomSecondPart,  // a second part ("nPartMode=2") of random bytes
};

struct SFixtureOptions {
    std::string folder;  // the DICOM files served; empty serves nothing
    std::string host = "127.0.0.1";
    uint16_t port = 0;  // 0: any free port
    std::string user = "reader";
    std::string password = "secret";
    std::string rights = "view,report";
    // A session ends after this many requests that used it (0: never).
    uint32_t sessionRequests = 0;
    // Extension of wavelet-coded frames and of the thumbnails' names.
    std::string compression = "gw";
    // Study replies with "nPartMode=1" come in two parts; otherwise the
    // first request gets the whole study with an old-style thumbnail section.
    bool twoParts = true;
    // Study, object and frame requests need a signed-in session; a second
    // host that redirects land on may serve without one.
    bool requireSession = true;
    // PEM files: with both, the server speaks only TLS.
    std::string certificateFile, keyFile;
    // Folders of further studies, each served by its study UID as study
    // replies only (their objects come inside the reply), in the form the
    // switches give the folder's own study.
    std::vector<std::string> moreFolders;
    // Folders of prior studies of the folder's patient, served as the
    // further folders are and listed in the launch text after the folder's
    // study as its priors ("PrimaryStatus: PriorN", "MainStudy").
    std::vector<std::string> priorFolders;
    // An object posted to the upload page (the form's "cFile", named by its
    // "cSOP") is written below the folder as "UPLOADS/<SOP UID>" and served
    // with the folder's study from then on, as an archive keeps it. The
    // study's URL in the launch texts then carries its version ("&t=", the
    // number of objects kept so far), so that a viewer holding the study of
    // an earlier version in its cache reads the changed study anew.
    bool keepUploads = false;
    // Where the users' profiles are kept between runs, one file a user
    // ("<user>.xml", the name percent-encoded), read at the start and
    // written at each upload, as an archive keeps them; empty: in memory only.
    std::string profileFolder;
    // The port of the film printer the DICOM print configuration names
    // ("FILMS" on 127.0.0.1, a DCMTK print SCP); 0: the DICOM default 104.
    uint16_t dicomPrinterPort = 0;
};

// The DICOM print configuration the fixture sends, as DCMTK's print client
// reads it: one film printer "FILMS" (AE title FILMS) on 127.0.0.1:port.
std::string FixtureDicomPrintConfig(uint16_t port);

// The parts of a posted multipart form in their order, each as its field
// name and its content, read with Poco's multipart reader; empty when the
// body is not a form of that boundary.
std::vector<std::pair<std::string, std::string>> ReadFormParts(const std::string& body, const std::string& boundary);

// An image object as headers only, as the archive sends the objects of a
// study whose frames come one request each: the package process's header
// (pixels taken out; pixel range, bits used, best windows and frame
// references in the viewer's private block). Other objects come back
// unchanged. The frames the archive serves for it are the process's
// extracted frames: grey samples as offsets from each frame's smallest value.
std::string FixtureHeadersOnly(const std::string& bytes);

// The rights letters the launch texts give the user: a reading
// radiologist's (R and T send reports, G sets a report's status without
// sending it, U lists an image's DICOM tags, the digit 1 is the first
// extended right).
inline constexpr const char* kReaderRights = "RTGU1";

class CFixtureServer {
public:
    // The collaboration relay standing beside the archive: its port goes
    // into the user list ("serverport"); 0: none.
    void SetCollaborationRelay(uint16_t port);
    // Waits until the user's viewer gave its collaboration address.
    bool WaitForCollabUser(const std::string& user, std::chrono::milliseconds timeout);
    // A reader signed in for collaboration at `address` without a viewer
    // of this archive's (a test's own session code): listed as a viewer's
    // sign-in lists its user.
    void AddCollabUser(const std::string& user, const std::string& address);
    explicit CFixtureServer(SFixtureOptions options);
    ~CFixtureServer();
    CFixtureServer(const CFixtureServer&) = delete;
    CFixtureServer& operator=(const CFixtureServer&) = delete;

    // Listens and serves; false with a reason when the socket cannot be had.
    bool Start(std::string& error);
    void Stop();
    uint16_t Port() const { return m_port; }
    std::string BaseUrl() const;

    // ---- switches
    // Requests whose path starts with `pathPrefix` wait unanswered (each
    // counted as Held when it arrives) until ReleaseHeld or Stop.
    void HoldReplies(const std::string& pathPrefix);
    // The same, but a reply is held once `percent` of its body went out
    // (counted as Held then): the client has a part of it and waits.
    void HoldRepliesPartway(const std::string& pathPrefix, uint32_t percent);
    // The same as HoldReplies, and the first request whose path starts with
    // `releasePrefix` lets the held ones go once it has been answered: an
    // archive that is slow with one request and answers another first.
    void HoldRepliesUntil(const std::string& pathPrefix, const std::string& releasePrefix);
    void ReleaseHeld();
    // Forgets every session: the next request that names one meets "timeout".
    void ExpireSessions();
    // The next `count` requests (only those whose path starts with
    // `pathPrefix`, when given) are answered with `status` and no body.
    void FailNext(int status, uint32_t count, const std::string& pathPrefix = {});
    // Replies announce their whole length but end `bytes` short (0: whole);
    // only the next `count` replies when a count is given.
    void CutReplies(uint32_t bytes, uint32_t count = UINT32_MAX) {
        m_cutCount = count;
        m_cut = bytes;
    }
    // Signed-in users get "norights" on object, frame, upload and "/iface/" requests.
    void SetNoRights(bool on) { m_noRights = on; }
    // Replies announce their length and then send `bytes` more (0: exact).
    void OverlongReplies(uint32_t bytes) { m_overlong = bytes; }
    // Reply bodies go out `bytes` at a time with a pause of `micros` between
    // writes (0 bytes: at once).
    void Trickle(uint32_t bytes, uint32_t micros) {
        m_trickleBytes = bytes;
        m_trickleMicros = micros;
    }
    // The next `count` study, object and frame requests are redirected with
    // 302 to the same path and query on `base` ("http://host:port").
    void RedirectTo(const std::string& base, uint32_t count);
    // Every study, object and frame request is redirected to itself.
    void RedirectLoop(bool on) { m_redirectLoop = on; }
    // The next `count` requests get "HTTP/1.0 200 OK" without a header line.
    void HeaderlessNext(uint32_t count) { m_headerless = count; }
    // The next `count` study replies the damage applies to are spoiled so.
    void DamageStudies(EStudyDamage damage, uint32_t count = UINT32_MAX) {
        m_damageCount = count;
        m_damage = int(damage);
    }
    // Study replies code their object section in this form (plain, LZS, zlib).
    void SetStudyForm(EStudyStreamForm form);
    // Study replies and single objects carry image objects as headers only, their pixels
    // dropped and their frames named by reference, as the archive sends a
    // study whose frames come one request each.
    void SetHeadersOnly(bool on);

    // ---- what happened
    uint64_t Count(EFixtureKind kind) const { return m_counts[size_t(kind)].load(); }
    // Waits until at least `count` requests of the kind arrived; false on timeout.
    bool WaitForCount(EFixtureKind kind, uint64_t count, std::chrono::milliseconds timeout);
    // Waits until `done` holds, asked again whenever a request is counted;
    // false on timeout. `done` may read counts only (Count).
    bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout);
    uint64_t TotalRequests() const;
    // The paths (without queries) of the requests in the order the archive
    // took them up: a held request when it was let go.
    std::vector<std::string> RequestOrder() const;
    // The "ViewerVersion" header of the last request that carried one.
    std::string LastViewerVersion() const;
    size_t SessionCount() const;
    // The password field of the last sign-in, as received (tests check the encoding).
    std::string LastPasswordField() const;

    // The next `count` "/iface/" requests are answered with `body` as it is
    // (a server's "ERROR: ..." forms, a broken studyopeninfo).
    void SetIfaceReply(const std::string& body, uint32_t count = UINT32_MAX);
    // The raw query of the last "/iface/" request.
    std::string LastIfaceQuery() const;

    // The last body posted to an upload page.
    std::string LastUpload() const;
    // The objects kept with the folder's study (keepUploads): its version.
    uint64_t KeptUploads() const { return m_keptUploads.load(); }
    // Every body posted to an upload page, in order.
    std::vector<std::string> Uploads() const;
    // Uploads refused because their "cStudy" named no study of the archive
    // (the server's key, "/" and a served study's UID, as the viewer caches it).
    uint64_t MisfiledUploads() const { return m_misfiledUploads.load(); }
    // The user's profile as the archive keeps it: "/cases/viewer/getuserconfig.jsp"
    // answers it, "/cases/viewer/putprofilexml.jsp" replaces it with the posted one.
    // Until either sets one the archive has none and answers "!" and a reason
    // (none yet). Each user has a profile of their own, taken by the user the
    // request's session was made for; these calls name the configured user,
    // UserProfile(user) any; ForgetUserProfile forgets every user's.
    void SetUserProfile(const std::string& text);
    void ForgetUserProfile();
    std::string UserProfile() const;
    std::string UserProfile(const std::string& user) const;
    // The user the launch texts (and their web session) are written for from
    // now on, as the study list of another reader signed in there would;
    // empty: the configured user.
    void SetLaunchUser(const std::string& user);
    uint64_t ProfileUploads() const { return m_profileUploads.load(); }
    std::string ProfileUploadUser() const;
    // Waits until at least `count` profiles were stored; false on timeout.
    bool WaitForProfileUploads(uint64_t count, std::chrono::milliseconds timeout);
    // "/cases/updatecachestate.jsp": the cache summary of the last post
    // (form-decoded; empty for a post without content), whether it came with
    // "noChange=true", and the reply's extra header lines ("name: value\r\n"
    // each) the next posts get.
    std::string LastCacheState() const;
    bool LastCacheStateUnchanged() const;
    void SetCacheStateReplyHeaders(const std::string& lines);
    // "/cases/dicomprintcfg.jsp": the DICOM printers' configuration text.
    void SetDicomPrintConfig(const std::string& text);
    // "/cases/getplugins.jsp": the plug-in list text (empty: an empty list).
    void SetPluginList(const std::string& text);
    // "/download/<name>": the bytes served for that name (a signature is
    // served as "<name>.p7s"); an unknown name gets 404. A name that starts
    // with "main/data/" is served at "/<name>" (speech engine set-up files).
    void SetDownload(const std::string& name, std::string bytes);
    void ClearDownloads();
    // "/cases/lockstudy.jsp": report lock requests. The reply carries
    // "BMLock: <value>" when a value is set (empty: no lock header).
    void SetLockReply(const std::string& value);
    uint64_t LockRequests() const { return m_lockRequests.load(); }
    std::string LastLockRequest() const;
    // "BMLockID: <id>" in the lock replies (empty: none), and the lock id
    // the last lock request carried.
    void SetLockIdReply(const std::string& id);
    std::string LastLockIdHeader() const;
    // "/cases/getrep.jsp": the study's report with its lock. The archive
    // keeps one report record (empty: a fresh one for the asked study) and
    // one lock holder: while `holder` is set, a read answers that the lock
    // is held by `holder` for `ageMs`, unless it asks "lock=Break", which
    // takes the lock over. Granted locks carry "BMLock: OK" and "BMLockID: "
    // the lock id (SetLockIdReply, else "fixture-report-lock").
    void SetReportRecord(const std::string& text);
    // The fresh report's short dictation ("int0_sound="): a quarter second
    // of an 8-bit tone at 11,025 samples a second, as a RIFF WAVE file.
    static std::string SampleDictationWave();
    // A profile of the configured user with the XML file interface set up
    // (its message file "<home>/Dictaphone/Study.xml", written when a study
    // opens) and a push-button microphone ("Toggle to talk", the record
    // sounds on). Offer gives it to the user unless a profile is kept
    // already; false when one was.
    static std::string SpeechDropProfile(const std::string& home);
    bool OfferSpeechDropProfile(const std::string& home);
    void SetReportLockHolder(const std::string& holder, int32_t ageMs);
    uint64_t ReportReads() const { return m_reportReads.load(); }
    std::string LastReportQuery() const;
    // "/cases/putrep.jsp", "/cases/setStatus.jsp", "/cases/clearchangeflag.jsp":
    // the posted body becomes the last report upload; "/cases/putrep.jsp"
    // answers "int0_sopiuid=" with a new UID. With `refuse` set, the reply's
    // lock header says the lock was lost (BMLock: NORIGHT).
    uint64_t ReportUploads() const { return m_reportUploads.load(); }
    std::string LastReportUpload() const;
    // The calls the patient folder pages received ("name(text)"), in the
    // order each page numbered them (one page's calls after another's when
    // two pages ran).
    std::vector<std::string> PatientFolderCalls() const;
    std::string LastReportUploadPath() const;
    void RefuseReportUploads(bool refuse) { m_refuseReports = refuse; }
    // The study instance UID of the folder's study (empty without objects).
    std::string StudyUid() const;
    // The study instance UIDs of the further folders' studies, in their order.
    std::vector<std::string> MoreStudyUids() const;
    // The study instance UIDs of the prior folders' studies, in their order.
    std::vector<std::string> PriorStudyUids() const;
    // What a study request of that part mode (0 whole, 1 or 2) is answered
    // with; empty when the folder holds nothing to serve.
    std::shared_ptr<const std::string> StudyReply(int partMode);
    // The "GW10" stream of one frame of an object.
    std::shared_ptr<const std::string> WaveletFrame(const std::string& name, uint32_t frame);
    // The "GW10" stream of a frame's 128 x 128 thumbnail (8 bits, scaled from
    // the frame's range), as the study's thumbnail section and the
    // "<path>_<frame>.128x128t.<compression>" requests carry it.
    std::shared_ptr<const std::string> ThumbnailFrame(const std::string& name, uint32_t frame);

    // The objects served: paths relative to the folder, '/'-separated,
    // DICOMDIR left out. Reads the folder's listing only.
    std::vector<std::string> Objects() const;
    // The launch text of the folder's study on this server, as the web study
    // list writes it for the configured user: "Host", "SessionID" (the
    // user's web session, see WebSession), "UserName", the transfer keys
    // and one "StudyURL" block.
    // With a study UID: the launch text of that study (one of the further
    // folders') instead. Without, the prior folders' studies follow, one
    // block each.
    // Each block names its study's patient ("PatientsName", as the study's
    // objects give it), as the archive's study list writes it.
    std::string LaunchText(const std::string& studyUid = {});
    // The patient's name of the served study (empty when its objects name none).
    std::string PatientName() const;
    bool WriteLaunchText(const std::string& path, std::string& error, const std::string& studyUid = {});
    // The configured user's session of the web study list: made on first
    // use, and anew once expired or signed off.
    std::string WebSession();

    // The websocket image stream on "/ws/" of the same port.
    CFixtureWebSocket& WebSocket() { return *m_webSocket; }

    // "/cases/activitysign.jsp": the reply body starts with the posted view
    // session ("#ViewSessionID: <id>", another id when `ownSession` is false)
    // and goes on with `notices`; `headerLines` ("name: value\r\n" each) are
    // added to the reply. The last post's form body, as received.
    void SetActivityReply(const std::string& notices, const std::string& headerLines, bool ownSession = true);
    std::string LastActivity() const;

    // The prefetch server's page "/cases/index.jsp?cPreFetch=true". A GET
    // opens a prefetch session: the reply names the configured user's web
    // session ("SessionID", "UserName", "Local: FALSE"). A POST with that
    // session answers the prefetch list: a launch text of these studies
    // (the folder's own or further folders' UIDs; none: an empty list).
    void SetPrefetchStudies(const std::vector<std::string>& studyUids);
    // The launch text a prefetch list of those studies is answered with.
    std::string PrefetchListText();
    // The form body of the last prefetch list request, as received.
    std::string LastPrefetchBody() const;

    // Called by the request handler.
    void Handle(Poco::Net::HTTPServerRequest& request, Poco::Net::HTTPServerResponse& response);

private:
    // An image object as the archive keeps it once its package process ran.
    struct SFrameSource {
        std::string header;  // the object without its pixels, as headers-only replies carry it
        std::string bytes;   // every frame as extracted: grey samples are offsets from the frame's smallest value
        uint64_t frameSize = 0;
        uint32_t frames = 0;
        uint16_t rows = 0, columns = 0, bitsAllocated = 0, bitsStored = 0, samples = 1;
    };
    void Tally(EFixtureKind kind);
    void WebPage(Poco::Net::HTTPServerRequest& request, Poco::Net::HTTPServerResponse& response,
                 const std::string& page);
    std::string PatientPage(const std::string& page) const;
    // The session named by the request's cookie: empty when none was named,
    // "?" when it is unknown or expired.
    // Whose session the request's cookie names (the configured user when none).
    std::string SessionUser(Poco::Net::HTTPServerRequest& request) const;
    std::string LaunchUser() const;
    // The profiles of profileFolder: read at the start, written at each upload (under m_mutex).
    void LoadKeptProfiles();
    void KeepProfile(const std::string& user, const std::string& profile);
    std::string SessionOf(Poco::Net::HTTPServerRequest& request);
    void SignIn(Poco::Net::HTTPServerRequest& request, Poco::Net::HTTPServerResponse& response);
    void SignOff(Poco::Net::HTTPServerRequest& request, Poco::Net::HTTPServerResponse& response);
    void ServeBytes(Poco::Net::HTTPServerRequest& request, Poco::Net::HTTPServerResponse& response,
                    const std::string& bytes, const std::string& type);
    void Send(Poco::Net::HTTPServerRequest& request, Poco::Net::HTTPServerResponse& response, const char* data,
              uint64_t length);
    // A file of the folder by its relative name; false for names that
    // leave the folder or name nothing.
    bool ReadObject(const std::string& name, std::string& bytes) const;
    std::shared_ptr<const SFrameSource> Frames(const std::string& name);
    std::string NewSessionId();
    // Takes one from a switch count; true when the switch applies.
    static bool TakeOne(std::atomic<uint32_t>& count);
    void SendHeaderless(Poco::Net::HTTPServerRequest& request, Poco::Net::HTTPServerResponse& response);
    void Upload(Poco::Net::HTTPServerRequest& request, Poco::Net::HTTPServerResponse& response, bool dicomObject);
    void KeepUpload(const std::string& contentType, const std::string& body);
    // The content of one field of a posted form (empty when it has none).
    static std::string UploadField(const std::string& contentType, const std::string& body, const std::string& field);
    bool NamesServedStudy(const std::string& studyKey) const;
    void LockStudy(Poco::Net::HTTPServerRequest& request, Poco::Net::HTTPServerResponse& response);
    std::string PatientFolderPage() const;
    void PatientFolderCall(Poco::Net::HTTPServerRequest& request, Poco::Net::HTTPServerResponse& response);
    void GetReport(Poco::Net::HTTPServerRequest& request, Poco::Net::HTTPServerResponse& response,
                   const std::string& query);
    void PutReport(Poco::Net::HTTPServerRequest& request, Poco::Net::HTTPServerResponse& response,
                   const std::string& path);
    void GetProfile(Poco::Net::HTTPServerRequest& request, Poco::Net::HTTPServerResponse& response);
    void GetCollabUsers(Poco::Net::HTTPServerRequest& request, Poco::Net::HTTPServerResponse& response);
    void PutProfile(Poco::Net::HTTPServerRequest& request, Poco::Net::HTTPServerResponse& response);
    void PostCacheState(Poco::Net::HTTPServerRequest& request, Poco::Net::HTTPServerResponse& response);
    void GetDicomPrintConfig(Poco::Net::HTTPServerRequest& request, Poco::Net::HTTPServerResponse& response);
    void GetPluginList(Poco::Net::HTTPServerRequest& request, Poco::Net::HTTPServerResponse& response);
    void GetDownload(Poco::Net::HTTPServerRequest& request, Poco::Net::HTTPServerResponse& response,
                     const std::string& path);
    void PostActivity(Poco::Net::HTTPServerRequest& request, Poco::Net::HTTPServerResponse& response);
    void PrefetchPage(Poco::Net::HTTPServerRequest& request, Poco::Net::HTTPServerResponse& response);
    // The session check of the pages behind a sign-in: false when the reply
    // (the keyword of a missing or expired session) has been sent.
    bool CheckSession(Poco::Net::HTTPServerRequest& request, Poco::Net::HTTPServerResponse& response);
    bool Redirect(Poco::Net::HTTPServerRequest& request, Poco::Net::HTTPServerResponse& response);
    // "/iface/getqvs.jsp": the folder's study's launch text for its UID or
    // accession number, "ERROR: ..." for another study, "#ERROR: ..." when
    // none is named; "/iface/studyopeninfo.jsp": the study as studyopeninfo.
    void Iface(Poco::Net::HTTPServerRequest& request, Poco::Net::HTTPServerResponse& response,
               const std::string& path, const std::string& query);
    // A streamed object by its stream name "<path>_<frame>.<type>": the
    // frame's pixel data for "raw", its "GW10" stream for the compression
    // extension, else the whole file.
    bool StreamObject(const std::string& name, std::string& bytes);
    // Sends a study reply spoiled as the damage switch says; false when the
    // damage does not apply to this part.
    bool SendDamagedStudy(Poco::Net::HTTPServerRequest& request, Poco::Net::HTTPServerResponse& response,
                          const std::string& bytes, int partMode);

    SFixtureOptions m_options;
    std::unique_ptr<Poco::ThreadPool> m_pool;  // before the server, which runs on it
    std::unique_ptr<Poco::Net::HTTPServer> m_server;
    uint16_t m_port = 0;
    std::array<std::atomic<uint64_t>, size_t(EFixtureKind::Count)> m_counts{};
    std::atomic<int> m_failStatus{0};
    std::atomic<uint32_t> m_failCount{0};
    std::mutex m_failLock;
    std::string m_failPath;  // under m_failLock
    std::mutex m_holdLock;
    std::condition_variable m_holdReleased;
    bool m_holding = false;  // under m_holdLock
    std::string m_holdPath;  // under m_holdLock
    uint32_t m_holdPercent = 0;  // under m_holdLock: 0 holds before the reply
    std::string m_releasePath;   // under m_holdLock: its answer ends the hold
    std::atomic<bool> m_noRights{false};
    std::atomic<uint32_t> m_cut{0};
    std::atomic<uint32_t> m_cutCount{0};
    std::atomic<uint32_t> m_overlong{0};
    std::atomic<uint32_t> m_trickleBytes{0}, m_trickleMicros{0};
    std::atomic<uint32_t> m_redirectCount{0};
    std::atomic<bool> m_redirectLoop{false};
    std::atomic<int> m_studyForm{0};
    std::atomic<int> m_damage{0};
    std::atomic<uint32_t> m_damageCount{0};
    std::atomic<bool> m_headersOnly{false};
    std::atomic<uint32_t> m_headerless{0};
    bool m_secure = false;

    mutable std::mutex m_mutex;
    // Each user's collaboration address, as its viewer gave it (under m_mutex).
    std::map<std::string, std::string> m_collabAddresses;
    uint16_t m_relayPort = 0;
    std::condition_variable m_counted;
    std::map<std::string, uint32_t> m_sessions;  // id -> requests made with it
    std::map<std::string, std::shared_ptr<const SFrameSource>> m_frames;
    std::string m_lastPassword;
    std::map<std::string, std::string> m_webSessions;   // user -> their web session
    std::map<std::string, std::string> m_sessionUsers;  // session id -> whose it is
    std::string m_launchUser;
    uint64_t m_sessionSerial = 0;
    std::string m_redirectBase;
    std::string m_lastUpload;
    std::vector<std::string> m_uploads;  // under m_mutex
    std::map<std::string, std::string> m_profiles;  // user -> profile
    std::string m_profileUser;
    std::atomic<uint64_t> m_profileUploads{0};
    std::atomic<uint64_t> m_keptUploads{0};
    std::atomic<uint64_t> m_misfiledUploads{0};
    std::string m_lastCacheState, m_cacheStateHeaders;
    bool m_lastCacheStateUnchanged = false;
    std::string m_dicomPrintConfig;
    std::string m_pluginList;
    std::map<std::string, std::string> m_downloads;
    mutable std::string m_studyUid;
    std::map<std::string, std::shared_ptr<const std::string>> m_encoded;  // studies and wavelet frames
    std::mutex m_encodeMutex;  // one encoder at a time; requests for other things go on
    std::unique_ptr<CFixtureWebSocket> m_webSocket;
    // The further folders' studies: servers that are never started, asked
    // only for their study replies.
    std::vector<std::unique_ptr<CFixtureServer>> m_more;
    std::vector<std::unique_ptr<CFixtureServer>> m_priors;  // served as m_more are
    std::string m_ifaceReply, m_lastIfaceQuery;  // under m_mutex
    std::atomic<uint32_t> m_ifaceReplyCount{0};
    std::string m_lockReply, m_lastLockRequest;  // under m_mutex
    std::string m_lockIdReply, m_lastLockIdHeader;  // under m_mutex
    std::string m_lastViewerVersion;                 // under m_mutex
    std::vector<std::string> m_requestOrder;         // under m_mutex
    std::atomic<uint64_t> m_lockRequests{0};
    std::vector<std::pair<int, std::string>> m_folderCalls;  // under m_mutex
    std::string m_reportRecord, m_reportHolder, m_lastReportQuery, m_lastReportUpload, m_lastReportPath;  // under m_mutex
    int32_t m_reportHolderAge = 0;  // under m_mutex
    std::atomic<uint64_t> m_reportReads{0}, m_reportUploads{0};
    std::atomic<bool> m_refuseReports{false};
    std::string m_activityNotices, m_activityHeaders, m_lastActivity;  // under m_mutex
    bool m_activityOwnSession = true;  // under m_mutex
    std::vector<std::string> m_prefetchStudies;  // under m_mutex
    std::string m_lastPrefetchBody;  // under m_mutex
};
