// EvaluateQVSFile: a launch text into study records, studies and download
// pumps of a document.
#include <cctype>
#include <mutex>

#include "dicom/DcvStudy.h"
#include "dicom/DicomObjectInfo.h"
#include "documents/DicomDoc.h"
#include "documents/DocumentHost.h"
#include "documents/LaunchText.h"
#include "documents/MultiDicomDocManager.h"
#include "settings/CorvaneConnectApp.h"
#include "settings/TextCase.h"

namespace {

// Anything but TRUE, in whatever letter case, counts as false, an empty value included.
bool IsTrue(const std::string& value) { return EqualNoCase(value, "TRUE"); }

// Host names are the same in any case.
std::string ServerReadKey(const SServerIdentity& server) {
    // Only the host is folded. The session and the user are part of the key, so the same archive
    // under a new session gives a different key and leads to a new sign-in.
    std::string host = server.host;
    for (char& c : host) c = char(std::tolower(static_cast<unsigned char>(c)));
    return server.scheme + "://" + host + ":" + std::to_string(server.port) + " " + server.sessionId + " " +
           server.userName;
}

// The study lines of one block: from its first line to its "PackedNo" line.
struct SBlock {
    // The range is half open: the line at end is no longer part of the block.
    int from = 0, end = 0;
    // Where the URL was looked up, for LiteBefore to compare with; kNone when there was no such
    // line.
    int urlLine = CLaunchText::kNone;
    // loadUrl is what gets fetched first. secondUrl is filled only when a separate source URL
    // takes that place.
    std::string studyUrl, loadUrl, secondUrl;
    bool packed = false;
};

SBlock ReadBlock(const CLaunchText& text, int from, bool first) {
    SBlock b;
    b.from = from;
    const int packedNo = text.Find("PackedNo", from);
    b.end = packedNo == CLaunchText::kNone ? static_cast<int>(text.Lines().size()) : packedNo + 1;
    int line = text.Find("StudyURL", from, b.end);
    b.studyUrl = line == CLaunchText::kNone ? std::string() : text.Lines()[line].value;
    // The sources are tried in order: StudyURL, then TransOpenURL for the first block only, then
    // Packed.
    if (b.studyUrl.empty() && first) b.studyUrl = text.Value("TransOpenURL", from, b.end);
    if (b.studyUrl.empty()) {
        line = text.Find("Packed", from, b.end);
        if (line != CLaunchText::kNone && !text.Lines()[line].value.empty()) {
            b.studyUrl = text.Lines()[line].value;
            b.packed = true;
        }
    }
    // When TransOpenURL gave the URL, this is still the result of the StudyURL search, so it can
    // be kNone although studyUrl is set.
    b.urlLine = line;
    // A source URL after the block's "PackedNo" line belongs to the next block.
    const std::string source = text.Value("SourceStudyURL", from, b.end);
    // A source URL is loaded in place of the study URL, which then becomes the second load.
    // Without one, secondUrl stays empty and the block gives a single load.
    if (!source.empty()) {
        b.loadUrl = source;
        b.secondUrl = b.studyUrl;
    } else {
        b.loadUrl = b.studyUrl;
    }
    return b;
}

bool LiteBefore(const CLaunchText& text, const SBlock& b) {
    // The search is not bounded by the block's end. With a URL line the order test rules out a
    // marker in a later block; without one, a marker anywhere after the block's start counts.
    const int lite = text.Find("PREFETCHLITE", b.from);
    return lite != CLaunchText::kNone && (b.urlLine == CLaunchText::kNone || lite < b.urlLine);
}

// Builds a study record from the header keys alone. The report's key serves as primary key and
// study identifier.
DicomObjectInfo ReportOnlyRecord(const CLaunchText& text, const std::string& key, bool dictation) {
    DicomObjectInfo r;
    r.primaryKey = key;
    r.studyInstanceUid = key;
    // An empty value becomes no value, so the record does not claim an empty patient name or date.
    auto opt = [&](const char* name) -> OptText {
        std::string v = text.Value(name);
        if (v.empty()) return std::nullopt;
        return v;
    };
    r.proposedStudyInstanceUid = opt("ProposedStudyIUID");
    r.patientName = opt("PatientsName");
    r.studyDate = opt("StudyDate");
    r.studyTime = opt("StudyTime");
    r.modality = opt("Modality");
    r.changed = IsTrue(text.Value("Changed")) ? 1 : 0;
    // A dictation record stops at the fields above; only the report editor gets the patient, order
    // and staff details.
    if (!dictation) {
        r.patientId = opt("PatientID");
        r.patientBirthDate = opt("BirthDate");
        r.patientSex = opt("PatientsSex");
        r.institutionName = opt("InstitutionName");
        r.accessionNumber = opt("OrderNr");
        r.referringPhysicianName = opt("Referrer");
        r.studyDescription = opt("Reason");
        // Description is used only when Reason gave nothing.
        if (!r.studyDescription) r.studyDescription = opt("Description");
        r.radiologists = text.Value("Radiologists");
        r.transcriptionists = text.Value("Transcriptionists");
    }
    return r;
}

}  // namespace

// Mode 0 opens the text for reading and any other mode prefetches; a PREFETCHLITE marker can turn
// mode 2 into 4 on the way. Checks and assignments alternate, so an early return keeps what was
// stored up to that point. The steps run in order: header keys, a report without a study, then
// either study blocks or single object URLs, and last the state that only an open updates.
int EvaluateQVSFile(CDicomDoc& document, const std::string& rawText, int mode, bool append, SLaunchAppState& app,
                    IDocumentHost& host, IDocumentTransfers& transfers) {
    const bool open = mode == 0;
    host.Log(open ? "EvaluateQVSFile" : "Prefetch: EvaluateQVSFile");
    // Comes before anything is parsed or stored; a code other than 0 is handed to the caller
    // unchanged.
    if (const int disk = transfers.CheckDiskSpace(); disk != 0) return disk;
    const CLaunchText text(rawText);

    // A report-only text ends a collaboration session: ask first (a
    // prefetch opens no report).
    if (open && host.IsCollaborationConnected()) {
        const bool dictation = !text.Value("Dictate").empty() || !text.Value("DictationURL").empty();
        const bool transcription = !text.Value("EditReportURL").empty() || !text.Value("TranscribeURL").empty();
        if (dictation || transcription) {
            const std::string question =
                std::string("Opening a study in ") + (dictation ? "dictate" : "report editor") +
                " mode causes disconnecting from your collaboration session.\nOpen study anyway?";
            if (host.ShowMessage(question, "Collaboration", IDocumentHost::kYesNo, IDocumentHost::kQuestion) !=
                IDocumentHost::IDYES) {
                // The user has just declined, so error display is switched off along with the
                // failing result. Neither the document nor the session has been touched yet.
                app.showOpenErrors = false;
                return kLaunchInvalid;
            }
            host.DropCollaboration();
        }
    }

    if (open) {
        if (!append) {
            document.launchText = text.Text();
        } else {
            // When appending, only the part from "# Modality:" on is added, so the header is not
            // repeated in the stored text. If either marker is not found, nothing is added.
            const size_t multi = text.Text().find("# MultiPart:");
            const size_t modality =
                multi == std::string::npos ? std::string::npos : text.Text().find("# Modality:", multi);
            if (modality != std::string::npos) document.launchText += text.Text().substr(modality);
        }
        // The flag is only ever set here: evaluating a further text outside a passive session does
        // not clear it.
        if (host.IsPassiveSession()) document.passive = true;
    }

    // ---- header keys
    // A collaboration server does not know where this viewer reaches the
    // archive: the connection in use says whether it is local.
    bool local = IsTrue(text.Value("isCollabServer")) ? host.IsServerConnectionLocal() : IsTrue(text.Value("Local"));
    const std::string radiologists = text.Value("Radiologists");
    const std::string transcriptionists = text.Value("Transcriptionists");
    const std::string modality = text.Value("Modality");
    if (open && !modality.empty()) {
        document.modality = modality;
        host.SetCurrentModality(modality);
    }
    // Opening and prefetching write to separate sets, so a prefetch text does not change the
    // session the reader is working with.
    SLaunchSettingsSet& set = open ? app.viewing : app.prefetch;
    const std::string frameRequest = text.Value("FrameRequest");
    // The frame request is required, while the document request below may be empty; both are
    // refused when they hold control characters.
    if (frameRequest.empty() || HasControlCharacters(frameRequest)) return kLaunchInvalid;
    set.frameRequest = frameRequest;
    const std::string documentRequest = text.Value("DocumentRequest");
    if (HasControlCharacters(documentRequest)) return kLaunchInvalid;
    set.documentRequest = documentRequest;
    // These go into request headers: a control character could add a header.
    const std::string sessionId = text.Value("SessionID");
    const std::string userName = text.Value("UserName");
    // The session is required, but an empty user name is accepted.
    if (sessionId.empty() || HasControlCharacters(sessionId) || HasControlCharacters(userName)) return kLaunchInvalid;
    if (set.sessionId != sessionId) set.sessionId = sessionId;
    if (set.userName != userName) set.userName = userName;
    const std::string studyManagerUrl = text.Value("StudyManagerURL");
    if (open) {
        const std::string mainStudy = text.Value("MainStudy");
        // Only empty slots are filled, so a main study that is already set survives this text.
        for (std::string& main : app.mainStudy)
            if (main.empty()) main = mainStudy;
    }
    const std::string compression = text.Value("Compression");
    // Has its own result code, so the caller can tell this case from an otherwise invalid text.
    if (compression.empty()) return kLaunchNoCompression;
    set.compression = compression;
    // The rights, the filter and the stream ports are the reader's: a
    // prefetch text (evaluated on the prefetch worker) leaves them be.
    if (open) {
        // The question mark records that the text has no UserRights line, as opposed to one with
        // an empty value.
        app.userRights = text.Find("UserRights") == CLaunchText::kNone ? "?" : text.Value("UserRights");
        app.userRightsVersion = 0;
        app.accessFilter = text.Value("AccessFilter");
    }
    if (open) {
        const std::string viewSession = text.Value("ViewSessionID");
        // Checked before it is stored in the document and the application state.
        if (HasControlCharacters(viewSession)) return kLaunchInvalid;
        document.viewSessionId = viewSession;
        app.viewSessionId = viewSession;
    }
    const std::string hostUrl = text.Value("Host");
    std::string serverAddress;
    // An empty Host clears only the host name. A Host that cannot be split leaves the stored parts
    // unchanged and serverAddress empty.
    if (hostUrl.empty()) {
        set.host.clear();
    } else if (SUrlParts parts; SplitUrl(hostUrl, parts)) {
        set.hostScheme = parts.scheme;
        set.host = parts.host;
        set.hostPort = parts.port;
        set.hostPath = parts.path;
        serverAddress = hostUrl;
    }
    // The comparison is exact: unlike the TRUE flags, "yes" in lower case does not count.
    set.multiPart = text.Value("MultiPart") == "Yes";
    int64_t port = 0;
    if (open) {
        // A port that cannot be read within 0 to 65535 becomes 0, so the port of an earlier text
        // does not linger.
        app.streamPort =
            ParseBoundedDecimal(text.Value("Jetty port"), 0, 65535, port) ? static_cast<uint16_t>(port) : 0;
        app.streamPortSecure =
            ParseBoundedDecimal(text.Value("Jetty port secure"), 0, 65535, port) ? static_cast<uint16_t>(port) : 0;
    }

    // ---- the first study block
    SBlock block = ReadBlock(text, 0, true);
    // A marker ahead of the first study means that the whole text is for light prefetching. Mode 2
    // goes on as mode 4; with other modes the call ends here before a study is queued.
    if (LiteBefore(text, block)) {
        if (mode == 2) mode = 4;
        else return kLaunchOk;
    }

    bool reportOnlyCreated = false;
    // A report has nothing to prefetch: only an open enters report mode.
    if (open && (block.loadUrl.empty() || block.packed)) {
        // Dictation keys are tried before the report editor's, so a text with both is taken as
        // dictation.
        std::string reportUrl = text.Value("DictationURL");
        if (reportUrl.empty()) reportUrl = text.Value("Dictate");
        const bool dictation = !reportUrl.empty();
        if (!dictation) {
            reportUrl = text.Value("EditReportURL");
            if (reportUrl.empty()) reportUrl = text.Value("TranscribeURL");
        }
        if (!reportUrl.empty()) {
            const std::string key = GetFileParameter(reportUrl);
            SUrlParts url;
            if (key.empty() || HasControlCharacters(key) || !SplitUrl(reportUrl, url)) return kLaunchInvalid;
            bool known;
            {
                // The shared lock must be gone before the exclusive one is taken further down,
                // because the same thread would otherwise wait for itself. The inner scope ends
                // it.
                std::shared_lock lock(document.StudyList().Lock());
                known = document.StudyList().FindByKey(key) != nullptr;
            }
            // If the list already has the key nothing is added, and reportOnlyCreated stays false.
            if (!known) {
                app.transcription = !dictation;
                host.EnterReportMode(!dictation);
                if (!modality.empty()) host.SetCurrentModality(modality);
                SStudyListStudyData record;
                record.key = record.secondKey = key;
                record.orderNumber = text.Value("OrderNr");
                record.scheme = url.scheme;
                record.host = url.host;
                record.port = url.port;
                {
                    // Held only for the insertion, so the list is not locked while the server is
                    // read below.
                    std::unique_lock lock(document.StudyList().Lock());
                    document.StudyList().AddRecord(record, text.Value("MainStudy"));
                }
                SServerIdentity server{url.scheme, url.host, url.port, set.sessionId, set.userName};
                if (!transfers.ReadServerData(server, local)) return kLaunchServerFailed;
                if (open) document.server = server;
                // Remembered because a text with nothing to load still counts as a success when
                // this record was made.
                reportOnlyCreated = document.InsertStudy(ReportOnlyRecord(text, key, dictation)) != nullptr;
            }
        }
    }

    int result = kLaunchOk;
    if (!block.loadUrl.empty()) {
        bool timeLimit = false, cacheFull = false;
        std::vector<std::string> otherNames;
        int index = 0;
        for (bool first = true;; first = false) {
            // Asked for each block, since a prefetch can wait a long time between two studies.
            if (host.IsExiting()) return kLaunchInvalid;
            // The two keys differ only when a source URL takes the place of the study URL.
            const std::string studyKey = GetFileParameter(block.studyUrl);
            const std::string loadKey = GetFileParameter(block.loadUrl);
            if (HasControlCharacters(studyKey) || HasControlCharacters(loadKey)) return kLaunchInvalid;
            const std::string patientName = text.Value("PatientsName", block.from, block.end);
            bool skip = false;
            if (open) {
                std::shared_lock lock(document.StudyList().Lock());
                // An open skips a study that the list already has and collects its patient name,
                // or its key when there is no name, for the warning after the loop.
                if (document.StudyList().FindByKey(loadKey)) {
                    otherNames.push_back(patientName.empty() ? loadKey : patientName);
                    skip = true;
                }
            }
            if (!skip) {
                SUrlParts url;
                if (!SplitUrl(block.loadUrl, url)) return kLaunchInvalid;
                // Without a number the part is 1, and the source's number goes before the block's
                // own. A 0 is accepted, but then the record gets no packed number.
                int64_t part = 1;
                std::string partText = text.Value("SourceStudyPackedNo", block.from, block.end);
                if (partText.empty()) partText = text.Value("PackedNo", block.from, block.end);
                if (!partText.empty() && !ParseBoundedDecimal(partText, 0, 65535, part)) return kLaunchInvalid;
                // The fallback applies only when the block has no such line. A line with an empty
                // value wins, so an empty Modality in a block hides the header's.
                auto blockValue = [&](const char* key, const std::string& fallback) {
                    const int line = text.Find(key, block.from, block.end);
                    return line == CLaunchText::kNone ? fallback : text.Lines()[line].value;
                };
                const std::string studyModality = blockValue("Modality", modality);
                const bool serverLocal = IsTrue(blockValue("ServerLocal", local ? "TRUE" : ""));
                // Here only the presence of the key counts; its value is read where the server is
                // contacted.
                const bool sourceLocal = text.Find("SourceServerLocal", block.from, block.end) != CLaunchText::kNone;
                const bool changed = IsTrue(blockValue("Changed", ""));
                // Stays null for a prefetch, which adds nothing to the study list.
                SStudyListStudyData* record = nullptr;
                if (open) {
                    SServerIdentity server{url.scheme, url.host, url.port, set.sessionId, set.userName};
                    // The first study of a text says where the viewer works:
                    // a launch text for another archive (or another session
                    // of it) signs in there; the studies after it are read
                    // through that session.
                    const std::string serverKey = ServerReadKey(server);
                    const bool another = first && app.serverRead != serverKey;
                    if (!app.serverConnected || another) {
                        // Cleared before the attempt, so after a failed sign-in the next open
                        // tries again, even for the same server.
                        app.serverConnected = false;
                        if (!transfers.ReadServerData(server, sourceLocal ? IsTrue(text.Value("SourceServerLocal", block.from, block.end)) : serverLocal))
                            return kLaunchServerFailed;
                        // The read may wait on a question while the viewer ends.
                        if (document.ClosedWhileOpening()) return kLaunchServerFailed;
                        app.serverConnected = true;
                        app.serverRead = serverKey;
                    }
                    document.server = server;
                    SStudyListStudyData data;
                    data.key = studyKey;
                    data.secondKey = loadKey;
                    data.orderNumber = text.Value("OrderNr", block.from, block.end);
                    data.patientName = patientName;
                    const std::string status = text.Value("PrimaryStatus", block.from, block.end);
                    int32_t relationIndex = 0;
                    if (status == "Current") data.kind = 1;
                    else ParseStudyRelation(status, data.kind, relationIndex);
                    data.scheme = url.scheme;
                    data.host = url.host;
                    data.port = url.port;
                    // Stays locked until the end of this branch, so the packed number is set
                    // before others can read the new record. It is released before the load is
                    // queued.
                    std::unique_lock lock(document.StudyList().Lock());
                    record = document.StudyList().AddRecord(data, text.Value("MainStudy", block.from, block.end));
                    if (part > 0) record->SetPackedNumber(static_cast<int32_t>(part));
                    document.requestedSources.emplace_back();
                    // A block whose load URL differs from its study URL adds two entries, the
                    // others one.
                    if (block.loadUrl != block.studyUrl) document.requestedSources.emplace_back();
                }
                const std::string cacheName = MakeCacheName(url);
                // The key the study pump files the study under in the cache.
                const std::string cacheKey =
                    CCorvaneConnectApp::BuildServerPath({url.scheme, url.host, url.port}, loadKey);
                bool load = true;
                if (!open) {
                    const SCachedStudyState cached = transfers.CachedStudy(cacheKey);
                    // A study already marked in this cycle is not loaded twice. Once time or room
                    // has run out, the remaining blocks are still walked, but they load nothing.
                    if (cached.cycle == app.prefetchCycle || timeLimit || cacheFull) {
                        load = false;
                    } else {
                        // A light prefetch is content with 20 percent. A study cached to 35
                        // percent from the same URL is loaded in mode 2 and left alone in mode 4;
                        // a changed URL means loading in both.
                        load = cached.sharePercent < (mode == 4 ? 20 : 100) || cached.url != block.loadUrl;
                        // Marked even when no load is needed, so a repeat of the study in this
                        // cycle is passed over.
                        transfers.MarkCachedStudy(cacheKey, app.prefetchCycle, index);
                        // The room given to prefetching is tested first; cache room is made only
                        // if that test leaves the load standing.
                        if (load && !transfers.PrefetchRoomLeft()) {
                            host.Log("Prefetch: stopping prefetch, the cache room it was given is used up");
                            cacheFull = true;
                            load = false;
                        }
                        if (load && !transfers.MakeCacheRoom()) {
                            host.Log("Prefetch: stopping prefetch due to cache full");
                            cacheFull = true;
                            load = false;
                        }
                        if (load) host.Log("Prefetch: Starting downloading " + studyKey);
                    }
                }
                if (load) {
                    // Inside this block the name is the request and hides the loop's flag.
                    SStudyPumpRequest first;
                    first.mode = mode;
                    first.documentId = document.Id();
                    first.url = block.loadUrl;
                    first.scheme = url.scheme;
                    first.host = url.host;
                    first.path = url.path;
                    first.port = url.port;
                    first.cacheName = cacheName;
                    first.cacheKey = cacheKey;
                    first.studyKey = loadKey;
                    first.partNumber = static_cast<int>(part);
                    first.record = record;
                    first.passive = document.passive;
                    // The field carries the usage level for an open and the cycle number for a
                    // prefetch.
                    first.usage = open ? app.openUsageLevel : app.prefetchCycle;
                    first.index = index;
                    first.serverAddress = serverAddress;
                    first.compression = compression;
                    first.modality = studyModality;
                    first.radiologists = blockValue("Radiologists", radiologists);
                    first.transcriptionists = blockValue("Transcriptionists", transcriptionists);
                    first.local = serverLocal;
                    first.changed = changed;
                    first.priority = open ? 561 : 391;
                    bool started;
                    if (!block.secondUrl.empty()) {
                        // The copy keeps the cache name, cache key and record of the first
                        // request; only the address, part and keys are replaced. partnerKey ties
                        // it to the study being loaded first.
                        SStudyPumpRequest second = first;
                        SUrlParts secondUrl;
                        // Both requests are handed over in one call below, so a second URL that
                        // cannot be split stops the block before either is queued.
                        if (!SplitUrl(block.secondUrl, secondUrl)) return kLaunchInvalid;
                        second.url = block.secondUrl;
                        second.scheme = secondUrl.scheme;
                        second.host = secondUrl.host;
                        second.path = secondUrl.path;
                        second.port = secondUrl.port;
                        second.partNumber = 1;
                        second.studyKey = studyKey;
                        second.partnerKey = loadKey;
                        second.second = true;
                        started = transfers.QueueStudyLoad(first, &second);
                    } else {
                        started = transfers.QueueStudyLoad(first, nullptr);
                    }
                    // A study with a second request still counts as one.
                    if (started && open) ++app.studyPumpsStarted;
                    if (!open && !timeLimit && !cacheFull) {
                        // Prefetching goes one study at a time: the next block waits until this
                        // load is done. A 1 ends the call, and a 2 keeps the later blocks from
                        // loading and becomes the timeout result.
                        const int wait = transfers.WaitPrefetchIdle();
                        if (wait == 1) return kLaunchInvalid;
                        if (wait == 2) timeLimit = true;
                    }
                }
                // Studies that were skipped as already open take no index.
                ++index;
            }
            (void)first;
            // The next block starts after this one's "PackedNo" line.
            if (block.end >= static_cast<int>(text.Lines().size())) break;
            block = ReadBlock(text, block.end, false);
            // A tail without a study URL, such as closing keys after the last "PackedNo" line,
            // ends the loop.
            if (block.studyUrl.empty()) break;
            // A marker between studies splits the text. With two studies before it and two after,
            // an open takes only the first two, while mode 2 prefetches those in full and the
            // others lightly.
            if (LiteBefore(text, block)) {
                if (mode == 2) mode = 4;
                else if (mode != 4) break;
            }
        }
        if (timeLimit) result = kLaunchPrefetchTimeout;
        else if (cacheFull) result = kLaunchCacheFull;
        else if (open && !otherNames.empty()) {
            // Skipped studies give a warning but no failure; the result stays kLaunchOk.
            std::string warning = otherNames.size() == 1 ? "The following study is opened on another name:"
                                                         : "The following studies are opened on another name:";
            for (const std::string& name : otherNames) warning += "\n" + name;
            app.warnings.push_back(warning);
            host.PostNotification("Warning", warning, document.Id());
        }
    } else if (text.BodyStart() != CLaunchText::kNone) {
        // Without a study URL the body lists single objects, either as "Dicom-URL:" lines under a
        // protocol version or as plain URLs, one to a line.
        if (open && !modality.empty()) {
            document.modality = modality;
            host.SetCurrentModality(modality);
        }
        const auto& lines = text.Lines();
        const int bodyStart = text.BodyStart();
        const std::string_view firstLine = lines[bodyStart].raw;
        std::vector<std::string> urls;
        if (firstLine.substr(0, 17) == "Protocol-Version:") {
            // "Protocol-Version:", white space, major.minor up to 1.1.
            std::string_view v = firstLine.substr(17);
            size_t p = 0;
            while (p < v.size() && (v[p] == ' ' || v[p] == '\t')) ++p;
            const size_t dot = v.find('.', p);
            int64_t major = 0, minor = 0;
            // p > 0 demands a blank after the colon. For "Protocol-Version: 1.1" the rest is "
            // 1.1", so p is 1, dot is 2, and both numbers read as 1.
            const bool read = p > 0 && dot != std::string_view::npos &&
                              ParseBoundedDecimal(v.substr(p, dot - p), 0, 1000, major) &&
                              ParseBoundedDecimal(v.substr(dot + 1), 0, 1000, minor);
            // 0.9 and 1.1 are accepted, 1.2 and 2.0 are refused.
            if (!read || !(major < 1 || (major == 1 && minor <= 1))) return kLaunchInvalid;
            for (size_t i = bodyStart + 1; i < lines.size(); ++i) {
                std::string_view line = lines[i].raw;
                // a to b spans the first word and c to d the second; later words are ignored. In
                // "Dicom-URL: x" the four offsets are 0, 10, 11 and 12.
                size_t a = 0;
                while (a < line.size() && (line[a] == ' ' || line[a] == '\t')) ++a;
                size_t b = a;
                while (b < line.size() && line[b] != ' ' && line[b] != '\t') ++b;
                size_t c = b;
                while (c < line.size() && (line[c] == ' ' || line[c] == '\t')) ++c;
                size_t d = c;
                while (d < line.size() && line[d] != ' ' && line[d] != '\t') ++d;
                if (c == d) continue;
                if (line.substr(a, b - a) == "Dicom-URL:") urls.emplace_back(line.substr(c, d - c));
            }
        } else {
            for (size_t i = bodyStart; i < lines.size(); ++i) {
                // Key lines can stand among the URLs and are not taken for one.
                if (lines[i].keyLine) continue;
                std::string_view line = lines[i].raw;
                // Everything from the first # on is dropped as a comment, so a URL in this form
                // cannot carry a fragment.
                line = line.substr(0, line.find('#'));
                while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
                while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
                if (!line.empty()) urls.emplace_back(line);
            }
        }
        int index = 0;
        for (const std::string& u : urls) {
            // Counting starts at 1 and includes refused URLs, so an index is the URL's place in
            // the text.
            ++index;
            SUrlParts url;
            if (!SplitUrl(u, url)) {
                // A refused URL costs only its own object; the rest of the list goes on.
                host.Log("launch text: object URL refused");
                continue;
            }
            if (open) {
                SServerIdentity server{url.scheme, url.host, url.port, set.sessionId, set.userName};
                // The server is read for each URL, as they may name different hosts. A failure
                // ends the call, with the earlier objects already queued.
                if (!transfers.ReadServerData(server, local)) return kLaunchServerFailed;
                document.server = server;
            }
            SObjectPumpRequest request;
            request.documentId = document.Id();
            request.url = u;
            request.scheme = url.scheme;
            request.host = url.host;
            request.path = url.path;
            request.port = url.port;
            // Made from the server alone, so objects of one server share a name.
            request.name = url.scheme + url.host + std::to_string(url.port);
            request.index = index;
            request.priority = open ? 561 : 391;
            // The queue call has to stand first in the condition: with open in front, a prefetch
            // would queue nothing.
            if (transfers.QueueObjectLoad(request) && open) ++app.studyPumpsStarted;
        }
    } else {
        // With nothing to load, the text is accepted if it made a report record, or if it names a
        // study manager and no report mode is on.
        const bool reportMode = app.dictationOnly || app.transcription;
        result = reportOnlyCreated || (!reportMode && !studyManagerUrl.empty()) ? kLaunchOk : kLaunchInvalid;
    }

    // What follows belongs to the reader's window state, so a prefetch leaves before it.
    if (!open) return result;
    // Each study's launch text says it anew: without the key nothing stays
    // hidden from an earlier study.
    app.attachmentVisibility = text.Value("Attachment Visibility");
    const std::string openInfo = text.Value("OpenInfoURL");
    if (!openInfo.empty()) document.RequestStudyOpenInfo(openInfo);
    // An open also gets here with kLaunchInvalid when its text had nothing to load, so the folder
    // and the listeners are updated in that case too.
    document.UpdatePatientFolder(nullptr);
    document.Manager().NotifyChanged();
    if (result == kLaunchOk) {
        app.thisUrl = text.Value("ThisURL");
        const std::string next = text.Value("NextURL"), prev = text.Value("PrevURL");
        // An appended text replaces the neighbours only when it names new ones. A fresh text
        // overwrites them even with an empty value, so no old link remains.
        if (!append || !next.empty()) app.nextUrl = next;
        if (!append || !prev.empty()) app.prevUrl = prev;
    } else {
        // After a failure only the text's own URL is cleared; the next and previous ones stay.
        app.thisUrl.clear();
    }
    return result;
}
