#pragma once
// The study outlet (id 2): the studies the viewer holding control opens and
// closes open and close on every member. An open travels as a descriptor,
// lines of the launch-file form ("# key: value\r\n") taken from the
// document's launch text; a member writes it back into a launch file of its
// own and opens that, always with its own session at the archive it is
// signed in to.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "stream/CollabOutlet.h"

class CCollabSession;
class CDicomDoc;
class CGridCollection;

// The archive a viewer is signed in to.
struct SStudyArchive {
    std::string scheme, host;
    uint16_t port = 0;
};

// What the study outlet needs of the program (implemented in app/program).
class IStudyOutletHost {
public:
    virtual ~IStudyOutletHost() = default;
    // The current document's launch text; false without a document.
    virtual bool CurrentLaunchText(std::string& text) = 0;
    // The session and user this viewer reads the archive with.
    virtual std::string SessionId() = 0;
    virtual std::string UserName() = 0;
    virtual SStudyArchive Archive() = 0;
    virtual std::string TempFolder() = 0;
    // Opens a launch file as the viewer's document; false when it did not open.
    virtual bool OpenLaunchFile(const std::string& path) = 0;
    // Closes the current document without asking; false when it stayed.
    virtual bool CloseDocument() = 0;
    // A document is open (loading or loaded).
    virtual bool DocumentShown() = 0;
    // The document came from a peer's open, or went by a peer's close.
    virtual void MarkOpenedFromPeer(bool fromPeer) = 0;
    virtual bool OpenedFromPeer() = 0;
    virtual void MarkClosedByPeer() {}
    // The current document (loading or loaded) and the grid it hangs in;
    // null without.
    virtual CDicomDoc* CurrentDocument() { return nullptr; }
    virtual CGridCollection* Grid() { return nullptr; }
    // The document's studies or series were arranged anew by a peer's
    // order: the thumbnails and the cells show them as they stand now.
    virtual void StudyOrderApplied() {}
    // A layout text hung with the current document as the reader's choice
    // of a layout hangs it; false when it could not be.
    virtual bool ApplyLayout(const std::string& text) { (void)text; return false; }
    virtual void Log(const std::string& line) { (void)line; }
};

// A new file of this user alone (mkstemp over `pathTemplate`, which then
// names it; 0600) holding `bytes`; false, and nothing left, when it could
// not be written.
bool WriteNewPrivateFile(std::string& pathTemplate, std::string_view bytes);

// The live descriptor of a launch text: the header keys, then one block per
// study. `collabServerHost` marks the studies that lie on the relay's host.
// No session travels: every member reads with its own.
std::string WriteOpenDescriptor(const std::string& launchText, bool capturing, const std::string& collabServerHost);

// A received descriptor turned into a launch text of this viewer's own. In
// collab-server mode the study addresses are moved to `collabServerHost`.
// Every address it names must then be on `archive` (scheme, host, port):
// false with `refusal` saying which one is not, and nothing is to be opened.
struct SOpenDescriptorRead {
    std::string launchText;
    // The descriptor was a bookmark's (studies by UID, not by address).
    bool bookmarkForm = false;
};
bool ReadOpenDescriptor(std::string_view descriptor, const std::string& collabServerHost, const SStudyArchive& archive,
                        const std::string& sessionId, const std::string& userName, SOpenDescriptorRead& out,
                        std::string& refusal);

class CStudyOutlet final : public CCollabOutlet {
public:
    CStudyOutlet(CCollabConnection& connection, CCollabSession& session)
        : CCollabOutlet(connection), m_session(session) {}
    uint8_t GetOutletId() const override { return 2; }
    void OnReceive(const uint8_t* body, uint32_t length, int sender) override;

    void SetHost(IStudyOutletHost* host) { m_host = host; }

    // The current document to the members; `markOwn`: its open is this viewer's.
    void SendOpen(bool markOwn);
    void SendClose();
    // Goes out whether or not this viewer holds control (it leaves).
    void SendCloseSecurity();
    // A document is shown (what an initial state opens).
    bool DocumentShown() { return m_host && m_host->DocumentShown(); }
    // The document a peer's open brought has finished loading: what came
    // after the open runs now.
    void DocumentFinished();
    // A peer's open or close is being applied (the viewer's own control
    // check lets it through).
    bool Applying() const { return opening != 0 || closing != 0 || applyingPeerState != 0; }

    // The study's arrangement to the members: its order ("thumbnails"),
    // its images' calibrations ("dcvimagedetails"), its grid layout
    // ("gridlayout"). Each goes only from a viewer that may send.
    void SendThumbnails();
    void SendImageDetails();
    void SendGridLayout();
    // One batch: order and calibrations.
    void SendStudyStructure();
    // One batch: order, calibrations and the grid layout (a finished load,
    // the initial state).
    void SendStudyState();
    // One batch: order, calibrations and the active image panel (after a
    // series command changed the document's series).
    void SendStudyStructureAndActiveImage();
    // A received order: true when every study it names was applied.
    bool OnThumbnails(std::string_view data);
    void OnImageDetails(std::string_view data);
    void OnGridLayout(std::string_view data);

    // A played-back recording closed the study (its bookmark's name goes).
    std::function<void()> onPlaybackClose;

    int opening = 0;
    int closing = 0;
    int applyingPeerState = 0;

private:
    void OnOpen(std::string_view cursor, int sender);
    void OnClose();
    void OnCloseSecurity();
    // The data after a binary command's word: its NUL skipped, decoded.
    static bool DecodedData(std::string_view rest, size_t least, std::string& out);
    void SendCoded(const char* word, const std::string& data);
    void Batched(const std::function<void()>& sends);

    CCollabSession& m_session;
    IStudyOutletHost* m_host = nullptr;
    // Frames after a peer's open wait until its study has loaded.
    bool m_holdingForOpen = false;
    bool m_finishedWhileOpening = false;
    // A recording's open is under way (its load may finish inside it).
    bool m_openingForPlayback = false;
};
