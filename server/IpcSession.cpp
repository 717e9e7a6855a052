/*
 * Carries out the commands partner programs send over IPC and reports back what became of them. A
 * command arrives as a flat attribute list, is dispatched by name, has its ids or address checked
 * where it carries them, and is then answered at once or handed to the host. Work that finishes
 * later comes back through the Notify and Reply methods, which find the waiting request's
 * transaction by the current view state. One mutex guards ids, state and transactions and is
 * released before the host or the sender is called; the prefetch list has its own.
 */
#include "server/IpcSession.h"

#include "server/ServerConnection.h"

#include <charconv>
#include <chrono>
#include <random>

namespace {

// The first of several equal names wins. The pointer leads into the caller's vector, so it holds
// just as long as that vector is unchanged.
const std::string* Find(const std::vector<SIPCAttributeData>& attributes, const char* name) {
    for (const SIPCAttributeData& a : attributes)
        if (a.name == name) return &a.value;
    return nullptr;
}

// The fallback replaces a missing attribute, not an empty one: an empty "serverport" stays empty
// and so becomes port 0 in OnLogin, not 80.
std::string Value(const std::vector<SIPCAttributeData>& attributes, const char* name, const char* fallback = "") {
    const std::string* v = Find(attributes, name);
    return v ? *v : std::string(fallback);
}

// A number the partner sends: 0 when it is not a number (as a missing one).
int64_t Number(const std::vector<SIPCAttributeData>& attributes, const char* name, const char* fallback = "") {
    int64_t value = 0;
    return ParsePartnerNumber(Value(attributes, name, fallback), value) ? value : 0;
}

std::string Join(const std::vector<std::string>& items) {
    std::string out;
    for (size_t i = 0; i < items.size(); ++i) {
        if (i) out += ';';
        out += items[i];
    }
    return out;
}

// Steady time does not jump when the system clock is set, so prefetch expiries keep their length.
uint64_t SteadyMs() {
    return uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now().time_since_epoch())
                        .count());
}

uint32_t UnpredictableStart() {
    std::random_device device;
    return device();
}

// The numbers are those of the host's document state, not of this session's own m_viewState. For
// an unknown number the null result makes OnGetState leave the attribute out.
const char* ViewStateText(int state) {
    switch (state) {
        case 0: return "closedView";
        case 1: return "processingView";
        case 2:
        case 3: return "loadingView";
        case 4: return "openedView";
        case 5: return "closingView";
        default: return nullptr;
    }
}

// The comparison is case-sensitive: "HTTP" is refused.
bool IsArchiveScheme(const std::string& scheme) { return scheme == "http" || scheme == "https"; }

// An "open" or "append" asks for studies on the archive the session is signed in to.
SStudyRequest RequestOf(const SIpcServer& server, const std::vector<SIPCAttributeData>& a) {
    SStudyRequest request;
    // The address comes from the signed-in server and not from the attributes, so a request cannot
    // name another archive.
    request.scheme = server.scheme;
    request.host = server.host;
    request.port = server.port;
    request.studyUids = Value(a, "studyuids");
    request.accessionNumbers = Value(a, "accessionnbs");
    request.patientId = Value(a, "patientid");
    request.studyContextId = Value(a, "studycontextId");
    request.showStudyInfo = Value(a, "showstudyinfo") == "1";
    return request;
}

}  // namespace

// The whole text must be a decimal number: "-5" passes, while "+5", " 5" and "12x" fail, as does a
// number too large for 64 bits. On failure value may still have changed ("12x" leaves 12 in it),
// so callers must go by the result.
bool ParsePartnerNumber(const std::string& text, int64_t& value) {
    if (text.empty()) return false;
    const char* first = text.data();
    const char* last = first + text.size();
    const auto [end, error] = std::from_chars(first, last, value, 10);
    return error == std::errc() && end == last;
}

// Empty items are kept, because OnPrefetch pairs two lists by position: "a;;b" gives "a", "" and
// "b", and "a;" gives "a" and "". An empty text gives no items, and whatever lies beyond the bound
// is dropped without notice.
std::vector<std::string> SplitPartnerList(const std::string& text, size_t bound) {
    std::vector<std::string> items;
    if (text.empty()) return items;
    size_t start = 0;
    while (items.size() < bound) {
        const size_t end = text.find(';', start);
        items.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return items;
}

// Empty functions are replaced by the real random source and clock, so m_random and m_clock can be
// called without a check.
CIpcSession::CIpcSession(IIPCParser& sender, IIpcSessionHost& host, std::function<uint32_t()> random,
                         std::function<uint64_t()> clock)
    : m_sender(sender),
      m_host(host),
      m_random(random ? std::move(random) : std::function<uint32_t()>(UnpredictableStart)),
      m_clock(clock ? std::move(clock) : std::function<uint64_t()>(SteadyMs)) {}

// Gives the next odd id above the current one: 7 becomes 9, and 8, a 7 that was ended by adding
// one, becomes 9 too. A negative id means there is none yet; the mask then picks an even random
// start of at most 24 bits, which the last line turns odd. The caller holds m_mutex.
int CIpcSession::NextOddId(int current) {
    if (current < 0) current = int(m_random() & 0xFFFFFE);
    return (current + 1) | 1;
}

void CIpcSession::Reply(int partner, const std::string& transaction, const std::string& name, Attributes attributes) {
    m_sender.Send(partner, transaction, name, attributes);
}

// The name is that of the reply and can differ from the command: a refused "closestudy" is
// answered as "close" and a refused "modify" as "append".
void CIpcSession::Refuse(int partner, const std::string& transaction, const std::string& name,
                         const std::string& message) {
    (void)partner;  // refusals go to every partner, as all replies but "savedstudy"
    Reply(IIPCParser::kAllPartners, transaction, name, {{"success", "0"}, {"message", message}});
}

// Copies the attributes in the parser's order, so the handlers work on plain data and Find meets
// duplicates in the order they were sent.
void CIpcSession::OnCommand(int partner, const std::string& transaction, const std::string& command,
                            const IIPCParserElementAttrData& attributes) {
    std::vector<SIPCAttributeData> list;
    list.reserve(attributes.GetCount());
    for (size_t i = 0; i < attributes.GetCount(); ++i) {
        SIPCAttributeData attribute;
        attributes.GetName(i, attribute.name);
        attributes.GetValueAt(i, attribute.value);
        list.push_back(std::move(attribute));
    }
    HandleIpcSessionCommand(partner, transaction, command, list);
}

void CIpcSession::HandleIpcSessionCommand(int partner, const std::string& transaction, const std::string& command,
                                          const std::vector<SIPCAttributeData>& attributes) {
    if (command == "login") OnLogin(partner, transaction, attributes);
    else if (command == "logoff") OnLogoff(partner, transaction, attributes);
    else if (command == "open") OnOpen(partner, transaction, attributes);
    else if (command == "close") OnClose(partner, transaction, attributes);
    else if (command == "append" || command == "modify") OnAppend(partner, transaction, attributes);
    else if (command == "prefetch") OnPrefetch(partner, transaction, attributes);
    else if (command == "closestudy") OnCloseStudy(partner, transaction, attributes);
    else if (command == "getcacheinfo") OnGetCacheInfo(partner, transaction, attributes);
    else if (command == "getstate") OnGetState(partner, transaction);
    // "closesavedstudy" is known and answered by nothing; other names are ignored.
}

void CIpcSession::OnLogin(int, const std::string& transaction, const Attributes& a) {
    SPartnerLogin login;
    login.scheme = Value(a, "serverhttp", "http");
    login.host = Value(a, "servername");
    const int64_t port = Number(a, "serverport", "80");
    // The range is checked before the value is narrowed; 65616 would otherwise wrap round to port
    // 80.
    login.port = port > 0 && port <= 65535 ? uint16_t(port) : 0;
    login.userName = Value(a, "username");
    login.sessionId = Value(a, "sessionid");
    login.password = Value(a, "password");
    // The archive's address comes from outside: a scheme the engine does not
    // speak, no host or no usable port is refused before anything is asked.
    const char* wrong = !IsArchiveScheme(login.scheme) ? "Only http and https archives are supported!"
                        : login.host.empty()           ? "No server name!"
                        : login.port == 0              ? "Invalid server port!"
                                                       : nullptr;
    if (wrong) {
        Reply(IIPCParser::kAllPartners, transaction, "login", {{"logged", "0"}, {"success", "0"}, {"message", wrong}});
        return;
    }
    const std::string version = Value(a, "serverversion");
    int32_t versionNumber = 0;
    {
        std::lock_guard lock(m_mutex);
        // Stored because the answer comes later, from NotifyLoginState, which is not given a
        // transaction. A refused address has returned before this and leaves the stored one alone.
        m_transaction = transaction;
        // "showerrors" is taken and ignored: nothing here shows a partner's sign-in errors.
        const std::vector<std::string> parts = SplitPartnerList([&] {
            std::string v = version;
            for (char& c : v)
                if (c == '.') c = ';';
            return v;
        }(), 5);
        int64_t n[4];
        if (parts.size() == 4 && ParsePartnerNumber(parts[0], n[0]) && ParsePartnerNumber(parts[1], n[1]) &&
            ParsePartnerNumber(parts[2], n[2]) && ParsePartnerNumber(parts[3], n[3])) {
            const int64_t v = n[0] * 1000000 + n[1] * 100000 + n[2] * 1000 + n[3];
            if (v >= 0 && v <= INT32_MAX) m_serverVersion = versionNumber = int32_t(v);
        }
    }
    if (versionNumber > 0) m_host.SetServerVersion(versionNumber);
    const SIpcServer current = m_host.CurrentServer();
    // A repeated login for the same server, session and user starts no new sign-in but still gets
    // a new id: after 7 the partner is told 9, and commands carrying 7 no longer match.
    if (!current.host.empty() && current.scheme == login.scheme && current.host == login.host &&
        current.port == login.port && current.sessionId == login.sessionId && current.userName == login.userName) {
        NotifyLoginState(true, 0);  // already signed in as asked
        return;
    }
    m_host.StartPartnerLogin(login);
}

// Answers the login whose transaction OnLogin stored. The id moves on for a failed sign-in as
// well, so each such reply carries a new one. The error attribute is left out when the code is 0.
void CIpcSession::NotifyLoginState(bool logged, int errorCode) {
    std::string transaction;
    int id;
    {
        std::lock_guard lock(m_mutex);
        id = NextOddId(LoginId());
        SetLoginId(id);
        transaction = m_transaction;
    }
    Attributes attributes = {{"loginsessionid", std::to_string(id)}, {"logged", logged ? "1" : "0"}};
    if (!logged && errorCode != 0) attributes.push_back({"error", std::to_string(errorCode)});
    Reply(IIPCParser::kAllPartners, transaction, "login", std::move(attributes));
}

void CIpcSession::OnLogoff(int partner, const std::string& transaction, const Attributes& a) {
    const std::string given = Value(a, "loginsessionid");
    int64_t id = 0;
    // Number would turn garbage into 0; parsing here keeps such text from matching an id of 0. The
    // refusal echoes the text exactly as it was given.
    const bool number = ParsePartnerNumber(given, id);
    if (number && id == LoginSessionId()) {
        m_host.StartPartnerLogoff(transaction, int(id));
        return;
    }
    (void)partner;
    Reply(IIPCParser::kAllPartners, transaction, "logoff",
          {{"loginsessionid", given}, {"success", "0"}, {"message", "Session ID no longer available."}});
}

// Passing -1 or -2 asks for the current id instead of a given one. The reply names the id as it
// was before the logoff: with 7 the partner reads 7, the stored id becomes 8 and the next login
// gives 9. A stored -2 (session lost) becomes -1 (none), and -1 stays.
void CIpcSession::ReplyIpcLogoff(const std::string& transaction, int loginSessionId, bool success) {
    int id;
    {
        std::lock_guard lock(m_mutex);
        id = loginSessionId == -1 || loginSessionId == -2 ? LoginId() : loginSessionId;
        if (success && LoginId() != -1) SetLoginId(LoginId() + 1);
    }
    Reply(IIPCParser::kAllPartners, transaction.empty() ? kOwnTransaction : transaction, "logoff",
          {{"loginsessionid", std::to_string(id)}, {"success", success ? "1" : "0"}});
}

void CIpcSession::OnOpen(int partner, const std::string& transaction, const Attributes& a) {
    // Number reads a missing attribute as 0, so its presence is tested separately; the same pair
    // of tests guards the other commands that carry ids.
    if (Number(a, "loginsessionid") != LoginSessionId() || !Find(a, "loginsessionid")) {
        Refuse(partner, transaction, "open", "Invalid login session id!");
        return;
    }
    m_host.SetShowStudyInfo(Value(a, "studyinfo") == "1");
    SStudyRequest request = RequestOf(m_host.CurrentServer(), a);
    const std::string* saved = Find(a, "savedstudyuid");
    if (Find(a, "saveoldstudy") && Number(a, "saveoldstudy") != 0) {
        {
            std::lock_guard lock(m_mutex);
            // While the bookmark is being saved the session is not idle, so an "append" or
            // "closestudy" that comes in meanwhile is refused.
            m_viewState = kSaving;
            m_transaction = transaction;
        }
        std::string bookmark;
        const bool ok = m_host.SaveSessionBookmark(bookmark);
        // The state goes back to idle whether or not the save worked. A failed save is reported
        // but does not stop the open that follows.
        SetViewState(kIdle);
        if (ok)
            Reply(partner, transaction, "savedstudy", {{"success", "1"}, {"savedstudyuid", bookmark}});
        else
            Reply(partner, transaction, "savedstudy", {{"success", "0"}, {"message", "Saving current study error!"}});
        // With nothing named to open, the command was just a save, and the viewer goes to standby.
        // A patient id alone does not count as something to open.
        if (!saved && request.studyUids.empty() && request.accessionNumbers.empty() &&
            request.studyContextId.empty()) {
            m_host.SetStandby();
            return;
        }
    }
    if (saved) {
        {
            std::lock_guard lock(m_mutex);
            // This state outlasts the call: the opening notices find the transaction through it,
            // and ReplyIpcOpen sets it back to idle.
            m_viewState = kOpening;
            m_transaction = transaction;
        }
        m_host.OpenSessionBookmark(*saved);
        return;
    }
    {
        std::lock_guard lock(m_mutex);
        m_transaction = transaction;
        // Closes the gate in ForwardStudyOpenInfo, so no study information is forwarded until a
        // new transaction is kept.
        m_kept.clear();
    }
    // A refused open (no server connected) is not answered.
    m_host.OpenStudy(request);
}

void CIpcSession::OnClose(int partner, const std::string& transaction, const Attributes& a) {
    if (!Find(a, "viewsessionid") || Number(a, "viewsessionid") != ViewSessionId()) {
        Refuse(partner, transaction, "close", "Invalid view session id!");
        return;
    }
    {
        std::lock_guard lock(m_mutex);
        // Set before the host is called, because the closing notices look for this state to answer
        // under the partner's transaction. ReplyIpcClosed or ReplyIpcCloseFailed ends it.
        m_viewState = kClosing;
        m_transaction = transaction;
    }
    m_host.CloseCurrentDocument();
}

void CIpcSession::OnAppend(int partner, const std::string& transaction, const Attributes& a) {
    // A pending open, save or close owns m_transaction, and a second request would overwrite it.
    if (ViewState() != kIdle) {
        Refuse(partner, transaction, "append", "Another request is in process!");
        return;
    }
    if (!Find(a, "loginsessionid") || !Find(a, "viewsessionid") || Number(a, "loginsessionid") != LoginSessionId() ||
        Number(a, "viewsessionid") != ViewSessionId()) {
        Refuse(partner, transaction, "append", "Invalid login or view session id!");
        return;
    }
    m_host.SetShowStudyInfo(Value(a, "studyinfo") == "1");
    SStudyRequest request = RequestOf(m_host.CurrentServer(), a);
    ClearKeptIpcTransactionId();
    if (!m_host.AppendStudy(request)) {
        Refuse(partner, transaction, "append", "Viewer is busy!");
        return;
    }
    // Stored after the host has accepted the append, so a refused one leaves the earlier
    // transaction in place.
    std::lock_guard lock(m_mutex);
    m_transaction = transaction;
}

void CIpcSession::OnPrefetch(int partner, const std::string& transaction, const Attributes& a) {
    if (!Find(a, "loginsessionid") || Number(a, "loginsessionid") != LoginSessionId()) {
        // The error reply of "prefetch" is named "close", as partners expect it.
        Refuse(partner, transaction, "close", "Invalid login session!");
        return;
    }
    int64_t expire = Number(a, "expire");
    // Seconds; 0, missing, negative or absurd values keep the default hour
    // (an absurd one would overflow the expiry time).
    if (expire <= 0 || expire > int64_t(10) * 365 * 24 * 3600) expire = kDefaultExpireSeconds;
    // The clock counts milliseconds and the partner sends seconds: 600 received at clock 5000
    // expires at 605000.
    const uint64_t expiry = m_clock() + uint64_t(expire) * 1000;
    const std::vector<std::string> uids = SplitPartnerList(Value(a, "studyuids"), kMaxListItems);
    const std::vector<std::string> accessions = SplitPartnerList(Value(a, "accessionnbs"), kMaxListItems);
    const std::vector<std::string> patients = SplitPartnerList(Value(a, "patientids"), kMaxListItems);
    {
        std::lock_guard lock(m_prefetchMutex);
        // Each accepted prefetch replaces the whole list; entries of an earlier one are not merged
        // in.
        m_prefetch.clear();
        for (const std::string& uid : uids)
            if (!uid.empty()) m_prefetch.push_back({"", "", uid, expiry});
        // Accession numbers and patient ids are paired by position, and the shorter list is filled
        // up with empty texts: "A1;A2" with "P1" gives (A1, P1) and (A2, empty). The first
        // position where both are empty ends the list, so "A1;;A3" without patients keeps A1
        // alone. Empty study uids above are merely skipped.
        for (size_t i = 0; i < std::max(accessions.size(), patients.size()); ++i) {
            const std::string accession = i < accessions.size() ? accessions[i] : std::string();
            const std::string patient = i < patients.size() ? patients[i] : std::string();
            if (accession.empty() && patient.empty()) break;
            m_prefetch.push_back({accession, patient, "", expiry});
        }
    }
    Reply(IIPCParser::kAllPartners, transaction, "prefetch", {{"success", "1"}});
}

void CIpcSession::OnCloseStudy(int partner, const std::string& transaction, const Attributes& a) {
    if (ViewState() != kIdle) {
        Refuse(partner, transaction, "close", "Viewer is closing the view!");
        return;
    }
    if (!Find(a, "loginsessionid") || !Find(a, "viewsessionid") || Number(a, "loginsessionid") != LoginSessionId() ||
        Number(a, "viewsessionid") != ViewSessionId()) {
        Refuse(partner, transaction, "close", "Invalid login or view session id!");
        return;
    }
    // No archive address is filled in, unlike for an open or append. Nothing is answered here once
    // the request has been passed on.
    SStudyRequest request;
    request.studyUids = Value(a, "studyuids");
    request.accessionNumbers = Value(a, "accessionnbs");
    request.patientId = Value(a, "patientid");
    m_host.CloseStudy(request);
}

void CIpcSession::OnGetCacheInfo(int partner, const std::string& transaction, const Attributes& a) {
    const std::string scheme = Value(a, "serverhttp");
    if (!scheme.empty() && !IsArchiveScheme(scheme)) {
        Refuse(partner, transaction, "getcacheinfo", "Only http and https archives are supported!");
        return;
    }
    const std::string host = Value(a, "servername");
    const std::string portText = Value(a, "serverport");
    int64_t port = 80;
    // A missing port means 80, while an unreadable or out-of-range one becomes 0 and is passed on,
    // not refused as in OnLogin.
    if (!portText.empty() && (!ParsePartnerNumber(portText, port) || port < 0 || port > 65535)) port = 0;
    std::string document;
    if (!m_host.WriteCacheInfo(scheme, host.empty() ? nullptr : &host, uint32_t(port),
                               Value(a, "studyuidsfilter"), document)) {
        Refuse(partner, transaction, "getcacheinfo", "Unknown Error!");
        return;
    }
    // The document travels as the element's text, which Reply cannot carry since it takes
    // attributes alone.
    SIPCTagDataSubItem element("getcacheinfo");
    element.AddAttribute("success", "1");
    element.AddText(std::move(document));
    m_sender.Broadcast(IIPCParser::kAllPartners, transaction, element);
}

// Without an open document the two lists are sent empty, not left out. The percentage goes along
// for states 1 to 3, the processing and loading ones.
void CIpcSession::OnGetState(int, const std::string& transaction) {
    const SIpcDocumentState doc = m_host.DocumentState();
    Attributes attributes = {{"loginsessionid", std::to_string(LoginSessionId())},
                             {"viewsessionid", std::to_string(ViewSessionId())},
                             {"studyuids", doc.open ? Join(doc.studyUids) : std::string()},
                             {"accessionnbs", doc.open ? Join(doc.accessionNumbers) : std::string()}};
    if (doc.viewState >= 1 && doc.viewState <= 3)
        attributes.push_back({"viewstatepercent", std::to_string(doc.percent)});
    if (const char* text = ViewStateText(doc.viewState)) attributes.push_back({"viewstate", text});
    if (doc.modalDialog) attributes.push_back({"modaldialog", "1"});
    Reply(IIPCParser::kAllPartners, transaction, "state", std::move(attributes));
}

// Picks the transaction for a notice or reply: the stored one if the current state is among those
// listed, otherwise the one given. Example: with kOpening and "t7" stored, progress notices go out
// under "t7", and ReplyIpcOpen takes it with finish set; a later notice finds the session idle and
// uses its own argument.
std::string CIpcSession::TakeTransaction(std::initializer_list<int> states, const std::string& given, bool finish,
                                         int* stateSeen) {
    std::lock_guard lock(m_mutex);
    // Read before finish can reset it, so ReplyIpcOpen can still tell an append from an open.
    if (stateSeen) *stateSeen = m_viewState;
    for (int s : states) {
        if (m_viewState != s) continue;
        std::string stored = m_transaction;
        if (finish) {
            // Transaction and state are cleared under the same lock, so two finishing replies
            // cannot both take one request.
            m_transaction.clear();
            m_viewState = kIdle;
        }
        return stored;
    }
    return given;
}

void CIpcSession::NotifyIpcViewOpening(const std::string& transaction) {
    int state;
    const std::string id = TakeTransaction({kOpening, kAppending}, transaction, false, &state);
    int view;
    {
        std::lock_guard lock(m_mutex);
        // The random start is even, and the next line makes it odd. From then on a closed view 11
        // has become 12 and the next opening gives 13, while an opening without a close goes from
        // 11 to 13. With m_keepView set the id stays as it is.
        if (m_viewId == -1) m_viewId = int(m_random() & 0xFFFFFE);
        if (!m_keepView) m_viewId = (m_viewId + 1) | 1;
        view = m_viewId;
    }
    Reply(IIPCParser::kAllPartners, id, state == kAppending ? "appending" : "opening",
          {{"viewsessionid", std::to_string(view)}});
}

void CIpcSession::NotifyIpcOpenProgress(const std::string& transaction, int percent) {
    // Leaves the stored transaction in place, since more progress and the final reply still need
    // it.
    const std::string id = TakeTransaction({kOpening, kAppending}, transaction, false);
    // The attribute name is written with its leading blank, as partners read it.
    Reply(IIPCParser::kAllPartners, id, "openingprogression",
          {{"viewsessionid", std::to_string(ViewSessionId())}, {" progression", std::to_string(percent)}});
}

void CIpcSession::ReplyIpcOpen(const std::string& transaction, bool success, const std::string& message) {
    int state;
    const std::string id = TakeTransaction({kOpening, kAppending}, transaction, true, &state);
    const bool append = state == kAppending;
    Attributes attributes = {{"viewsessionid", std::to_string(ViewSessionId())}, {"success", success ? "1" : "0"}};
    if (success) {
        // The lists come from the document as it stands now, not from what the partner asked for.
        // On success the message argument is not sent.
        const SIpcDocumentState doc = m_host.DocumentState();
        attributes.push_back({append ? "appendedstudyuids" : "openedstudyuids", Join(doc.studyUids)});
        attributes.push_back({append ? "appendedaccessionnbs" : "openedaccessionnbs", Join(doc.accessionNumbers)});
    } else if (!message.empty()) {
        attributes.push_back({"message", message});
    }
    Reply(IIPCParser::kAllPartners, id, append ? "append" : "open", std::move(attributes));
}

void CIpcSession::NotifyIpcViewClosing(const std::string& transaction) {
    // Not finished here: the "close" reply that follows must still find the partner's transaction.
    const std::string id = TakeTransaction({kClosing}, transaction, false);
    Reply(IIPCParser::kAllPartners, id, "closing", {{"viewsessionid", std::to_string(ViewSessionId())}});
}

void CIpcSession::NotifyIpcViewClosed(const std::string& transaction) {
    const std::string id = TakeTransaction({kClosing}, transaction, false);
    Reply(IIPCParser::kAllPartners, id, "viewclosed", {{"viewsessionid", std::to_string(ViewSessionId())}});
}

void CIpcSession::ReplyIpcCloseFailed(const std::string& transaction) {
    // Ends the request but keeps the view id, so the partner can send "close" again with the same
    // one.
    const std::string id = TakeTransaction({kClosing}, transaction, true);
    Reply(IIPCParser::kAllPartners, id, "close",
          {{"viewsessionid", std::to_string(ViewSessionId())}, {"success", "0"}});
}

void CIpcSession::ReplyIpcClosed(const std::string& transaction) {
    const std::string id = TakeTransaction({kClosing}, transaction, true);
    bool lost = false;
    int view;
    {
        std::lock_guard lock(m_mutex);
        // The reply names the view that was closed, so the id is read before it moves on. Going
        // from 11 to 12 makes later commands with 11 fail the id check.
        view = m_viewId;
        if (m_viewId != -1 && !m_keepView) ++m_viewId;
        // A session marked lost while its view was open is wound up here, once the view is gone.
        // Both ids return to -1, so the next ones start from new random numbers.
        if (LoginId() == -2) {
            SetLoginId(-1);
            m_viewId = -1;
            lost = true;
        }
    }
    Reply(IIPCParser::kAllPartners, id, "close", {{"viewsessionid", std::to_string(view)}});
    // Comes after the reply and outside the lock, since the host may call back into this session.
    if (lost) m_host.DisconnectServer();
}

void CIpcSession::NotifyModalDialog(bool opened, int dialogId) {
    Reply(IIPCParser::kAllPartners, kOwnTransaction, "modaldialog",
          {{"state", opened ? "opened" : "closed"}, {"dialogid", std::to_string(dialogId)}});
}

// Turns the document's own close notices into partner messages, expected in the order "closing",
// "viewclosed", "close"; other names are ignored. The transaction passed on is a fallback, as a
// partner's pending close supplies its own through TakeTransaction.
void CIpcSession::OnDocumentNotice(const std::string& name, const std::string& success) {
    if (name == "closing") {
        {
            std::lock_guard lock(m_mutex);
            // Each new closing allows one "close" answer again.
            m_closeAnswered = false;
        }
        NotifyIpcViewClosing(kOwnTransaction);
        return;
    }
    if (name == "viewclosed") {
        NotifyIpcViewClosed(kOwnTransaction);
        return;
    }
    if (name != "close") return;
    {
        // A repeated "close" would answer twice and advance the view id twice.
        std::lock_guard lock(m_mutex);
        if (m_closeAnswered) return;
        m_closeAnswered = true;
    }
    // Any text but "0", an empty one included, counts as a successful close.
    if (success == "0")
        ReplyIpcCloseFailed(kOwnTransaction);
    else
        ReplyIpcClosed(kOwnTransaction);
}

// Sends the element once per kept transaction: m_kept serves as a gate here, and the message goes
// out under the transaction passed in. Without a partner the gate stays open, so a later call can
// still send.
void CIpcSession::ForwardStudyOpenInfo(const SIPCTagDataSubItem& element, const std::string& transaction) {
    {
        std::lock_guard lock(m_mutex);
        if (m_kept.empty()) return;
    }
    if (!m_sender.HasPartner()) return;
    m_sender.Broadcast(IIPCParser::kAllPartners, transaction, element);
    ClearKeptIpcTransactionId();
}

// Leaves m_transaction alone, because the login stored there has yet to be answered by
// NotifyLoginState.
void CIpcSession::ResetForSignIn() {
    std::lock_guard lock(m_mutex);
    SetLoginId(-1);
    m_viewId = -1;
    m_viewState = kIdle;
}

void CIpcSession::MarkSessionLost() {
    std::lock_guard lock(m_mutex);
    // The value -2 matches no id handed out here and tells ReplyIpcClosed to disconnect once the
    // view has closed.
    SetLoginId(-2);
}

int CIpcSession::LoginSessionId() const {
    std::lock_guard lock(m_mutex);
    return LoginId();
}

// Takes no lock, as its callers already hold m_mutex; outside callers use LoginSessionId. With a
// connection set the id lives there and m_loginId is not used, so read and write must both go
// through this pair.
int CIpcSession::LoginId() const { return m_connection ? m_connection->LoginSessionId() : m_loginId; }

void CIpcSession::SetLoginId(int id) {
    if (m_connection)
        m_connection->SetLoginSessionId(id);
    else
        m_loginId = id;
}
int CIpcSession::ViewSessionId() const {
    std::lock_guard lock(m_mutex);
    return m_viewId;
}
int CIpcSession::ViewState() const {
    std::lock_guard lock(m_mutex);
    return m_viewState;
}
void CIpcSession::SetViewState(int state) {
    std::lock_guard lock(m_mutex);
    m_viewState = state;
}
std::string CIpcSession::StoredTransaction() const {
    std::lock_guard lock(m_mutex);
    return m_transaction;
}
// Opens the gate for ForwardStudyOpenInfo; an empty transaction leaves it shut.
void CIpcSession::KeepIpcTransactionId(const std::string& transaction) {
    std::lock_guard lock(m_mutex);
    m_kept = transaction;
}
void CIpcSession::ClearKeptIpcTransactionId() {
    std::lock_guard lock(m_mutex);
    m_kept.clear();
}
std::string CIpcSession::KeptTransaction() const {
    std::lock_guard lock(m_mutex);
    return m_kept;
}
// While set, neither an opening nor a close moves the view id, so a partner can go on using the
// one it has.
void CIpcSession::SetKeepViewSession(bool keep) {
    std::lock_guard lock(m_mutex);
    m_keepView = keep;
}
int CIpcSession::ServerVersion() const {
    std::lock_guard lock(m_mutex);
    return m_serverVersion;
}

// Despite the name the live entries stay in the list: expired ones are erased and a copy of the
// rest is returned. An entry whose expiry equals the current time counts as expired.
std::vector<CIpcSession::SPrefetchEntry> CIpcSession::TakeLivePrefetchEntries() {
    const uint64_t now = m_clock();
    std::lock_guard lock(m_prefetchMutex);
    std::erase_if(m_prefetch, [now](const SPrefetchEntry& e) { return e.expiry <= now; });
    return m_prefetch;
}

// Applies the same time limit but leaves expired entries stored, as it may not change the list.
std::vector<CIpcSession::SPrefetchEntry> CIpcSession::PrefetchEntries() const {
    const uint64_t now = m_clock();
    std::lock_guard lock(m_prefetchMutex);
    std::vector<SPrefetchEntry> live;
    for (const SPrefetchEntry& e : m_prefetch)
        if (e.expiry > now) live.push_back(e);
    return live;
}
