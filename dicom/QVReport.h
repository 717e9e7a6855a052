#pragma once
// The viewer's working copy of a study's report as the archive keeps it: a
// status on a six-level scale, an impression, a study note and an ordered
// list of interpretations (0 the report proper, the others addenda), with
// the lock this viewer holds on it and what changed since the last upload
// and the last local save. It travels as a key=value record text (line form
// for the local file, peers and the archive's replies; form form for
// uploads) and as a multipart upload body.
//
// The record text comes from the archive: it is outside input. Every value
// is decoded into a bounded field, interpretation numbers are capped, and a
// record that names more entries than kMaxReportEntries is read only up to
// that many.

#include <atomic>
#include <functional>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dicom/ReportFigures.h"
#include "dicom/StudyReport.h"
#include "dicom/WaveFile.h"
#include "settings/ReferenceCounted.h"

class CDcvImage;
class CDcvStudy;
class CQVReport;
class IPSFigure;

// What the report needs of the application around it: the report panels,
// the dictation player and the peers of a shared session. The application
// installs its implementation; by default every call does nothing.
class IReportHooks {
public:
    virtual ~IReportHooks() = default;
    // The open document is passive, or a joined session is led by another viewer.
    virtual bool IsPassiveSession() { return false; }
    virtual bool IsCurrentReportStudy(const CQVReport& report) {
        (void)report;
        return false;
    }
    // The report's study becomes the application's current report study (null:
    // none): the report entry list is rebuilt, the report commands updated.
    virtual void SetCurrentReportStudy(CQVReport* report) { (void)report; }
    // The dictation player follows the report's current interpretation.
    virtual void BindDictationPlayer(CQVReport& report) { (void)report; }
    // The player lets go of the working file of interpretation `number`; true
    // when it held it (then RebindDictationFile follows the operation).
    virtual bool ReleaseDictationFile(CQVReport& report, int32_t number) {
        (void)report, (void)number;
        return false;
    }
    virtual void RebindDictationFile(CQVReport& report) { (void)report; }
    // The format the player records new dictations in.
    virtual SWaveFormat RecordingFormat() { return FallbackDictationFormat(); }
    // The collaboration outlet mirrors the changed-since-sent (sent) or
    // changed-since-saved bits.
    virtual void ChangedBitsChanged(CQVReport& report, bool sent) { (void)report, (void)sent; }
    // The reader changed the key images of interpretation `number` (one
    // attached, detached or changed where it is shown): the peers of a
    // shared session take its figure text (GetKeyImageText with option 1).
    virtual void KeyImagesChanged(CQVReport& report, int32_t number) { (void)report, (void)number; }
    // The figure of a key image is about to be deleted: what shows it lets
    // go of it now.
    virtual void KeyImageLeaving(CQVReport& report, const IPSFigure& figure) { (void)report, (void)figure; }
    // The study's report panel shows interpretation `number` in state `stateIndex`.
    virtual void SetEntryStatus(CQVReport& report, int32_t number, int stateIndex) {
        (void)report, (void)number, (void)stateIndex;
    }
    // The status field of the focused interpretation on the report page.
    virtual void WriteStatusField(CQVReport& report, int statusValue) { (void)report, (void)statusValue; }
    // The panels that show this report, refreshed with every option off.
    virtual void RefreshPanels(CQVReport& report) { (void)report; }
    virtual void ResetPageBaseline(CQVReport& report) { (void)report; }
    // The page of the study's report panel takes the report's page content.
    virtual void ApplyPageContent(CQVReport& report) { (void)report; }
    // The caret goes to the end of the page's text fields, the first text focused.
    virtual void PlaceCarets(CQVReport& report) { (void)report; }
    // An upload reply for the peers of a shared session.
    virtual void ForwardInterpretationReply(CQVReport& report, std::string_view reply) { (void)report, (void)reply; }
    // The record carries the key images' figure texts: not while the viewer
    // works as a dictation or transcription station, which shows no images
    // to attach, so its record must not wipe the archive's key images.
    virtual bool SendsFigureTexts() { return true; }
};
// Not owned; null goes back to the hooks that do nothing.
void SetReportHooks(IReportHooks* hooks);
IReportHooks& ReportHooks();

// A notification the report owns (the "locally saved report found" notice).
class IReportNotice {
public:
    virtual ~IReportNotice() = default;
};

// The proposed status of each kind of content ("Report/ProposedReportState/...").
struct SProposedReportStates {
    int open = 0, text = 0, dictate = 0, figure = 0, note = 0;
};

// Caps of what a record may make the report hold.
constexpr size_t kMaxReportTextSize = 16u << 20;  // the whole record
constexpr size_t kMaxReportValueSize = 4u << 20;  // one decoded value
constexpr int32_t kMaxReportEntries = 256;        // interpretations, external reports
constexpr size_t kMaxDictationFileSize = 64u << 20;  // a working dictation file: a larger one is not ours

// The six status values; the level is the index.
constexpr int kReportStatusValues[6] = {0, 20, 50, 60, 80, 100};
// "CREATED" (0) ... "APPROVED" (3); another text counts as 0.
int StateIndexFromName(std::string_view state);
const char* StateNameFromIndex(int index);
// The state a status value implies (below 60 created ... 100 approved).
const char* StateFromStatus(int status);
// The level of a status text: its leading decimal value ("U", "D", "R", "C"
// give 0, 20, 80, 100), the highest level whose value does not exceed it.
int StatusLevelFromText(std::string_view text);

// A 10-character digest of a text (trailing blanks ignored); the record uses
// it to tell whether a rich text still belongs to its plain form.
std::string TextDigest(std::string_view text);

// The size of the last "data" chunk of a RIFF WAVE image, walking the chunks
// inside the image and the RIFF size; -1 when it is not a dictation.
int64_t GetWaveDataSize(const uint8_t* data, size_t size);
// A study key that may name files: digits and dots, 1 to 64 characters.
bool IsValidStudyKey(std::string_view key);

// Removes the figure id lines from a report reply: each "internal_id" entry
// up to and including the next "%0A"; one without a "%0A" after it ends the
// text. Linear in the text's length.
void StripInternalIds(std::string& text);

// One key image of an interpretation: a figure of an image of the study,
// owned by the list, connected to the study's report presentation state.
struct SKeyImage {
    IPSFigure* figure = nullptr;
    // The block body it was read from; empty for one attached here, whose
    // figure writes its own keyword text.
    std::string storedText;
    int32_t interpretation = 0;
};

// The key images of an interpretation. They are live objects of the report
// that holds the interpretation: a copy of the record (an upload's snapshot,
// a local file read into a copy) starts without them, and assigning another
// record's values keeps the target's own. The report empties the lists
// while the study's images exist; what is left at the end is deleted.
class CKeyImageList {
public:
    CKeyImageList() = default;
    CKeyImageList(const CKeyImageList&) {}
    CKeyImageList& operator=(const CKeyImageList&) { return *this; }
    ~CKeyImageList();
    std::vector<SKeyImage> items;
};

class CReportInterpretation {
public:
    explicit CReportInterpretation(int32_t number, bool normalByDefault = false);

    bool IsEditable() const { return state != "APPROVED" || justApproved; }
    // Both trim the texts they look at in place.
    bool IsContentEmpty();
    bool IsNoteEmpty();
    void SetStateIndex(int index) { state = StateNameFromIndex(index); }

    int32_t number;
    std::string sopInstanceUid;
    std::string state = "CREATED";
    std::string type;
    std::string birads;
    std::string recordDate, recordTime;
    std::string author, authorReceived;
    std::string transcriber, transcriberReceived;
    std::string approvalDate, approvalTime;
    std::string approver;
    std::string normality;
    std::string textHtml, text, textChecksum = "*";
    std::string noteHtml, note, noteChecksum = "*";
    std::string figureText;
    std::string soundText;
    // An upload's snapshot only: the working file's bytes as they were read
    // for it (soundText is their text), which its body sends as they are.
    std::shared_ptr<const std::string> soundBytes;
    std::string dictationFile;  // the working WAV file, once it exists
    std::string dictationUid;
    int32_t dictationLength = 0;
    int32_t dictationPosition = INT32_MAX;
    int keyImageCount = 0;  // follows keyImages (kept in copies, which hold none)
    CKeyImageList keyImages;
    bool keyImageTextTooLarge = false;
    int shownStateIndex = 0;
    bool justApproved = false;
    int remembered = -1;
    uint32_t sentBits = 0, savedBits = 0;
};

// The fields of an interpretation that the record reader and the report
// panel set by number.
enum class EInterpretationField {
    kSopInstanceUid, kState, kBirads, kAuthor, kAuthorUnchanged, kTranscriber, kRecordDate, kRecordTime,
    kApprover, kApproverUnchanged, kNormality, kApprovalDate, kApprovalTime, kTextHtml, kText, kTextChecksum,
    kNoteHtml, kNote, kNoteLegacy, kFigureText, kDictationUid, kSoundText, kType
};

struct SExternalReport {
    int32_t number = 0;
    std::string recordDate, recordTime, author, approvalDate, approvalTime, approver, normality, text;
};

// FormatRecord's forms.
enum class ERecordForm { kLine, kForm };

class CQVReport final : public CReferenceCounted, public IStudyReport {
public:
    // The study is not owned; null for a report made for itself.
    explicit CQVReport(CDcvStudy* study);
    ~CQVReport() override;

    // The study goes before the report (pumps may still hold it): the
    // report keeps the study's UIDs and forgets the study.
    void DetachStudy();
    CDcvStudy* Study() const { return m_study; }
    const std::string& StudyUid() const { return m_studyUid; }
    const std::string& ProposedStudyUid() const { return m_proposedStudyUid; }
    void SetStudyUids(std::string uid, std::string proposed);

    void ResetToDefaults();
    void CopyFrom(const CQVReport& other);

    // ---- interpretations
    CReportInterpretation* FindInterpretation(int32_t number, bool create);
    CReportInterpretation* FindInterpretationBySopUid(const std::string& uid);
    SExternalReport* FindExternalReport(int32_t number);
    void AddDefaultInterpretation();
    void ClearInterpretations();
    void ClearExternalReports() { m_externals.clear(); }
    bool NormalizeInterpretations();
    // Also makes the study the current report study and binds the player.
    void SelectInterpretation(int32_t number);
    int32_t SelectEditableInterpretation(bool force);
    bool CanEditInterpretation(int32_t number) const;
    bool HasEditableInterpretation() const;
    int32_t CurrentInterpretation() const { return m_current; }
    const std::vector<std::unique_ptr<CReportInterpretation>>& InterpretationList() const { return m_items; }
    const std::vector<SExternalReport>& ExternalReports() const { return m_externals; }
    // The working texts of all interpretations, joined in list order.
    std::string JoinedTexts() const;
    bool HasNoTexts() const;

    // A negative number is ignored; the interpretation is made when missing.
    void SetInterpretationField(EInterpretationField field, int32_t number, const std::string& text);
    void SetImpressionHtml(const std::string& text) { impressionHtml = text; }
    void SetStudyNote(const std::string& text) { studyNote = text; }

    // ---- status
    void SetStatusFromText(std::string_view text);
    // The status the content proposes, limited to 80 without the rights
    // 0x100 or 0x400.
    int ProposeStatus(const SProposedReportStates& states);
    // The level of the report as shown: -1 when there is no interpretation 0;
    // `remembered` gets the remembered state of the last editable addendum.
    int GetDisplayLevel(int& remembered) const;
    // A report reply arrived: recompute, shown levels, panels.
    void RefreshStatusDisplay();
    int Status() const { return m_status; }
    const std::string& StatusText() const { return m_statusText; }
    bool StatusNotNegative() const { return m_statusNotNegative; }
    void RecomputeStatus();
    // The report status window's level (0-5) for every interpretation.
    void SetStatusLevel(int level);
    // A state index (others) or level (interpretation 0) for one interpretation.
    void SetInterpretationState(int value, int32_t number);
    // A state index (others) or level (interpretation 0); -1 when there is none.
    int GetInterpretationLevel(int32_t number) const;
    // Approvals kept as remembered states (a local file read back) take effect.
    void ApproveMarkedInterpretations();
    // The levels shown to a user with the rights `rights`.
    void RefreshDisplayStates();
    // Dictation after the player's position would be lost by recording on.
    bool HasNewDictation() const;

    // ---- lock and change bits
    // An empty state is "locked"; only "locked" is a lock this viewer holds.
    void SetLockState(const std::string* id, const std::string& state, int value);
    std::string LockId() const;
    std::string LockState() const;
    int LockValue() const { return m_lockValue; }
    void SetLockId(const std::string& id);
    void SetSentChangedBits(uint32_t bits);
    void SetSavedChangedBits(uint32_t bits);
    void SetChangedBits(uint32_t sent, uint32_t saved);
    // Clears only `bits` of the changed-since-sent bits, the report's and
    // every interpretation's.
    void ClearSentChangedBits(uint32_t bits);
    // Bit 0x20 for interpretation `number` and the report.
    void MarkStatusChanged(int32_t number);
    // Bit 0x10 of interpretation `number` follows whether it has a dictation;
    // the report's bit follows all of them. True when any has it.
    bool UpdateSoundChangedBit(int32_t number);
    uint32_t SentChangedBits() const { return m_sentBits; }
    uint32_t SavedChangedBits() const { return m_savedBits; }
    void ApplyTextChecksums();

    // ---- the record text
    // Returns false only when the user declines a study mismatch.
    bool ParseRecord(std::string_view text, bool checkStudy, bool quiet);
    // The flags are reset to 0 when the record carries interpretations.
    std::string FormatRecord(ERecordForm form, int soundMode, int& statusOnly, int& identityOnly);
    std::string WriteLocalReport();
    bool MergeLocalReport(std::string_view text);
    // `forward`: the reply also goes to the peers of a shared session.
    bool MergeInterpretationReply(std::string_view reply, bool forward = true);

    // ---- dictation files
    // The study key: the proposed study UID when there is one, else the study UID.
    const std::string& StudyKey() const { return m_proposedStudyUid.empty() ? m_studyUid : m_proposedStudyUid; }
    // "<temporary folder>/<study key>_<number>.wav"; empty for a negative
    // number or without a valid study key.
    std::string GetDictationWorkFile(int32_t number) const;
    // The working file an interpretation keeps (the interpretation is made
    // when missing); empty for a negative number.
    std::string GetDictationFile(int32_t number);
    // The working file's bytes when it is a dictation (a RIFF WAVE image with
    // a "data" chunk); the interpretation then keeps the file.
    std::optional<std::string> ReadDictation(int32_t number);
    // The same bytes, shared: an upload's snapshot hands out those it read
    // when it was made, without a copy.
    std::shared_ptr<const std::string> DictationBytes(int32_t number);
    // The working file as sound text; empty when it cannot be read.
    std::string GetDictationText(int32_t number);
    // Writes the working file (null data: a new empty dictation in the
    // player's recording format) and measures its length.
    bool WriteDictation(const uint8_t* data, size_t length, int32_t number);
    // A sound text of 4n or 4n + 1 characters, decoded within the file cap;
    // an empty text makes an empty dictation.
    bool WriteDictationFromText(std::string_view text, int32_t number);
    // Every interpretation's sound text into its working file.
    bool WriteAllDictations();

    // ---- key images
    // The figure text of interpretation `number` made from its key images
    // ("\nID <image>\n<stored text>\n", or "\n" and the figure's keyword
    // text); option 1 writes the figures' internal ids too. A copy of the
    // record, or a report whose key images were never built from the study,
    // gives the figure text it read.
    std::string GetKeyImageText(int32_t number, int option = 0) const;
    std::string GetAllKeyImageText(int option = 0) const;
    // Whether the figure's keyword text would take the interpretation's
    // figure text over kMaxKeyImageTextSize.
    bool WouldExceedKeyImageLimit(const CReportInterpretation& item, IPSFigure& figure) const;
    bool IsKeyImageTextTooLarge() const;
    // The figure (of an image of this report's study) becomes a key image of
    // interpretation `number`, or of the last editable one when that one is
    // not editable, before index `position` (appended when out of range).
    // True: the report owns it. False: the caller keeps it (an image made
    // here, no editable interpretation, the size limit; each said to the
    // user through the key-image host but the second).
    bool AttachKeyImage(IPSFigure* figure, int position, int32_t number) override;
    // The key image leaves an editable interpretation and is deleted.
    bool DetachKeyImage(IPSFigure* figure) override;
    // Every key image of an editable interpretation that `shows` picks
    // (the figures a tile shows) leaves and is deleted.
    bool DetachKeyImagesOfTile(const std::function<bool(const IPSFigure&)>& shows) override;
    // Every key image of every interpretation goes; no change bits.
    void ClearKeyImages();
    // The state a key image was connected to (or the study's state of that
    // name) goes when it was made here and no key image is left in it.
    void RemoveKeyImageState(const std::string& name, IPSFigure* figure);
    // The key images follow the interpretations' figure texts (after a
    // record was read): objects that the text names in place are kept,
    // reordered ones moved, others made or deleted. False while the
    // document is not loading or loaded, or without a study.
    bool RebuildKeyImages(bool refresh);
    // The report's key-image size (each side clamped to 16..1024); every key
    // image is shown at it times the monitor's scale.
    void SetKeyImageSize(int width, int height);
    // The reader changed a key image where it is shown (`shownText`: the
    // keyword text of what is shown now, without ids): the figure takes it
    // and it is what goes up with the report, also for a key image read
    // from a record, whose stored text it replaces. False when the figure is
    // no key image of an editable interpretation, or nothing changed.
    bool RenewKeyImage(const IPSFigure* figure, const std::string& shownText);
    // Sound texts from the working files and figure texts from the key images.
    void RefreshAttachmentTexts();
    // The key image that shows the image, the first one in list order.
    IPSFigure* FindKeyImageOfImage(const CDcvImage* image) const override;
    // The figure texts are kept as they are and sent from now on.
    void ReleaseKeyImages() override;
    size_t KeyImageCount() const;

    // ---- uploads
    // A copy of the report for an upload's worker, made on the user-interface
    // thread: the record with its identity and the working files' sound
    // texts, so the worker never reads or writes the report the user edits.
    std::unique_ptr<CQVReport> MakeUploadSnapshot();
    bool IsSnapshot() const { return m_snapshot; }
    // Whether the record and the upload carry the figure texts (a snapshot
    // keeps the answer of the moment it was made).
    bool SendsFigureTexts() const { return m_snapshot ? m_sendsFigures : ReportHooks().SendsFigureTexts(); }
    // What the upload wrote into its snapshot (the checksums, the plain
    // notes, bit 0x40 and the sound texts) goes back into the report, on the
    // user-interface thread when the upload ends.
    void ApplyUploadSnapshot(const CQVReport& snapshot);

    // ---- IStudyReport (the study's local files)
    int Parse(const std::string& text) override { return MergeLocalReport(text) ? 1 : 0; }
    int Write(std::string& text) override;
    std::vector<SReportInterpretation> Interpretations() override;
    std::string FreshRecordingPath(int32_t number) override;
    std::string RecordingDisplayName(int32_t number) override;
    void SetRecording(int32_t number, const std::string& path, const std::string& displayName) override;
    void SetFileName(const std::string& path) override { m_fileName = path; }
    void SetChanged(uint32_t mask) override;
    void DropReadNotification() override;

    const std::string& FileName() const { return m_fileName; }
    bool HasInterpretationData() const { return m_hasInterpretations; }
    const std::string& ResultSopUid() const { return m_resultSopUid; }
    std::string impressionHtml, impression, impressionChecksum = "*";
    std::string studyNote, studyNotePlain, studyNoteChecksum = "*";
    std::string baselineContent, pageContent;
    // 22 while an upload runs, then 23 failed or 24 done (0 before any).
    std::atomic<int32_t> sendState{0};
    // Told when the "report read" notification is to go.
    void (*dropNotification)(CQVReport&) = nullptr;
    // The user's rights (0x100 R, 0x200 T, 0x400) as normalisation asks them.
    uint32_t rights = 0;
    bool normalByDefault = false;
    // Set when the report page has loaded for this report or a peer's record was applied.
    int shown = 0;
    // A dictation recording started on the study: counts as dictation when a status is proposed.
    int dictationStarted = 0;
    // Shown in the report page as "true"/"false"; only the page transfers change them.
    int overwriteNormality = 0, overwriteNote = 1, overwriteText = 1, overwriteImpression = 1, overwriteStatus = 0;
    // "Settings/FigureSize" clamped to 16..1024.
    int keyImageWidth = 256, keyImageHeight = 256;
    // The highest figure number on the study's key images.
    int figureNumberCounter = 0;
    std::unique_ptr<IReportNotice> localReportNotice;

private:
    bool ApplyEntry(std::string_view word, std::string_view next, bool& consumedNext, bool checkStudy);
    bool ApplyInterpretationEntry(int32_t number, std::string_view key, const std::string& value,
                                  std::string_view raw);
    void ApplyExternalEntry(int32_t number, std::string_view key, const std::string& value);
    void MarkHasInterpretations();
    // Whether the record's study and proposed study are this report's.
    bool StudyMatches(std::string_view text) const;
    std::string PersonDisplay(const std::string& value) const;

    // The key images of `held` (taken out while a record is read) go back to
    // the interpretations of the same number; the rest are deleted.
    void RestoreKeyImages(std::vector<std::pair<int32_t, std::vector<SKeyImage>>>& held);
    void DeleteKeyImage(SKeyImage& key, std::vector<CDcvImage*>* touched);
    // Key image `index` leaves the interpretation and is deleted.
    void TakeOutKeyImage(CReportInterpretation& item, size_t index);
    void StoreFigureText(CReportInterpretation& item);
    // The figure takes the key-image size times the host's monitor scale.
    void ShowAtKeyImageSize(IPSFigure& figure, IKeyImageHost* host) const;

    bool m_snapshot = false;
    // What the hooks answered when the snapshot was made (the upload's worker
    // does not ask them).
    bool m_sendsFigures = true;
    // Set once the key images were built from the study or changed here:
    // from then on the figure texts are made from them.
    bool m_keyImagesBuilt = false;  // an upload's copy: sound texts instead of working files
    CDcvStudy* m_study;
    std::string m_studyUid, m_proposedStudyUid;
    bool m_hasInterpretations = false;
    uint32_t m_sentBits = 0, m_savedBits = 511;
    std::string m_fileName;
    std::string m_statusText = "0";
    int m_status = 0;
    bool m_statusNotNegative = true;
    std::string m_resultSopUid;
    std::vector<std::unique_ptr<CReportInterpretation>> m_items;
    std::vector<SExternalReport> m_externals;
    int32_t m_current = 0;
    int m_shownLevel = 0;
    mutable std::mutex m_lockMutex;  // the lock texts are read by the pumps' threads
    std::string m_lockId, m_lockState;
    int m_lockValue = 0;
};
