/*
 * Keeps a study's report in memory as a list of interpretations, the report proper first and
 * addenda after it, and turns it into a text record of name=value entries and back. ParseRecord
 * clears the report, fills it entry by entry, settles numbers and status and selects an
 * interpretation to edit; FormatRecord walks the same list to write it out. Status lives twice, as
 * a state name per interpretation and as a number with its text for the whole report, and
 * RecomputeStatus derives the second from the first. Merging a local file and preparing an upload
 * work on a copy from CopyFrom whose study is set to null. DetachStudy has to run while the study
 * still exists.
 */
#include "dicom/QVReport.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <filesystem>

#include <cstring>

#include "dicom/DcvStudy.h"
#include "dicom/StudyModelServices.h"
#include "platform/Folders.h"
#include "settings/DisplayFormats.h"
#include "settings/TextHelpers.h"

namespace {

// The position is the state index used throughout. For the report proper the level is this index
// plus 2, so RECORDED is index 1 and level 3; levels 0 and 1 exist only in the status number.
const char* const kStateNames[4] = {"CREATED", "RECORDED", "TRANSCRIBED", "APPROVED"};

bool StartsWith(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The end is found first and bounds the search for the beginning, so a text of blanks alone ends
// with both at 0 and becomes empty.
void TrimInPlace(std::string& text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    size_t end = text.size();
    while (end > 0 && blank(text[end - 1])) --end;
    size_t begin = 0;
    while (begin < end && blank(text[begin])) ++begin;
    text = text.substr(begin, end - begin);
}

// The value of a record entry: decoded, and no longer than a value may be.
std::string Decode(std::string_view raw) {
    // An escaped byte takes three characters, so three times the limit is enough raw text to fill
    // a value of full size. Cutting here keeps the decoder from working through a huge entry.
    if (raw.size() > kMaxReportValueSize * 3) raw = raw.substr(0, kMaxReportValueSize * 3);
    std::string value = UrlDecode(raw);
    // Unescaped text decodes one to one, so up to three times the limit can still arrive here and
    // needs the second cut.
    if (value.size() > kMaxReportValueSize) value.resize(kMaxReportValueSize);
    return value;
}

// The leading decimal number of a text (0 when it starts with none); false
// when it does not fit a non-negative 32-bit int.
bool LeadingNumber(std::string_view text, int32_t& value, size_t& used) {
    used = 0;
    int64_t n = 0;
    // The range test follows each digit, so n never grows beyond ten times a 32-bit value and the
    // 64-bit sum cannot overflow. "2147483648" fails at its last digit and leaves value unset.
    while (used < text.size() && IsDigit(text[used])) {
        n = n * 10 + (text[used] - '0');
        if (n > INT32_MAX) return false;
        ++used;
    }
    value = int32_t(n);
    // A text without leading digits also gives false, with value set to 0 and used to 0.
    return used > 0;
}

// Reads an optional sign and the leading digits and saturates instead of failing: "-5x" gives -5,
// an empty text 0 and "99999999999" 2147483647. Both directions stop at 2147483647, so the result
// can be negated without overflow.
int SignedLeadingNumber(std::string_view text) {
    size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
    int64_t n = 0;
    while (i < text.size() && IsDigit(text[i])) {
        n = std::min<int64_t>(n * 10 + (text[i] - '0'), int64_t(INT32_MAX) + 1);
        ++i;
    }
    return int(negative ? -std::min<int64_t>(n, INT32_MAX) : std::min<int64_t>(n, INT32_MAX));
}

// Just "abnormal" and "false", in any letter case, mean ABNORMAL; everything else, an empty value
// included, counts as NORMAL. The unsigned char parameter matters because tolower is undefined for
// negative character values.
std::string NormalityOf(const std::string& value) {
    std::string lower = value;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return lower == "abnormal" || lower == "false" ? "ABNORMAL" : "NORMAL";
}

// One entry of a record being written.
class CRecordWriter {
public:
    explicit CRecordWriter(ERecordForm form) : m_form(form) {}
    // The form record puts '&' between entries and none at the end; the line record ends each
    // entry with a line feed. Two entries become "study=1&state=0" or "study=1", line feed,
    // "state=0", line feed. Values are escaped here, while keys go in as they are and must need no
    // escaping.
    void Add(std::string_view key, std::string_view value) {
        if (m_form == ERecordForm::kForm && !m_text.empty()) m_text += '&';
        m_text.append(key).append("=").append(UrlEncode(value));
        if (m_form == ERecordForm::kLine) m_text += '\n';
    }
    std::string& Text() { return m_text; }

private:
    ERecordForm m_form;
    std::string m_text;
};

// Assembled byte by byte, so neither the alignment of the data nor the byte order of the machine
// matters. The casts come before the shifts to keep the top byte out of a signed int.
uint32_t LittleU32(const uint8_t* at) {
    return uint32_t(at[0]) | uint32_t(at[1]) << 8 | uint32_t(at[2]) << 16 | uint32_t(at[3]) << 24;
}

// Replaces the file with the bytes, owner-only, never through a link.
bool WriteWholeFile(const std::string& path, const uint8_t* data, size_t length) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return false;
    bool ok = true;
    while (ok && length > 0) {
        const ssize_t done = ::write(fd, data, length);
        if (done < 0 && errno == EINTR) continue;
        // A write that takes nothing counts as a failure; otherwise the loop would repeat without
        // progress. A partial write moves the pointer and goes round again.
        ok = done > 0;
        if (ok) data += done, length -= size_t(done);
    }
    // Some file systems report a failed write only at closing, so the result of close counts too.
    if (::close(fd) != 0) ok = false;
    // Half a recording is worse than none: without the removal ReadDictation could find a valid
    // wave header with part of the sound behind it.
    if (!ok) ::unlink(path.c_str());
    return ok;
}

// Stands in while no hooks are set, so callers use the reference from ReportHooks without testing
// for null.
IReportHooks g_noHooks;
std::atomic<IReportHooks*> g_hooks{nullptr};

// Bounded so that any setting gives a workable edge length: 0 becomes 16 and 5000 becomes 1024.
int KeyImageSizeSetting() { return std::clamp(PerModalitySetting("Settings/FigureSize", 0), 16, 1024); }

}  // namespace

// The object is not owned. It has to live until other hooks or null are set and until the calls
// already using it have returned.
void SetReportHooks(IReportHooks* hooks) { g_hooks.store(hooks); }
IReportHooks& ReportHooks() {
    IReportHooks* hooks = g_hooks.load();
    return hooks ? *hooks : g_noHooks;
}

// The comparison is exact, and an unknown name counts as CREATED. An interpretation may therefore
// hold a received state that is in no table and still be sorted as index 0.
int StateIndexFromName(std::string_view state) {
    for (int i = 0; i < 4; ++i)
        if (state == kStateNames[i]) return i;
    return 0;
}

// Out-of-range indices are drawn to the nearest end: -1 gives CREATED and 7 gives APPROVED.
const char* StateNameFromIndex(int index) { return kStateNames[std::clamp(index, 0, 3)]; }

// Each bound belongs to the higher state: 59 is CREATED, 60 RECORDED, 80 TRANSCRIBED and 100
// APPROVED. Negative numbers are CREATED.
const char* StateFromStatus(int status) {
    if (status < 60) return "CREATED";
    if (status < 80) return "RECORDED";
    if (status < 100) return "TRANSCRIBED";
    return "APPROVED";
}

// Accepts a number or one of four single letters. A letter reads as 0 at first and is then
// replaced, "R" by 80 for example; it must be the whole text.
int StatusLevelFromText(std::string_view text) {
    int value = SignedLeadingNumber(text);
    if (text == "U") value = 0;
    else if (text == "D") value = 20;
    else if (text == "R") value = 80;
    else if (text == "C") value = 100;
    int level = 0;
    // The last table value not above the number decides the level, and a number below all of them
    // stays at level 0.
    for (int i = 0; i < 6; ++i)
        if (kReportStatusValues[i] <= value) level = i;
    return level;
}

// Gives -1 both for data that is no RIFF/WAVE image and for one without a data chunk. An empty
// recording gives 0, so callers ask for a result of at least 0. The number is the one declared in
// the chunk header, and if there are several data chunks the last one counts.
int64_t GetWaveDataSize(const uint8_t* data, size_t size) {
    if (!data || size < 12 || std::memcmp(data, "RIFF", 4) != 0 || std::memcmp(data + 8, "WAVE", 4) != 0) return -1;
    // The chunks are walked while more than 7 bytes of the RIFF size remain,
    // never beyond the image.
    const uint64_t riffEnd = std::min<uint64_t>(8 + uint64_t(LittleU32(data + 4)), size);
    int64_t found = -1;
    // The position has 64 bits, so adding a 32-bit chunk size cannot wrap it back into the data.
    // With a 16-byte format chunk at 12, the next header is read at 12 + 8 + 16 = 36.
    for (uint64_t at = 12; at + 8 <= riffEnd;) {
        const uint64_t chunk = LittleU32(data + at + 4);
        if (std::memcmp(data + at, "data", 4) == 0) found = int64_t(chunk);
        at += 8 + chunk;
    }
    return found;
}

// The key becomes part of a dictation file name, so path separators must not pass. One to 64
// digits and dots are accepted, and an empty key is refused.
bool IsValidStudyKey(std::string_view key) {
    if (key.empty() || key.size() > 64) return false;
    return std::all_of(key.begin(), key.end(), [](char c) { return IsDigit(c) || c == '.'; });
}

// A change detector for texts, ten characters long. Trailing spaces do not count, so a text padded
// with them keeps its digest, and an empty text gives ten times 'A'.
std::string TextDigest(std::string_view text) {
    static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_";
    size_t length = text.size();
    while (length > 0 && text[length - 1] == ' ') --length;
    uint8_t sums[10] = {};
    for (size_t j = 0; j < length; ++j) {
        const unsigned c = static_cast<unsigned char>(text[j]);
        // Ten 8-bit sums run in parallel, each weighting a character by the square of its position
        // plus the sum's own offset. For "A" (65) the first is 1 * 65 = 65, index 65 % 37 = 28,
        // character '2'; the second is 4 * 65 = 260, kept as 4, character 'E'.
        for (unsigned k = 0; k < 10; ++k) {
            const unsigned m = unsigned(j + k + 1) & 0xff;
            sums[k] = uint8_t(sums[k] + m * m * c);
        }
    }
    std::string digest(10, 'A');
    for (int k = 0; k < 10; ++k) digest[size_t(k)] = kAlphabet[sums[k] % 37];
    return digest;
}

// Works on text that is still escaped, which is why the line break is looked for as "%0A". Each id
// goes together with what follows it up to and including the break: "a%0Ainternal_id=7%0Ab"
// becomes "a%0Ab".
void StripInternalIds(std::string& text) {
    static constexpr std::string_view kId = "internal_id", kBreak = "%0A";
    // One pass that copies what stays: a text of many ids costs no more
    // than one without.
    std::string out;
    size_t from = 0;
    for (;;) {
        const size_t id = text.find(kId, from);
        if (id == std::string::npos) {
            out.append(text, from, std::string::npos);
            break;
        }
        out.append(text, from, id - from);
        const size_t end = text.find(kBreak, id + kId.size());
        // An id with no break behind it runs to the end of the text, so the rest is dropped.
        if (end == std::string::npos) break;
        from = end + kBreak.size();
    }
    text.swap(out);
}

// ------------------------------------------------------------------ interpretations

CReportInterpretation::CReportInterpretation(int32_t n, bool normalByDefault)
    : number(n), type(n == 0 ? "REPORT" : "AMENDMENT"), normality(normalByDefault ? "NORMAL" : "ABNORMAL") {}

// Trims the text as a side effect, so a text of blanks counts as empty and is empty afterwards.
// Any state other than CREATED makes the interpretation count as filled, even without content.
bool CReportInterpretation::IsContentEmpty() {
    TrimInPlace(text);
    return state == "CREATED" && text.empty() && keyImageCount == 0 && dictationLength == 0;
}

// Judges by the working form noteHtml and trims it; the plain note is not looked at.
bool CReportInterpretation::IsNoteEmpty() {
    TrimInPlace(noteHtml);
    return state == "CREATED" && noteHtml.empty();
}

// ------------------------------------------------------------------ report

CQVReport::CQVReport(CDcvStudy* study) : m_study(study) {
    // The study may be null, as it is for the copies made for merging and uploading. Their UIDs
    // then come from CopyFrom.
    if (study) SetStudyUids(study->studyInstanceUid, study->proposedStudyInstanceUid);
    ResetToDefaults();
}

// This also deletes the dictation files named in the interpretations. A copy must therefore not
// carry the names of files that another report still uses.
CQVReport::~CQVReport() { ClearInterpretations(); }

void CQVReport::DetachStudy() {
    // The figures point at the study's images: they go while those exist.
    ReleaseKeyImages();
    // The study lets go of its report's key images when it is released: it
    // must not reach a report that may be gone by then.
    if (m_study && m_study->GetReport() == static_cast<IStudyReport*>(this)) m_study->SetReport(nullptr);
    // From here on SelectInterpretation just notes the number, because it leaves before the hooks
    // when there is no study.
    m_study = nullptr;
}

void CQVReport::SetStudyUids(std::string uid, std::string proposed) {
    m_studyUid = std::move(uid);
    m_proposedStudyUid = std::move(proposed);
}

void CQVReport::ResetToDefaults() {
    shown = 0;
    dictationStarted = 0;
    m_hasInterpretations = false;
    sendState = 0;
    m_sentBits = 0;
    // 511 is all nine change bits. Together with 0 it is one of the two values that
    // SetSavedChangedBits treats as a complete replacement.
    m_savedBits = 511;
    m_fileName.clear();
    m_status = 0;
    m_statusText = "0";
    baselineContent.clear();
    pageContent.clear();
    impressionHtml.clear();
    impression.clear();
    studyNote.clear();
    studyNotePlain.clear();
    // No digest can equal "*", since TextDigest returns ten characters. Until a real checksum
    // arrives, ApplyTextChecksums therefore takes the plain text over the working form.
    impressionChecksum = studyNoteChecksum = "*";
    ClearExternalReports();
    ClearInterpretations();
    AddDefaultInterpretation();
    keyImageWidth = keyImageHeight = KeyImageSizeSetting();
    figureNumberCounter = 0;
    m_statusNotNegative = true;
}

// Not everything is taken over: rights, normalByDefault, m_hasInterpretations and m_resultSopUid
// are left to the caller. MergeLocalReport relies on the last one staying empty to see whether the
// file brought its own. The other report must not be this one, because the own list is cleared
// before the copying.
void CQVReport::CopyFrom(const CQVReport& other) {
    m_study = other.m_study;
    m_studyUid = other.m_studyUid;
    m_proposedStudyUid = other.m_proposedStudyUid;
    dictationStarted = other.dictationStarted;
    m_sentBits = other.m_sentBits;
    m_savedBits = other.m_savedBits;
    m_fileName = other.m_fileName;
    m_status = other.m_status;
    m_statusText = other.m_statusText;
    baselineContent = other.baselineContent;
    pageContent = other.pageContent;
    impressionHtml = other.impressionHtml;
    impression = other.impression;
    impressionChecksum = other.impressionChecksum;
    studyNote = other.studyNote;
    studyNotePlain = other.studyNotePlain;
    studyNoteChecksum = other.studyNoteChecksum;
    localReportNotice.reset();  // the other report keeps its own
    ClearExternalReports();
    ClearInterpretations();
    for (const auto& item : other.m_items) {
        auto copy = std::make_unique<CReportInterpretation>(*item);
        copy->dictationFile.clear();  // the working file stays the other report's
        m_items.push_back(std::move(copy));
    }
    {
        // Both mutexes are taken in one step that avoids deadlock, so two reports copying from
        // each other at the same time cannot block one another.
        std::scoped_lock lock(m_lockMutex, other.m_lockMutex);
        m_lockId = other.m_lockId;
        m_lockState = other.m_lockState;
    }
    m_lockValue = other.m_lockValue;
    m_statusNotNegative = other.m_statusNotNegative;
}

// The list is ascending by number, so the search stops at the first larger one, which is also
// where a new entry belongs: with 0 and 2 present, 1 goes in before 2. Null comes back for a
// negative number, for an absent one without create, and when the list is full.
CReportInterpretation* CQVReport::FindInterpretation(int32_t number, bool create) {
    if (number < 0) return nullptr;
    auto at = m_items.begin();
    for (; at != m_items.end(); ++at) {
        if ((*at)->number == number) return at->get();
        if ((*at)->number > number) break;
    }
    if (!create || m_items.size() >= size_t(kMaxReportEntries)) return nullptr;
    // The list holds pointers, so interpretations handed out earlier stay where they are when this
    // insertion shifts the entries.
    return m_items.insert(at, std::make_unique<CReportInterpretation>(number, normalByDefault))->get();
}

// An unknown UID gets a new interpretation at the end, numbered with the list's size, which fits
// the order as long as the numbers run from 0 without gaps. Pass no empty UID: it would match the
// first interpretation that has none. Null means the list is full.
CReportInterpretation* CQVReport::FindInterpretationBySopUid(const std::string& uid) {
    for (const auto& item : m_items)
        if (item->sopInstanceUid == uid) return item.get();
    if (m_items.size() >= size_t(kMaxReportEntries)) return nullptr;
    auto item = std::make_unique<CReportInterpretation>(int32_t(m_items.size()), normalByDefault);
    item->sopInstanceUid = uid;
    m_items.push_back(std::move(item));
    return m_items.back().get();
}

// Finds or creates in the same ascending order as the interpretations. The entries are held by
// value, so use the pointer before the next one is inserted.
SExternalReport* CQVReport::FindExternalReport(int32_t number) {
    if (number < 0) return nullptr;
    auto at = m_externals.begin();
    for (; at != m_externals.end(); ++at) {
        if (at->number == number) return &*at;
        if (at->number > number) break;
    }
    if (m_externals.size() >= size_t(kMaxReportEntries)) return nullptr;
    SExternalReport entry;
    entry.number = number;
    return &*m_externals.insert(at, entry);
}

// The state comes from m_status, so the status must be settled first: 0 gives CREATED and 80 gives
// TRANSCRIBED. Meant for an empty list, as the entry gets number 0 and goes to the end.
void CQVReport::AddDefaultInterpretation() {
    auto item = std::make_unique<CReportInterpretation>(0, normalByDefault);
    item->state = StateFromStatus(m_status);
    item->type = "REPORT";
    m_items.push_back(std::move(item));
}

void CQVReport::ClearInterpretations() {
    ClearKeyImages();
    m_current = 0;
    for (const auto& item : m_items) {
        if (item->dictationFile.empty()) continue;
        std::error_code error;
        // The overload with an error code is used because this also runs in the destructor, where
        // an exception for a file that cannot be removed would end the program.
        std::filesystem::remove(item->dictationFile, error);
    }
    m_items.clear();
}

// Puts the list into its regular shape: the report proper first, numbers 0, 1, 2 and so on, types
// by position, and an interpretation selected to work on. The result says whether an entry moved,
// was renumbered or was added; a corrected type alone is not reported.
bool CQVReport::NormalizeInterpretations() {
    bool changed = false;
    const auto report = std::find_if(m_items.begin(), m_items.end(),
                                      [](const auto& item) { return item->type == "REPORT"; });
    if (report != m_items.end() && report != m_items.begin()) {
        // Rotating moves the report to the front and shifts those before it by one, so the addenda
        // keep their order. A swap would put the former first entry in the report's old place.
        std::rotate(m_items.begin(), report, report + 1);
        changed = true;
    }
    int32_t lastOpen = -1;
    for (size_t i = 0; i < m_items.size(); ++i) {
        CReportInterpretation& item = *m_items[i];
        if (item.number != int32_t(i)) {
            item.number = int32_t(i);
            changed = true;
        }
        item.justApproved = false;
        // The type follows the position, so in a list without any REPORT the first entry becomes
        // one.
        item.type = i == 0 ? "REPORT" : "AMENDMENT";
        // Overwritten on each hit, so the open interpretation with the highest number is the one
        // selected.
        if (item.state != "APPROVED") lastOpen = int32_t(i);
    }
    if (lastOpen >= 0) {
        SelectInterpretation(lastOpen);
        return changed;
    }
    // Everything is approved here, or the list is empty. Without the lock or either of the rights
    // 0x100 and 0x200 nothing may be added, so an existing list just shows its first entry.
    if (!m_items.empty() && (LockState() != "locked" || (rights & 0x300) == 0)) {
        SelectInterpretation(0);
        return changed;
    }
    // Everything approved while this viewer may write: a new addendum (or,
    // for an empty list, the report proper) to work on.
    if (m_items.size() >= size_t(kMaxReportEntries)) return changed;
    const int32_t number = int32_t(m_items.size());
    auto item = std::make_unique<CReportInterpretation>(number, normalByDefault);
    if (number == 0) {
        // A list that was empty takes the report's state from the status text: level 5 becomes
        // index 3, APPROVED, and level 2 index 0. Levels 0 and 1 have no state of their own and
        // leave the new entry as constructed.
        const int level = StatusLevelFromText(m_statusText);
        if (level > 1) item->SetStateIndex(level - 2);
    }
    // Read before the push below, which moves the pointer away.
    const bool approvedReport = number == 0 && item->state == "APPROVED";
    m_items.push_back(std::move(item));
    // The interpretation has to be in the list by now, because WriteDictation looks it up by
    // number. Null data asks for a new, empty recording.
    WriteDictation(nullptr, 0, number);
    int32_t selected = number;
    // A report that starts out approved cannot be worked on, so addendum 1 is created with it and
    // selected instead.
    if (approvedReport) {
        m_items.push_back(std::make_unique<CReportInterpretation>(1, normalByDefault));
        WriteDictation(nullptr, 0, 1);
        selected = 1;
    }
    SelectInterpretation(selected);
    return true;
}

// Unless forced, a current interpretation that can be edited stays selected. Otherwise the search
// runs from the highest number down and returns the first one that may be edited. If there is
// none, for example without the lock, number 0 is selected and -1 returned.
int32_t CQVReport::SelectEditableInterpretation(bool force) {
    if (!force && CanEditInterpretation(m_current)) return m_current;
    for (auto at = m_items.rbegin(); at != m_items.rend(); ++at) {
        if (!(*at)->IsEditable()) continue;
        SelectInterpretation((*at)->number);
        if (CanEditInterpretation((*at)->number)) return (*at)->number;
    }
    SelectInterpretation(0);
    return -1;
}

// The number is stored without checking that such an interpretation exists.
void CQVReport::SelectInterpretation(int32_t number) {
    m_current = number;
    IReportHooks& hooks = ReportHooks();
    if (!m_study) return;
    if (!hooks.IsCurrentReportStudy(*this)) hooks.SetCurrentReportStudy(this);
    // Asked anew after the change: the player is bound only when this report is really the current
    // one by now.
    if (hooks.IsCurrentReportStudy(*this)) hooks.BindDictationPlayer(*this);
}

// Three things must hold: the lock state is "locked", the session is not passive, and the
// interpretation exists and is itself editable.
bool CQVReport::CanEditInterpretation(int32_t number) const {
    if (LockState() != "locked") return false;
    if (ReportHooks().IsPassiveSession()) return false;
    for (const auto& item : m_items) {
        if (item->number == number) return item->IsEditable();
        if (item->number > number) break;
    }
    return false;
}

bool CQVReport::HasEditableInterpretation() const {
    if (LockState() != "locked") return false;
    return std::any_of(m_items.begin(), m_items.end(), [](const auto& item) { return item->IsEditable(); });
}

std::string CQVReport::JoinedTexts() const {
    std::string text;
    for (const auto& item : m_items) text += item->textHtml;
    return text;
}

// Looks at the impression and the interpretations' texts in both forms, but not at any notes.
// Nothing is trimmed, so a single blank counts as text.
bool CQVReport::HasNoTexts() const {
    if (!impression.empty() || !impressionHtml.empty()) return false;
    return std::all_of(m_items.begin(), m_items.end(),
                       [](const auto& item) { return item->text.empty() && item->textHtml.empty(); });
}

void CQVReport::SetStatusFromText(std::string_view text) {
    // The sign is kept apart because the table lookup loses it: every number below the table ends
    // at level 0.
    m_statusNotNegative = SignedLeadingNumber(text) >= 0;
    m_status = kReportStatusValues[StatusLevelFromText(text)];
    // Written back from the table, so letters and in-between numbers do not survive in the text.
    m_statusText = std::to_string(m_status);
}

// The least advanced interpretation with content decides: an approved report (3) with a filled
// addendum still CREATED (0) gives low 0 and so level 2. As long as none is beyond CREATED the
// status stays as received, since levels 0 to 2 cannot be told apart from the states.
void CQVReport::RecomputeStatus() {
    int low = 4, high = -1;
    for (const auto& item : m_items) {
        if (item->IsContentEmpty()) continue;
        const int index = StateIndexFromName(item->state);
        low = std::min(low, index);
        high = std::max(high, index);
    }
    if (high >= 1) {
        m_status = kReportStatusValues[low + 2];
        m_statusText = std::to_string(m_status);
    }
}

// Carries one level to the report and its addenda. Levels 0 to 2 all mean the state CREATED, level
// 4 is index 2, TRANSCRIBED. The whole-report status changes even where an interpretation keeps
// its own state.
void CQVReport::SetStatusLevel(int level) {
    level = std::clamp(level, 0, 5);
    const int target = std::max(level - 2, 0);
    IReportHooks& hooks = ReportHooks();
    bool reportSet = false;
    // The remembered state is the state index before the approval, for the
    // report proper as for the addenda: one unit, whatever reads it back.
    for (const auto& item : m_items) {
        const int index = StateIndexFromName(item->state);
        if (item->number == 0) {
            int shownLevel = index + 2;
            const int textLevel = StatusLevelFromText(m_statusText);
            if (shownLevel == 2 && textLevel < 2) shownLevel = textLevel;
            m_status = kReportStatusValues[level];
            m_statusText = std::to_string(m_status);
            // An approval with no remembered state was not made through this report, so the
            // interpretation keeps it.
            if (shownLevel == 5 && item->remembered < 0) continue;
            item->SetStateIndex(target);
            reportSet = true;
            if (target == 3) {
                item->remembered = index;
                item->justApproved = true;
            }
            continue;
        }
        // Skips addenda already in the wanted state, which spares the hook a needless call, and
        // those approved without a remembered state.
        if (index == target || (index == 3 && item->remembered < 0)) continue;
        item->SetStateIndex(target);
        hooks.SetEntryStatus(*this, item->number, target);
        if (target == 3) {
            item->remembered = index;
            item->justApproved = true;
        }
    }
    // Reported once for the report proper, and never below level 2, the lowest level that has a
    // state name.
    if (reportSet) hooks.WriteStatusField(*this, kReportStatusValues[std::max(level, 2)]);
}

// The value has two meanings: a level for number 0 and a state index for the others. A 4 for the
// report and a 2 for an addendum both mean TRANSCRIBED. An unknown number changes nothing.
void CQVReport::SetInterpretationState(int value, int32_t number) {
    for (const auto& item : m_items) {
        if (item->number > number) break;
        if (item->number != number) continue;
        item->SetStateIndex(number == 0 ? std::max(value - 2, 0) : value);
        RecomputeStatus();
        return;
    }
}

// The counterpart of SetInterpretationState: a level for number 0, a state index for the others,
// -1 when there is no such number. A CREATED report whose status text is at level 0 or 1 gives
// that level, which the state name cannot express.
int CQVReport::GetInterpretationLevel(int32_t number) const {
    for (const auto& item : m_items) {
        if (item->number != number) continue;
        const int index = StateIndexFromName(item->state);
        if (number != 0) return index;
        const int textLevel = StatusLevelFromText(m_statusText);
        return index > 0 || textLevel >= 2 ? index + 2 : textLevel;
    }
    return -1;
}

// A remembered state of 0 or more marks an interpretation for approval. The shown index is set
// along with the state, so the display agrees without RefreshDisplayStates.
void CQVReport::ApproveMarkedInterpretations() {
    for (const auto& item : m_items) {
        if (item->remembered < 0) continue;
        item->state = "APPROVED";
        item->shownStateIndex = 3;
        item->justApproved = true;
    }
    RecomputeStatus();
}

// Viewers with any of the rights in 0x700 are shown RECORDED and TRANSCRIBED as still open: index
// 1 or 2 appears as 0, level 3 or 4 as 2. Only the shown values are changed, the stored states
// stay.
void CQVReport::RefreshDisplayStates() {
    const bool writer = (rights & 0x700) != 0;
    m_shownLevel = StatusLevelFromText(m_statusText);
    if (writer && (m_shownLevel == 3 || m_shownLevel == 4)) m_shownLevel = 2;
    bool changed = false;
    for (const auto& item : m_items) {
        const int index = StateIndexFromName(item->state);
        const int shownIndex = writer && (index == 1 || index == 2) ? 0 : index;
        changed |= shownIndex != item->shownStateIndex;
        item->shownStateIndex = shownIndex;
    }
    // Panels are redrawn when a shown index has changed; a change of the shown level alone does
    // not cause it.
    if (changed) ReportHooks().RefreshPanels(*this);
}

// Starts from the report proper and lets editable addenda raise the level. The remembered state is
// that of the last interpretation counted. Without a number 0 the result is -1 and the argument is
// left as it was.
int CQVReport::GetDisplayLevel(int& remembered) const {
    int level = -1;
    for (const auto& item : m_items) {
        if (item->number == 0) {
            level = item->shownStateIndex + 2;
            if (level == 2) level = m_shownLevel;
            remembered = item->remembered;
        } else if (level >= 0 && item->IsEditable()) {
            level = std::max(level, item->shownStateIndex + 2);
            remembered = item->remembered;
        }
    }
    return level;
}

// The status must be recomputed first, since the shown states are derived from it. The panels are
// refreshed in any case, even if no index changed.
void CQVReport::RefreshStatusDisplay() {
    RecomputeStatus();
    RefreshDisplayStates();
    ReportHooks().RefreshPanels(*this);
    ReportHooks().ResetPageBaseline(*this);
}

// Proposes the highest of the states set for the kinds of content found. With 20 for open, 80 for
// text and 60 for dictation, a report with text and dictation gets 80. The texts are trimmed on
// the way, so blanks alone do not count.
int CQVReport::ProposeStatus(const SProposedReportStates& states) {
    bool dictation = dictationStarted != 0, text = false, note = false, figures = false;
    bool first = true;
    for (const auto& item : m_items) {
        if (item->state == "APPROVED" && item->remembered < 0) continue;
        // Impression and study note belong to no single interpretation. They are counted once, and
        // only if at least one interpretation is still open to change.
        if (first) {
            first = false;
            TrimInPlace(impression);
            TrimInPlace(studyNote);
            text |= !impression.empty();
            note |= !studyNote.empty();
        }
        TrimInPlace(item->text);
        TrimInPlace(item->noteHtml);
        text |= !item->text.empty();
        note |= !item->noteHtml.empty();
        figures |= item->keyImageCount > 0;
        dictation |= item->dictationLength > 0;
    }
    int result = states.open;
    if (text) result = std::max(result, states.text);
    if (dictation) result = std::max(result, states.dictate);
    if (figures) result = std::max(result, states.figure);
    if (note) result = std::max(result, states.note);
    // Without the right 0x100 or 0x400 the proposal stops at 80, which is TRANSCRIBED and short of
    // approval.
    if ((rights & 0x500) == 0) result = std::min(result, 80);
    return result;
}

bool CQVReport::HasNewDictation() const {
    if (!CanEditInterpretation(m_current)) return false;
    for (const auto& item : m_items)
        if (item->number == m_current) return int64_t(item->dictationPosition) < int64_t(item->dictationLength) - 100;
    return false;
}

// A null id keeps the present one, and an empty state means "locked". All values change under one
// hold of the mutex, so no reader meets a new id with an old state in between.
void CQVReport::SetLockState(const std::string* id, const std::string& state, int value) {
    std::lock_guard lock(m_lockMutex);
    if (id) m_lockId = *id;
    m_lockState = state.empty() ? "locked" : state;
    m_lockValue = value;
}

// Returned by value, because a reference would be read after the mutex is released.
std::string CQVReport::LockId() const {
    std::lock_guard lock(m_lockMutex);
    return m_lockId;
}

std::string CQVReport::LockState() const {
    std::lock_guard lock(m_lockMutex);
    return m_lockState;
}

void CQVReport::SetLockId(const std::string& id) {
    std::lock_guard lock(m_lockMutex);
    m_lockId = id;
}

// 0 and 511 replace the bits of the report and of each interpretation; any other value is added to
// the report's bits alone. 0x20 on top of 0x10 gives 0x30, so single bits are taken away with
// ClearSentChangedBits.
void CQVReport::SetSentChangedBits(uint32_t bits) {
    if (bits != 0 && bits != 511) {
        m_sentBits |= bits;
    } else {
        m_sentBits = bits;
        for (const auto& item : m_items) item->sentBits = bits;
    }
    ReportHooks().ChangedBitsChanged(*this, true);
}

// Follows the same rule for the bits that track saving; false tells the hook which of the two sets
// changed.
void CQVReport::SetSavedChangedBits(uint32_t bits) {
    if (bits != 0 && bits != 511) {
        m_savedBits |= bits;
    } else {
        m_savedBits = bits;
        for (const auto& item : m_items) item->savedBits = bits;
    }
    ReportHooks().ChangedBitsChanged(*this, false);
}

void CQVReport::ClearSentChangedBits(uint32_t bits) {
    m_sentBits &= ~bits;
    for (const auto& item : m_items) item->sentBits &= ~bits;
    ReportHooks().ChangedBitsChanged(*this, true);
}

void CQVReport::SetChangedBits(uint32_t sent, uint32_t saved) {
    SetSentChangedBits(sent);
    SetSavedChangedBits(saved);
}

// Sets bit 0x20 on the interpretation and then on the report, for sending and for saving. With an
// unknown number the report is marked all the same.
void CQVReport::MarkStatusChanged(int32_t number) {
    if (CReportInterpretation* item = FindInterpretation(number, false)) {
        item->sentBits |= 0x20;
        item->savedBits |= 0x20;
    }
    SetChangedBits(0x20, 0x20);
}

// Bit 0x10 stands for a dictation to send, and FormatRecord consults the report's copy of it. The
// interpretation's bit follows whether it has sound; the report's is then set exactly when some
// interpretation has it, which is also the result.
bool CQVReport::UpdateSoundChangedBit(int32_t number) {
    if (CReportInterpretation* item = FindInterpretation(number, false)) {
        if (!item->soundText.empty() || item->dictationLength > 0)
            item->sentBits |= 0x10;
        else
            item->sentBits &= ~0x10u;
    }
    const bool any = std::any_of(m_items.begin(), m_items.end(), [](const auto& item) { return (item->sentBits & 0x10) != 0; });
    if (any)
        m_sentBits |= 0x10;
    else
        m_sentBits &= ~0x10u;
    return any;
}

// A digest that fits says the working form belongs to the plain text, so it is kept. If it
// differs, or the checksum is empty, the plain text was changed or came alone and replaces the
// working form. The checksums themselves are not updated.
void CQVReport::ApplyTextChecksums() {
    if (impressionChecksum != TextDigest(impression)) impressionHtml = impression;
    if (studyNoteChecksum != TextDigest(studyNotePlain)) studyNote = studyNotePlain;
    for (const auto& item : m_items) {
        if (item->textChecksum != TextDigest(item->text)) item->textHtml = item->text;
        if (item->noteChecksum != TextDigest(item->note)) item->noteHtml = item->note;
    }
}

std::string CQVReport::PersonDisplay(const std::string& value) const {
    // A name that the formatter cannot handle is shown as received.
    return StudyModelServices().DisplayFormats().FormatPersonName(value).value_or(value);
}

// The flag makes FormatRecord write the numbered "int0_" entries instead of the flat ones. The
// default interpretation is added only at the first call.
void CQVReport::MarkHasInterpretations() {
    if (m_hasInterpretations) return;
    AddDefaultInterpretation();
    m_hasInterpretations = true;
}

// ------------------------------------------------------------------ record reading

void CQVReport::SetInterpretationField(EInterpretationField field, int32_t number, const std::string& value) {
    CReportInterpretation* item = FindInterpretation(number, true);
    // Null for a negative number or a full list; the entry is then dropped.
    if (!item) return;
    using F = EInterpretationField;
    switch (field) {
    case F::kSopInstanceUid: item->sopInstanceUid = value; break;
    case F::kState: item->state = value; break;
    case F::kType: item->type = value; break;
    case F::kBirads: item->birads = value; break;
    // The name is kept as received next to the form shown on screen, which may have been
    // rearranged.
    case F::kAuthor: item->authorReceived = value, item->author = PersonDisplay(value); break;
    case F::kAuthorUnchanged: item->authorReceived = item->author = value; break;
    case F::kTranscriber: item->transcriberReceived = value, item->transcriber = PersonDisplay(value); break;
    case F::kRecordDate: item->recordDate = value; break;
    case F::kRecordTime: item->recordTime = value; break;
    case F::kApprover: item->approver = PersonDisplay(value); break;
    case F::kApproverUnchanged: item->approver = value; break;
    case F::kNormality: item->normality = NormalityOf(value); break;
    case F::kApprovalDate: item->approvalDate = value; break;
    case F::kApprovalTime: item->approvalTime = value; break;
    case F::kTextHtml: item->textHtml = value; break;
    case F::kText: item->text = value; break;
    case F::kTextChecksum: item->textChecksum = value; break;
    case F::kNoteHtml: item->noteHtml = value; break;
    case F::kNote: item->note = value; break;
    // The old entry has a single text, which fills both forms. The cleared checksum matches no
    // digest, so the plain form decides.
    case F::kNoteLegacy: item->noteHtml = item->note = value, item->noteChecksum.clear(); break;
    case F::kFigureText: item->figureText = value; break;
    case F::kDictationUid: item->dictationUid = value; break;
    case F::kSoundText: item->soundText = value; break;
    }
}

// True means that the key is known and was dealt with, which MergeInterpretationReply uses to
// count UIDs. The raw value is passed alongside for the one entry that is read as a number.
bool CQVReport::ApplyInterpretationEntry(int32_t number, std::string_view key, const std::string& value,
                                         std::string_view raw) {
    if (key == "justapproved=") {
        // Read as a number, not decoded: the state index the interpretation
        // had before this viewer approved it. The record's own status entry
        // says the report's status.
        CReportInterpretation* item = FindInterpretation(number, true);
        if (!item) return false;
        item->remembered = SignedLeadingNumber(raw);
        return true;
    }
    static const std::string_view kKnown[] = {
        "sopiuid=", "statid=",   "typeid=",  "birads=",          "author=",  "collab_author=", "recdate=",
        "rectime=", "approver=", "tscriber=", "normality=",     "collab_approver=", "appdate=", "apptime=",
        "text=",    "text_html=", "text_checksum=", "note=",     "figure=",  "soundreference=", "dictuid=",
        "sound="};
    // Tested before the interpretation is looked up, because the lookup creates it: an unknown key
    // must not leave an empty interpretation behind.
    if (std::find(std::begin(kKnown), std::end(kKnown), key) == std::end(kKnown)) return false;
    // Accepted without storing anything and without creating an interpretation.
    if (key == "soundreference=") return true;
    if (!FindInterpretation(number, true)) return false;
    using F = EInterpretationField;
    static const std::pair<std::string_view, F> kFields[] = {
        {"sopiuid=", F::kSopInstanceUid}, {"statid=", F::kState},       {"typeid=", F::kType},
        {"birads=", F::kBirads},          {"author=", F::kAuthor},      {"collab_author=", F::kAuthorUnchanged},
        {"recdate=", F::kRecordDate},     {"rectime=", F::kRecordTime}, {"approver=", F::kApprover},
        {"tscriber=", F::kTranscriber},   {"normality=", F::kNormality}, {"collab_approver=", F::kApproverUnchanged},
        {"appdate=", F::kApprovalDate},   {"apptime=", F::kApprovalTime}, {"text=", F::kText},
        {"text_html=", F::kTextHtml},     {"text_checksum=", F::kTextChecksum}, {"note=", F::kNote},
        {"figure=", F::kFigureText},      {"dictuid=", F::kDictationUid}, {"sound=", F::kSoundText}};
    for (const auto& [name, field] : kFields)
        if (key == name) SetInterpretationField(field, number, value);
    return true;
}

void CQVReport::ApplyExternalEntry(int32_t number, std::string_view key, const std::string& value) {
    static const std::string_view kKnown[] = {"author=",    "collab_author=",   "recdate=", "rectime=", "approver=",
                                              "normality=", "collab_approver=", "appdate=", "apptime=", "text="};
    // As for interpretations, an unknown key leaves before an entry can be created.
    if (std::find(std::begin(kKnown), std::end(kKnown), key) == std::end(kKnown)) return;
    SExternalReport* entry = FindExternalReport(number);
    if (!entry) return;
    if (key == "author=") entry->author = PersonDisplay(value);
    else if (key == "collab_author=") entry->author = value;
    else if (key == "recdate=") entry->recordDate = value;
    else if (key == "rectime=") entry->recordTime = value;
    else if (key == "approver=") entry->approver = PersonDisplay(value);
    else if (key == "normality=") entry->normality = value;
    else if (key == "collab_approver=") entry->approver = value;
    else if (key == "appdate=") entry->approvalDate = value;
    else if (key == "apptime=") entry->approvalTime = value;
    else if (key == "text=") entry->text = value;
}

namespace {

// The lines of a record: each line's first word, comments and blank lines
// skipped.
class CRecordLines {
public:
    // Keeps a view of the text, and the words returned are views too, so the text must outlive
    // both.
    explicit CRecordLines(std::string_view text) : m_text(text) {}
    // A word ends at the first blank and the rest of its line is skipped, so "text=a%20b more"
    // gives "text=a%20b". Values have to be escaped for that reason.
    bool Next(std::string_view& word) {
        for (;;) {
            while (m_at < m_text.size() && IsBreakOrBlank(m_text[m_at])) ++m_at;
            if (m_at >= m_text.size()) return false;
            const size_t lineEnd = FindLineEnd(m_at);
            if (m_text[m_at] == '#') {
                m_at = lineEnd;
                continue;
            }
            size_t wordEnd = m_at;
            while (wordEnd < lineEnd && !IsBreakOrBlank(m_text[wordEnd])) ++wordEnd;
            word = m_text.substr(m_at, wordEnd - m_at);
            m_at = lineEnd;
            return true;
        }
    }

private:
    static bool IsBreakOrBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
    size_t FindLineEnd(size_t from) const {
        // Either character ends a line. With a CR LF pair the second one is passed over as a blank
        // by the next call.
        const size_t end = m_text.find_first_of("\r\n", from);
        return end == std::string_view::npos ? m_text.size() : end;
    }
    std::string_view m_text;
    size_t m_at = 0;
};

// "int12_text=..." → number 12, key "text=", raw value; false when malformed.
bool SplitNumbered(std::string_view word, size_t prefix, int32_t& number, std::string_view& key,
                   std::string_view& raw) {
    // For "int12_text=abc" and prefix 3 the digits take 2 characters, the key starts at 3 + 2 + 1
    // = 6, and the parts are 12, "text=" and "abc". The key keeps its equals sign to match the key
    // tables.
    size_t used = 0;
    if (!LeadingNumber(word.substr(prefix), number, used)) return false;
    // The one character after the digits (the underscore) is skipped unchecked.
    const size_t keyStart = prefix + used + 1;
    // "int12" ends right after its digits, so the start would be 6 in a text of 5 characters, and
    // substr would throw.
    if (keyStart > word.size()) return false;
    const std::string_view rest = word.substr(keyStart);
    const size_t equals = rest.find('=');
    if (equals == std::string_view::npos) return false;
    key = rest.substr(0, equals + 1);
    raw = rest.substr(equals + 1);
    return true;
}

}  // namespace

// A record that names no study matches. Otherwise each such line has to agree, and the first that
// differs decides.
bool CQVReport::StudyMatches(std::string_view text) const {
    CRecordLines lines(text);
    std::string_view word;
    while (lines.Next(word)) {
        // The study against the study's UID, the proposed study against the
        // proposed UID the study was opened with.
        const bool study = StartsWith(word, "study="), proposed = StartsWith(word, "proposedstudy=");
        if (!study && !proposed) continue;
        // 6 and 14 are the lengths of "study=" and "proposedstudy=".
        const std::string value = Decode(word.substr(study ? 6 : 14));
        if (value != (study ? m_studyUid : m_proposedStudyUid)) return false;
    }
    return true;
}

// Replaces the report's content with that of a record. False means that the record is for another
// study and loading it was not confirmed. With checkStudy set, numbers and texts stay as read, and
// the caller applies the checksums itself, as MergeLocalReport does.
bool CQVReport::ParseRecord(std::string_view text, bool checkStudy, bool quiet) {
    (void)quiet;  // the key images are rebuilt by their own layer
    if (text.size() > kMaxReportTextSize) text = text.substr(0, kMaxReportTextSize);
    // A mismatch is asked about before anything is cleared: declining it
    // leaves the report as it was.
    if (checkStudy && !StudyMatches(text)) {
        IStudyReportHost* host = GetStudyReportHost();
        // With nobody to ask, a record for another study is refused.
        if (!host || !host->AskLoadOtherStudy()) return false;
    }
    IReportHooks& hooks = ReportHooks();
    // The report is taken off the hooks while its interpretations are destroyed and rebuilt, so
    // that nothing on screen reads them in between. The flag puts it back at the end.
    const bool wasCurrent = m_study && hooks.IsCurrentReportStudy(*this);
    if (wasCurrent) {
        hooks.SetCurrentReportStudy(nullptr);
        hooks.RefreshPanels(*this);
    }
    // Left empty on purpose: if it is still empty after the loop, the record carried no status.
    m_statusText.clear();
    impressionHtml.clear();
    impression.clear();
    studyNote.clear();
    studyNotePlain.clear();
    ClearExternalReports();
    // The key images wait beside the record while it is read: the rebuild
    // keeps those the new figure texts still name.
    std::vector<std::pair<int32_t, std::vector<SKeyImage>>> keyImages;
    for (const auto& item : m_items) {
        keyImages.emplace_back(item->number, std::move(item->keyImages.items));
        item->keyImages.items.clear();
    }
    ClearInterpretations();
    m_shownLevel = 0;

    CRecordLines lines(text);
    std::string_view word;
    bool pending = false;  // `word` holds a line read ahead
    while (pending || lines.Next(word)) {
        pending = false;
        const auto valueOf = [&](std::string_view key) { return Decode(word.substr(key.size())); };
        const auto is = [&](std::string_view key) { return StartsWith(word, key); };
        if (is("study=") || is("proposedstudy=")) {
            // Checked before the report was cleared.
        } else if (is("state=")) {
            MarkHasInterpretations();
            SetStatusFromText(valueOf("state="));
        } else if (is("status=")) {
            // Unlike "state=", this entry does not switch the report to numbered interpretations;
            // FormatRecord writes it for reports without them.
            SetStatusFromText(valueOf("status="));
        } else if (is("rdate=") || is("rtime=")) {
            MarkHasInterpretations();
            // "rdate=" serves both entries, because only the length of the key matters for cutting
            // out the value and "rtime=" is just as long.
            if (CReportInterpretation* item = FindInterpretation(0, true))
                (is("rdate=") ? item->recordDate : item->recordTime) = valueOf("rdate=");
        } else if (is("author=") || is("collab_author=") || is("tscriber=")) {
            CReportInterpretation* item = FindInterpretation(0, true);
            if (!item) continue;
            if (is("author=")) item->authorReceived = valueOf("author="), item->author = PersonDisplay(item->authorReceived);
            else if (is("tscriber="))
                item->transcriberReceived = valueOf("tscriber="), item->transcriber = PersonDisplay(item->transcriberReceived);
            else item->author = item->authorReceived = valueOf("collab_author=");
        } else if (is("impr=")) {
            MarkHasInterpretations();
            impressionHtml = valueOf("impr=");
        } else if (is("impression=")) {
            impression = valueOf("impression=");
        } else if (is("impression_html=")) {
            impressionHtml = valueOf("impression_html=");
        } else if (is("impression_checksum=")) {
            impressionChecksum = valueOf("impression_checksum=");
        } else if (is("studyNote=")) {
            studyNote = studyNotePlain = valueOf("studyNote=");
        } else if (is("text=") || is("note=")) {
            MarkHasInterpretations();
            CReportInterpretation* item = FindInterpretation(0, true);
            if (!item) continue;
            // "text=" and "note=" have the same length, so one cut serves both.
            const std::string value = valueOf("text=");
            if (is("text=")) item->textHtml = item->text = value, item->textChecksum.clear();
            else item->noteHtml = item->note = value, item->noteChecksum.clear();
        } else if (is("fig=")) {
            MarkHasInterpretations();
            if (CReportInterpretation* item = FindInterpretation(0, true)) item->figureText = valueOf("fig=");
        } else if (is("sound")) {
            if (is("sound=")) {
                MarkHasInterpretations();
                if (CReportInterpretation* item = FindInterpretation(0, true)) item->soundText = valueOf("sound=");
                continue;
            }
            // Sound comes as a pair of lines, such as "sound3_sopiuid=1.2.3" and then "sound3="
            // with the data. The UID finds the interpretation; the 3 only ties the two lines
            // together and need not be the interpretation's number.
            int32_t number = 0;
            std::string_view key, raw;
            if (!SplitNumbered(word, 5, number, key, raw) || key != "sopiuid=") continue;
            const std::string uid = Decode(raw);
            CReportInterpretation* target = nullptr;
            for (const auto& item : m_items)
                if (item->sopInstanceUid == uid) {
                    target = item.get();
                    break;
                }
            if (!target || !lines.Next(word)) continue;
            int32_t next = 0;
            size_t used = 0;
            // The line counts as the second of the pair only if the same number is followed
            // directly by the equals sign.
            if (StartsWith(word, "sound") && LeadingNumber(word.substr(5), next, used) && next == number &&
                word.size() > 5 + used && word[5 + used] == '=') {
                target->soundText = Decode(word.substr(5 + used + 1));
            } else {
                pending = true;  // not the sound line: read normally
            }
        } else if (is("numofexternals=") || is("numofinterpretations=")) {
        } else if (is("res_sopiuid=")) {
            m_resultSopUid = valueOf("res_sopiuid=");
        } else if ((is("int") || is("ext")) && word.size() > 3 && IsDigit(word[3])) {
            // Numbered entries, such as "int0_author=" for an interpretation or "ext0_author=" for
            // an external report; a malformed one is skipped and the reading goes on.
            int32_t number = 0;
            std::string_view key, raw;
            if (!SplitNumbered(word, 3, number, key, raw)) continue;
            if (is("int")) ApplyInterpretationEntry(number, key, Decode(raw), raw);
            else ApplyExternalEntry(number, key, Decode(raw));
        }
    }
    // Whatever made an interpretation came from the record itself.
    const bool carriedInterpretations = !m_items.empty();
    if (!checkStudy) {
        // Settles the numbers and may add an entry to work on, which is why whether the record
        // brought any interpretations was noted just before.
        NormalizeInterpretations();
        ApplyTextChecksums();
    }
    if (m_statusText.empty()) {
        m_status = 0;
        m_statusText = "0";
        if (carriedInterpretations && !m_items.empty()) {
            // The interpretations are kept; their states say the status.
            RecomputeStatus();
        } else {
            // With neither a status nor an interpretation there is no report in the record, so the
            // external entries go too and the report starts with one empty interpretation.
            ClearExternalReports();
            ClearInterpretations();
            AddDefaultInterpretation();
            SelectInterpretation(0);
        }
    }
    RestoreKeyImages(keyImages);
    RebuildKeyImages(!quiet);
    if (wasCurrent) {
        if (!hooks.IsCurrentReportStudy(*this)) hooks.SetCurrentReportStudy(this);
        hooks.RefreshPanels(*this);
    }
    // Forced, because the current number refers to a list that has just been rebuilt. It comes
    // after the hooks know this report again, so that the dictation player can be bound to the
    // selection.
    SelectEditableInterpretation(true);
    hooks.PlaceCarets(*this);
    return true;
}

// ------------------------------------------------------------------ record writing

std::string CQVReport::FormatRecord(ERecordForm form, int soundMode, int& statusOnly, int& identityOnly) {
    // The two switches apply to the flat form only. They are cleared in the caller's variables,
    // which shows that a full record was written.
    if (m_hasInterpretations) statusOnly = identityOnly = 0;
    const bool line = form == ERecordForm::kLine;
    CRecordWriter out(form);
    out.Add("study", m_studyUid);
    if (!m_proposedStudyUid.empty()) out.Add("proposedstudy", m_proposedStudyUid);
    // The name tells the reader which form follows: "state" leads to numbered interpretations,
    // "status" to the flat form, and "qe_STAT" stands in a record of the status alone.
    out.Add(m_hasInterpretations ? "state" : statusOnly ? "qe_STAT" : "status", m_statusText);
    // Escaped too: a lock id from a reply header must not add a field.
    out.Add("lockid", LockId());
    if (statusOnly) return out.Text();
    if (!identityOnly) out.Add(m_hasInterpretations ? "impr" : "impression", impressionHtml);
    if (!identityOnly && line && m_hasInterpretations) {
        // The plain impression and its digest too: reading "impr=" alone
        // back would give the working form up for the (missing) plain one.
        out.Add("impression", impression);
        out.Add("impression_checksum", TextDigest(impression));
    }
    const bool figures = SendsFigureTexts();
    if (!m_hasInterpretations) {
        out.Add("text", JoinedTexts());
        if (figures) out.Add("fig", GetAllKeyImageText());
        // Sound mode 0 sends no sound, 2 sends it in any case, and other values only when the
        // sound bit 0x10 is set.
        if (soundMode != 0 && ((m_sentBits & 0x10) != 0 || soundMode == 2) && !m_items.empty()) {
            const std::string sound = GetDictationText(m_items.front()->number);
            if (!sound.empty()) out.Add("sound", sound);
        }
        return out.Text();
    }
    if (!m_resultSopUid.empty()) out.Add("res_sopiuid", m_resultSopUid);
    int n = 0;
    for (const auto& held : m_items) {
        CReportInterpretation& item = *held;
        // An addendum that the server does not know and that holds nothing is left out; the report
        // proper is written even when empty.
        if (item.sopInstanceUid.empty() && item.IsContentEmpty() && item.IsNoteEmpty() && item.type != "REPORT")
            continue;
        // Counts the written entries, so the record has no gaps: if interpretation 1 of 0, 1 and 2
        // is skipped, 2 goes out as "int1_". Figures and dictations below are still fetched by the
        // interpretation's own number.
        const std::string p = "int" + std::to_string(n++) + "_";
        if (!item.sopInstanceUid.empty()) out.Add(p + "sopiuid", item.sopInstanceUid);
        if (item.state == "APPROVED" && item.justApproved) {
            // The state before the approval, and the approval itself: read
            // back, the interpretation is approved with what it was before.
            out.Add(p + "justapproved", std::to_string(std::max(item.remembered, 0)));
            out.Add(p + "statid", "APPROVED");
        } else if (item.state != "APPROVED" || line) {
            // A form record leaves out the state of an interpretation approved earlier; the line
            // record names it, since it is read back as a whole.
            out.Add(p + "statid", item.state);
        }
        if (!item.birads.empty()) out.Add(p + "birads", item.birads);
        out.Add(p + "typeid", item.type);
        if (identityOnly) continue;
        // Date and time of recording go only with an author.
        if (!item.author.empty()) {
            out.Add(p + "author", item.author);
            out.Add(p + "recdate", item.recordDate);
            out.Add(p + "rectime", item.recordTime);
        }
        if (!item.transcriber.empty()) out.Add(p + "tscriber", item.transcriber);
        out.Add(p + "normality", item.normality);
        out.Add(p + "text", item.textHtml);
        out.Add(p + "note", item.noteHtml);
        if (figures) out.Add(p + "figure", GetKeyImageText(item.number));
        // The line record names the dictation's UID even if the sound is unchanged, but holds the
        // sound itself only in mode 2.
        if (soundMode != 0 && ((m_sentBits & 0x10) != 0 || soundMode == 2 || line)) {
            if (!item.dictationUid.empty()) out.Add(p + "dictuid", item.dictationUid);
            if (!line || soundMode == 2) {
                const std::string sound = GetDictationText(item.number);
                // The file's content is preferred. If it cannot be read, the text already held is
                // sent, so a received dictation is not lost.
                if (!sound.empty()) item.soundText = sound;
                if (!item.soundText.empty()) out.Add(p + "sound", item.soundText);
            }
        }
    }
    return out.Text();
}

std::string CQVReport::WriteLocalReport() {
    int statusOnly = 0, identityOnly = 0;
    std::string text = FormatRecord(ERecordForm::kLine, 0, statusOnly, identityOnly);
    // Stands last, because MergeLocalReport takes everything after "report_content=" as its value.
    // ParseRecord passes over the entry as unknown.
    text += "report_content=" + UrlEncode(pageContent) + "\n";
    return text;
}

int CQVReport::Write(std::string& text) {
    text = WriteLocalReport();
    return text.empty() ? 0 : 1;
}

// Reads the file into a copy first and then merges interpretation by interpretation, so a refusal
// leaves this report untouched. False means the study did not match and was not accepted, or the
// file belongs to another result.
bool CQVReport::MergeLocalReport(std::string_view text) {
    CQVReport copy(nullptr);
    copy.rights = rights;
    copy.normalByDefault = normalByDefault;
    copy.CopyFrom(*this);
    // Has to follow CopyFrom, which brings the study along. The UIDs stay in the copy, so the file
    // is still checked against the right study.
    copy.m_study = nullptr;  // a copy for no study: it never becomes the current report
    copy.m_hasInterpretations = m_hasInterpretations;
    if (!copy.ParseRecord(text, true, true)) return false;
    copy.ApplyTextChecksums();
    // Taken before the next line fills in this report's UID, after which the difference could no
    // longer be seen.
    const bool fileHadResult = !copy.m_resultSopUid.empty();
    if (!fileHadResult) copy.m_resultSopUid = m_resultSopUid;
    // The file names a result other than the one now loaded, so its texts belong to an outdated
    // report.
    if (copy.m_resultSopUid != m_resultSopUid) {
        if (IStudyReportHost* host = GetStudyReportHost()) host->ShowObsoleteLocalReport();
        return false;
    }
    const auto appendAmendment = [this]() -> CReportInterpretation* {
        if (m_items.size() >= size_t(kMaxReportEntries)) return nullptr;
        m_items.push_back(std::make_unique<CReportInterpretation>(int32_t(m_items.size()), normalByDefault));
        m_items.back()->type = "AMENDMENT";
        return m_items.back().get();
    };
    for (const auto& held : copy.m_items) {
        CReportInterpretation& r = *held;
        CReportInterpretation* p = nullptr;
        if (r.type == "REPORT") {
            p = FindInterpretation(0, true);
            if (p && !fileHadResult && p->state == "APPROVED") {
                // The report was approved meanwhile: the local text becomes an addendum.
                p = appendAmendment();
                r.type = "AMENDMENT";
                r.textHtml = "Observation:\r\n" + r.textHtml + "\r\n\r\nImpression:\r\n" + copy.impressionHtml;
            }
        } else if (r.sopInstanceUid.empty()) {
            p = appendAmendment();
        } else {
            p = FindInterpretationBySopUid(r.sopInstanceUid);
            // An approved interpretation known to the server wins over the local version.
            if (p && p->state == "APPROVED") continue;
        }
        if (!p) continue;
        // These values belong to the report as a whole, so they travel with the report proper
        // only. The status can rise through the file but not fall.
        if (p->type == "REPORT") {
            m_fileName = copy.m_fileName;
            if (copy.m_status > m_status) {
                m_status = copy.m_status;
                m_statusText = copy.m_statusText;
            }
            impressionHtml = copy.impressionHtml;
            studyNote = copy.studyNote;
        }
        const int shown = std::max(p->shownStateIndex, r.shownStateIndex);
        const int32_t number = p->number;
        // The assignment below overwrites the whole interpretation, so what ties it to this report
        // is saved first: number, type, UID and the file that holds its dictation.
        const std::string type = p->type, uid = p->sopInstanceUid, file = p->dictationFile;
        *p = r;
        p->number = number;
        p->type = type;
        p->sopInstanceUid = uid;
        p->dictationFile = file;
        p->shownStateIndex = shown;
        // Everything merged is new to the server and to the saved state alike.
        p->sentBits = p->savedBits = 511;
        p->keyImageCount = static_cast<int>(p->keyImages.items.size());
    }
    if (const size_t at = text.find("report_content="); at != std::string_view::npos) {
        // 15 is the length of "report_content=". The value runs to the end of the text; just the
        // line ends behind it are taken off.
        std::string_view rest = text.substr(at + 15);
        while (!rest.empty() && (rest.back() == '\n' || rest.back() == '\r')) rest.remove_suffix(1);
        pageContent = Decode(rest);
        ReportHooks().ApplyPageContent(*this);
    }
    SetChanged(511);
    RebuildKeyImages(true);
    return true;
}

// Takes over what the server assigned, such as UIDs, names and dates. Texts and states are not
// among the keys, so a reply cannot overwrite what was written meanwhile. The result is true once
// a UID was applied; other entries alone do not count.
bool CQVReport::MergeInterpretationReply(std::string_view reply, bool forward) {
    if (reply.size() > kMaxReportTextSize) reply = reply.substr(0, kMaxReportTextSize);
    if (forward) ReportHooks().ForwardInterpretationReply(*this, reply);
    bool applied = false;
    CRecordLines lines(reply);
    std::string_view word;
    static const std::string_view kKeys[] = {"sopiuid=", "birads=",   "author=",   "recdate=", "rectime=", "approver=",
                                             "tscriber=", "normality=", "appdate=", "apptime=", "dictuid="};
    while (lines.Next(word)) {
        if (!StartsWith(word, "int") || word.size() < 4 || !IsDigit(word[3])) continue;
        int32_t number = 0;
        std::string_view key, raw;
        if (!SplitNumbered(word, 3, number, key, raw)) continue;
        if (std::find(std::begin(kKeys), std::end(kKeys), key) == std::end(kKeys)) continue;
        if (ApplyInterpretationEntry(number, key, Decode(raw), raw) && key == "sopiuid=") applied = true;
    }
    return applied;
}

// ------------------------------------------------------------------ the study's local files

std::vector<SReportInterpretation> CQVReport::Interpretations() {
    std::vector<SReportInterpretation> list;
    for (const auto& item : m_items) {
        SReportInterpretation entry;
        entry.number = item->number;
        entry.recordingPath = item->dictationFile;
        entry.type = item->type == "REPORT" ? 0 : 1;
        entry.state = item->state;
        list.push_back(entry);
    }
    return list;
}

std::string CQVReport::FreshRecordingPath(int32_t number) { return GetDictationWorkFile(number); }

// ------------------------------------------------------------------ dictation files

std::string CQVReport::GetDictationWorkFile(int32_t number) const {
    // The key names a file: only digits and dots, whatever the archive sent.
    if (number < 0 || !IsValidStudyKey(StudyKey())) return {};
    const std::filesystem::path folder = folders::UserTempFolder();
    if (folder.empty() || !folders::EnsureFolder(folder)) return {};
    // Key "1.2.3" and number 0 give "1.2.3_0.wav". The name depends on nothing else, so reading
    // and writing find the same file.
    return (folder / (StudyKey() + "_" + std::to_string(number) + ".wav")).string();
}

// Asking for an unknown number creates that interpretation. The path stays empty until a dictation
// was read, written or assigned.
std::string CQVReport::GetDictationFile(int32_t number) {
    CReportInterpretation* item = FindInterpretation(number, true);
    return item ? item->dictationFile : std::string();
}

// Gives the whole wave image, or nothing if the interpretation or the file is missing or the bytes
// are no wave data. A snapshot answers from memory and does not touch the working file, which
// belongs to the report it was made from.
std::optional<std::string> CQVReport::ReadDictation(int32_t number) {
    CReportInterpretation* item = FindInterpretation(number, false);
    if (!item) return std::nullopt;
    if (m_snapshot) {
        if (item->soundBytes) return *item->soundBytes;
        // The sound text taken when the snapshot was made.
        const std::vector<uint8_t> bytes = DecodeText6Bit(item->soundText);
        if (item->soundText.empty() || GetWaveDataSize(bytes.data(), bytes.size()) < 0) return std::nullopt;
        return std::string(bytes.begin(), bytes.end());
    }
    const std::string path = GetDictationWorkFile(number);
    if (path.empty()) return std::nullopt;
    IReportHooks& hooks = ReportHooks();
    // The player may hold the file open, so it lets go before the reading. Whatever the outcome,
    // it is bound again afterwards, but only if it had really been released.
    const bool released = hooks.IsCurrentReportStudy(*this) && hooks.ReleaseDictationFile(*this, number);
    std::optional<std::string> result;
    std::string bytes;
    if (ReadRegularFile(path, kMaxDictationFileSize, bytes) &&
        GetWaveDataSize(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()) >= 0) {
        // Noted only after a successful read. From then on ClearInterpretations deletes this file.
        item->dictationFile = path;
        result = std::move(bytes);
    }
    if (released) hooks.RebindDictationFile(*this);
    return result;
}

// A snapshot shares the bytes it already holds instead of copying a whole recording; otherwise
// they are read and belong to the returned pointer.
std::shared_ptr<const std::string> CQVReport::DictationBytes(int32_t number) {
    if (m_snapshot)
        if (const CReportInterpretation* item = FindInterpretation(number, false); item && item->soundBytes)
            return item->soundBytes;
    std::optional<std::string> bytes = ReadDictation(number);
    return bytes ? std::make_shared<const std::string>(std::move(*bytes)) : nullptr;
}

std::string CQVReport::GetDictationText(int32_t number) {
    if (m_snapshot) {
        const CReportInterpretation* item = FindInterpretation(number, false);
        // The snapshot's text was encoded when it was made; reading the dictation here only
        // confirms that there is a valid one.
        return item && ReadDictation(number) ? item->soundText : std::string();
    }
    const std::optional<std::string> bytes = ReadDictation(number);
    if (!bytes) return {};
    return EncodeText6Bit(reinterpret_cast<const uint8_t*>(bytes->data()), bytes->size());
}

bool CQVReport::WriteDictation(const uint8_t* data, size_t length, int32_t number) {
    // Reported as success, so a report without a study key or a snapshot does not make its caller
    // handle an error.
    if (StudyKey().empty() || m_snapshot) return true;  // a report of its own keeps no files
    const std::string path = GetDictationWorkFile(number);
    IReportHooks& hooks = ReportHooks();
    // Here the player is released only if it is on this very interpretation; writing another one's
    // file does not interrupt it.
    const bool released =
        hooks.IsCurrentReportStudy(*this) && m_current == number && hooks.ReleaseDictationFile(*this, number);
    CReportInterpretation* item = FindInterpretation(number, false);
    bool result = false;
    if (item && !path.empty()) {
        // Data, even of length 0, is written as it is. Null means a new empty recording in the
        // format the hooks ask for, with length and position set back to 0.
        if (data) {
            if (length <= kMaxDictationFileSize && WriteWholeFile(path, data, length)) {
                result = true;
                item->dictationFile = path;
                if (GetWaveDataSize(data, length) >= 0) {
                    CWaveFile wave;
                    if (wave.OpenRead(path)) {
                        item->dictationLength = wave.GetLengthMs();
                        // A shorter recording must not leave the position beyond its end.
                        item->dictationPosition = std::min(item->dictationPosition, item->dictationLength);
                    }
                }
            }
        } else {
            item->dictationLength = 0;
            item->dictationPosition = 0;
            CWaveFile wave;
            if (wave.Create(path, hooks.RecordingFormat())) {
                wave.Close();
                item->dictationFile = path;
                result = true;
            }
        }
    }
    if (released) hooks.RebindDictationFile(*this);
    return result;
}

// An empty text starts a new empty recording. Four characters carry three bytes, so the size is
// checked from the text's length before anything is decoded.
bool CQVReport::WriteDictationFromText(std::string_view text, int32_t number) {
    if (text.empty()) return WriteDictation(nullptr, 0, number);
    // 4n characters, or 4n + 1 with the final digit; the decoded size within
    // what a dictation file may be.
    if (text.size() % 4 > 1 || text.size() / 4 * 3 > kMaxDictationFileSize) return false;
    const std::vector<uint8_t> bytes = DecodeText6Bit(text);
    // Text that decodes to nothing still needs a valid address, since null would ask
    // WriteDictation for a new recording.
    static const uint8_t kNoBytes = 0;
    return WriteDictation(bytes.empty() ? &kNoBytes : bytes.data(), bytes.size(), number);
}

bool CQVReport::WriteAllDictations() {
    // A failure is remembered but does not stop the loop, so the other dictations are still
    // written.
    bool all = true;
    // The list stays as it is while the files are written.
    for (const auto& item : m_items)
        if (!WriteDictationFromText(item->soundText, item->number)) all = false;
    return all;
}

std::string CQVReport::RecordingDisplayName(int32_t number) {
    return "Dictation " + std::to_string(number);
}

void CQVReport::SetRecording(int32_t number, const std::string& path, const std::string& displayName) {
    (void)displayName;
    CReportInterpretation* item = FindInterpretation(number, false);
    if (!item) return;
    // The path is taken even if the file cannot be opened; length and position then stay as they
    // were.
    item->dictationFile = path;
    // A restored dictation has the length of its file.
    CWaveFile wave;
    if (wave.OpenRead(path)) {
        item->dictationLength = wave.GetLengthMs();
        item->dictationPosition = std::min(item->dictationPosition, item->dictationLength);
    }
}

// Replaces both sets of bits everywhere, for any mask, and does not call the hooks. SetChangedBits
// adds bits and does.
void CQVReport::SetChanged(uint32_t mask) {
    m_sentBits = m_savedBits = mask;
    for (const auto& item : m_items) item->sentBits = item->savedBits = mask;
}

void CQVReport::DropReadNotification() {
    if (dropNotification) dropNotification(*this);
}

// ------------------------------------------------------------------ uploads

std::unique_ptr<CQVReport> CQVReport::MakeUploadSnapshot() {
    auto copy = std::make_unique<CQVReport>(nullptr);
    // From here on ReadDictation serves the copy from memory and WriteDictation leaves the disk
    // alone, so the report can be edited during an upload.
    copy->m_snapshot = true;
    copy->m_sendsFigures = ReportHooks().SendsFigureTexts();
    copy->rights = rights;
    copy->normalByDefault = normalByDefault;
    copy->CopyFrom(*this);
    // Only after CopyFrom, which sets the study. Without one the copy cannot become the current
    // report.
    copy->m_study = nullptr;
    copy->m_hasInterpretations = m_hasInterpretations;
    copy->m_resultSopUid = m_resultSopUid;
    // CopyFrom keeps the order, so equal positions are the same interpretation. The files are read
    // through this report, as the copy holds no file names.
    for (size_t i = 0; i < m_items.size() && i < copy->m_items.size(); ++i) {
        // The working file is read once: its text goes into the record, its
        // bytes into the multipart body.
        std::optional<std::string> bytes = ReadDictation(m_items[i]->number);
        if (bytes && !bytes->empty()) {
            copy->m_items[i]->soundText =
                EncodeText6Bit(reinterpret_cast<const uint8_t*>(bytes->data()), bytes->size());
            copy->m_items[i]->soundBytes = std::make_shared<const std::string>(std::move(*bytes));
        }
        copy->m_items[i]->figureText = GetKeyImageText(m_items[i]->number);
    }
    return copy;
}

// Carries back the checksums and plain notes that went with the upload. Texts typed meanwhile are
// not touched, and interpretations that no longer exist are passed over.
void CQVReport::ApplyUploadSnapshot(const CQVReport& snapshot) {
    impressionChecksum = snapshot.impressionChecksum;
    for (const auto& sent : snapshot.m_items) {
        CReportInterpretation* item = FindInterpretation(sent->number, false);
        if (!item) continue;
        item->textChecksum = sent->textChecksum;
        item->note = sent->note;
        item->soundText = sent->soundText;
    }
    // Adds the one bit to those already set, because 0x40 is not one of the two replacing values.
    if (snapshot.m_sentBits & 0x40) SetSentChangedBits(0x40);
}
