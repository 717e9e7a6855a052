/*
 * Keeps what is known of a cached study beside its objects, and turns both into descriptor text
 * and back. ReadText fills an empty study, SetDetails adds to its fields later, and WriteText
 * lists them with the objects worth keeping. Two figures are derived on demand: a completion rate
 * from the objects' valid bytes, and a rank from the usage and its age. A rate of -1 means not
 * known; MarkChanged sets it, and WriteText and StudyInfoText compute it anew when they find it.
 */
#include "stream/cache/CachedStudy.h"

#include <Poco/Exception.h>
#include <Poco/URI.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "stream/cache/CacheFormat.h"
#include "stream/cache/CacheManager.h"
#include "stream/cache/CacheObject.h"

using cachefmt::OneLine;

namespace {

// Reads a leading decimal number and ignores what follows it, so "12abc" gives 12. The copy
// supplies the terminator strtoll needs, which a string_view does not promise. On failure out
// keeps its value, and ReadText relies on that to keep a field's default.
bool ParseInt32(std::string_view text, int32_t& out) {
    std::string copy(text.substr(0, 32));
    if (copy.empty()) return false;
    char* end = nullptr;
    errno = 0;
    const long long value = std::strtoll(copy.c_str(), &end, 10);
    if (errno || end == copy.c_str() || value < INT32_MIN || value > INT32_MAX) return false;
    out = int32_t(value);
    return true;
}

bool ParseRate(std::string_view text, double& out) {
    std::string copy(text.substr(0, 64));
    char* end = nullptr;
    const double value = std::strtod(copy.c_str(), &end);
    // The range admits -1, the mark of an unknown rate, and the finite test turns away "nan" and
    // "inf", which strtod accepts.
    if (end == copy.c_str() || !std::isfinite(value) || value < -1.0 || value > 100.0) return false;
    out = value;
    return true;
}

}  // namespace

std::string VersionOfPackedUrl(std::string_view url) {
    const size_t query = url.find('?');
    if (query == std::string_view::npos) return {};
    size_t at = query + 1;
    while (at < url.size()) {
        size_t end = url.find('&', at);
        if (end == std::string_view::npos) end = url.size();
        const std::string_view pair = url.substr(at, end - at);
        // The name is compared at the start of a pair, so "?at=1&t=5" yields "5" and not "1". The
        // first match wins.
        if (pair.substr(0, 2) == "t=") return OneLine(pair.substr(2));
        at = end + 1;
    }
    return {};
}

CQVCachedStudy::CQVCachedStudy(CCacheManager& manager, std::string key, std::string folder)
    : CCacheGroup(manager, std::move(key), std::move(folder)) {}

CCacheObject* CQVCachedStudy::NewObject(std::string_view url, const std::string& name, uint32_t size,
                                        uint32_t valid) {
    auto* object = new CQVCacheObject(&m_manager, this, url, name, size, valid);
    InsertObject(object);
    MarkChanged();
    return object;
}

void CQVCachedStudy::MarkChanged() {
    m_changed = true;
    m_studyRate = -1.0;
    // The manager's index is flagged along with the study, so a change to one object reaches both.
    m_manager.m_indexChanged = true;
}

bool CQVCachedStudy::RemoveObjectByPath(const std::string& path) {
    const bool removed = CCacheGroup::RemoveObjectByPath(path);
    MarkChanged();
    return removed;
}

bool CQVCachedStudy::ReadText(std::string_view text) {
    std::lock_guard<CCriticalSection> lock(m_lock);
    // Reading only fills a study that has no objects yet; it never merges into a loaded one. A
    // false return further down leaves the fields and objects read so far in place.
    if (!m_objects.empty()) return false;
    // Lines "key value"; CR LF or LF.
    std::vector<std::string_view> lines;
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find('\n', at);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(at, end - at);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        at = end + 1;
    }
    auto split = [](std::string_view line, std::string_view& word, std::string_view& value) {
        const size_t space = line.find_first_of(" \t");
        // Without a blank, space is npos and the whole line becomes the word, with an empty value.
        word = line.substr(0, space);
        value = space == std::string_view::npos ? std::string_view() : line.substr(space);
        const size_t start = value.find_first_not_of(" \t");
        value = start == std::string_view::npos ? std::string_view() : value.substr(start);
    };
    for (size_t i = 0; i < lines.size(); ++i) {
        std::string_view word, value;
        split(lines[i], word, value);
        const std::string v(value);
        if (word == "StudyEnd") break;
        if (word == "StudyIdentifier") {
            // A key given at construction wins over the one in the text.
            if (m_key.empty()) m_key = v;
        } else if (word == "FrameRequest") {
            m_frameRequest = v;
        } else if (word == "DocumentRequest") {
            m_documentRequest = v;
        } else if (word == "UserName") {
            m_userName = v;
        } else if (word == "MultiPart") {
            m_multiPart = v == "TRUE";
        } else if (word == "StudyUID") {
            m_studyUid = v;
        } else if (word == "SourceStudyUID") {
            m_sourceStudyUid = v;
        } else if (word == "PatientsName") {
            m_patientsName = v;
        } else if (word == "StudyDate") {
            m_studyDate = v;
        } else if (word == "StudyTime") {
            m_studyTime = v;
        } else if (word == "Modality") {
            m_modality = v;
        } else if (word == "PackedURL") {
            m_packedUrl = v;
            m_version = VersionOfPackedUrl(v);
        } else if (word == "ServiceType") {
            ParseInt32(v, m_serviceType);
        } else if (word == "ServerName") {
            m_serverName = v;
        } else if (word == "PackedNo") {
            ParseInt32(v, m_packedNo);
        } else if (word == "StudyRate") {
            double rate = m_studyRate;
            // A rate that does not parse leaves the current one, so a damaged line costs only a
            // later computation.
            if (ParseRate(v, rate)) m_studyRate = rate;
        } else if (word == "Compression") {
            m_compression = v;
        } else if (word == "Local") {
            m_local = v == "TRUE";
        } else if (word == "AccessionNumber") {
            m_accessionNumber = v;
        } else if (word == "PatientID") {
            m_patientId = v;
        } else if (word == "CacheObjectCount") {
            int32_t count = 0;
            if (!ParseInt32(v, count) || count < 0) return false;
            for (int32_t n = 0; n < count; ++n) {
                // The count promises that many "CO" lines directly after it. The index is shared
                // with the outer loop, which therefore resumes behind the list. A missing or
                // different line fails the whole read, while a "CO" line with unusable content is
                // merely skipped and still uses up its place.
                if (++i >= lines.size()) return false;
                std::string_view coWord, coValue;
                split(lines[i], coWord, coValue);
                if (coWord != "CO") return false;
                SObjectLine parsed;
                if (!ParseObjectLine(coValue, parsed) || parsed.size == 0) continue;
                if (m_objects.count(SMapCStringKey(parsed.name))) continue;  // listed twice
                // Inserted directly rather than through NewObject, whose MarkChanged would discard
                // the rate just read and flag a freshly loaded study as changed.
                auto* object = new CQVCacheObject(&m_manager, this, {}, parsed.name, parsed.size, parsed.valid);
                object->m_value = parsed.value;
                object->m_type = parsed.type;
                InsertObject(object);
            }
        }
        // "StudyDirectoryInCache", "StudyDirectory", a lone "CO" and unknown words are ignored.
    }
    // Values from -1 up to -0.5 fold into the one mark for unknown.
    if (m_studyRate < -0.5) m_studyRate = -1.0;
    return true;
}

void CQVCachedStudy::WriteText(std::string& out) {
    // The rate must be settled before the lines are built, because it is written as a number like
    // the other fields.
    if (m_studyRate < -0.5) ComputeRate();
    auto line = [&](const char* key, const std::string& value) {
        out += key;
        out += ' ';
        // ReadText splits the text at line ends, so each value passes through OneLine before it is
        // written.
        out += OneLine(value);
        out += "\r\n";
    };
    char number[64];
    line("StudyIdentifier", m_key);
    line("StudyDirectoryInCache", m_folder);
    line("FrameRequest", m_frameRequest);
    line("DocumentRequest", m_documentRequest);
    line("UserName", m_userName);
    line("MultiPart", m_multiPart ? "TRUE" : "FALSE");
    line("StudyUID", m_studyUid);
    line("SourceStudyUID", m_sourceStudyUid);
    line("PatientsName", m_patientsName);
    line("StudyDate", m_studyDate);
    line("StudyTime", m_studyTime);
    line("Modality", m_modality);
    line("PackedURL", m_packedUrl);
    std::snprintf(number, sizeof number, "%d", int(m_serviceType));
    line("ServiceType", number);
    line("ServerName", m_serverName);
    std::snprintf(number, sizeof number, "%d", int(m_packedNo));
    line("PackedNo", number);
    line("Compression", m_compression);
    line("Local", m_local ? "TRUE" : "FALSE");
    std::snprintf(number, sizeof number, "%3.0f", m_studyRate.load());
    line("StudyRate", number);
    line("AccessionNumber", m_accessionNumber);
    line("PatientID", m_patientId);
    std::vector<std::string> objects;
    for (auto& [key, object] : m_objects)
        // Objects deleted with their last reference (the package memory's
        // temporaries) are never listed: they do not outlive the run.
        if (object->Size() > 0 && !object->FileDeleted() && object->Disposal() != 2 && object->Disposal() != 3)
            objects.push_back(object->FormatLine());
    // Sorting makes the text independent of the map's order. The count below is taken from this
    // filtered list, not from the map, so it matches the number of "CO" lines ReadText will
    // demand.
    std::sort(objects.begin(), objects.end());
    std::snprintf(number, sizeof number, "%d", int(objects.size()));
    line("CacheObjectCount", number);
    for (const std::string& object : objects) line("CO", object);
    line("StudyEnd", "================");
}

void CQVCachedStudy::SetUsage(int32_t cycle, int32_t usage, int32_t value) {
    // An opened study does not turn prefetched within the minute it was used.
    if (m_usage == 1 && usage == 2 && m_timeTag == cachefmt::CacheMinutesNow()) return;
    m_cycle = cycle;
    m_usage = usage;
    m_usageValue = value;
}

uint32_t CQVCachedStudy::Rank() {
    const uint32_t now = cachefmt::CacheMinutesNow();
    // A prefetched study of an old cycle counts as opened that long ago.
    int32_t prefetched = 2;
    // With a prefetch cycle of 6, a study of cycle 5 stays prefetched and one of cycle 4 turns
    // opened; a usage value of 30 then sets its time tag 30 minutes back. The exchange lets a
    // single thread make the change, so the tag is set once.
    if (m_cycle + 1 < m_manager.PrefetchCycle() && m_usage.compare_exchange_strong(prefetched, 1))
        SetTimeTag(now - uint32_t(m_usageValue.load()));
    if (IsRedirected()) return 0;
    switch (m_usage.load()) {
    case 1: {
        const uint32_t tag = TimeTag();
        if (tag == 0xFFFFFFFFu) return 0;
        const uint32_t age = now - tag;
        // Each use generation since the study's own weighs as much as five minutes: a study 7
        // minutes old but 3 generations behind ranks 15, and one 40 minutes old ranks 40.
        const uint32_t generations = 5u * uint32_t(m_manager.Host().GetUseGeneration() - m_cycle);
        return std::max(age, generations);
    }
    case 2: return uint32_t(m_usageValue);
    default: return 0;
    }
}

void CQVCachedStudy::SetDetails(const SStudyDetails& d) {
    std::lock_guard<CCriticalSection> lock(m_lock);
    // The study UID and the local flag are replaced on each call. Fields passed to takeOnce keep
    // their first non-empty value, the packed number only grows, and the accession number and
    // patient ID are replaced by non-empty values only.
    m_studyUid = OneLine(d.studyUid);
    auto takeOnce = [](std::string& field, const std::string& value) {
        if (field.empty()) field = OneLine(value);
    };
    takeOnce(m_sourceStudyUid, d.sourceUid);
    takeOnce(m_patientsName, d.patientName);
    takeOnce(m_studyDate, d.studyDate);
    takeOnce(m_studyTime, d.studyTime);
    takeOnce(m_modality, d.modality);
    if (m_packedUrl.empty() && !d.packedUrl.empty()) {
        // URL and version are set before the parse, so they stay even when Poco rejects the text.
        m_packedUrl = OneLine(d.packedUrl);
        m_version = VersionOfPackedUrl(m_packedUrl);
        try {
            Poco::URI uri(m_packedUrl);
            const bool secure = uri.getScheme() == "https";
            m_serviceType = secure ? 4107 : 3;
            m_serverName = uri.getHost();
            // The port is added only when it is not the scheme's default: https on 8443 gives
            // "host:8443", on 443 just "host".
            if (uri.getPort() != (secure ? 443 : 80)) m_serverName += ":" + std::to_string(uri.getPort());
        } catch (const Poco::Exception&) {
            // not a URL: the server fields stay as they are
        }
    }
    takeOnce(m_compression, d.compression);
    m_packedNo = std::max(m_packedNo, d.packedNo);
    m_local = d.local;
    if (!d.accessionNumber.empty()) m_accessionNumber = OneLine(d.accessionNumber);
    if (!d.patientId.empty()) m_patientId = OneLine(d.patientId);
    MarkChanged();
}

void CQVCachedStudy::SetStoredSize(uint64_t bytes) {
    if (!m_storedMode) return;
    // The old size must leave the total before m_storedSize is overwritten, since it is the only
    // record of what was added. Going from 100 to 140 bytes thus raises the total by 40.
    m_manager.SubtractUsed(m_storedSize.load());
    m_manager.RefreshAvailable();
    m_storedSize = bytes;
    m_manager.AddUsed(int64_t(bytes));
}

double CQVCachedStudy::ComputeRate() {
    uint64_t sizes[4] = {}, valids[4] = {};
    int64_t counts[4] = {};
    {
        // An object whose last reference goes leaves the table under this lock.
        std::lock_guard<CCriticalSection> lock(m_lock);
        for (auto& [key, object] : m_objects) {
            // The cast is unchecked and relies on the objects in this map being CQVCacheObject, as
            // NewObject and ReadText create them.
            const int32_t type = static_cast<CQVCacheObject*>(object)->m_type;
            if (type < 1 || type > 3) continue;
            ++counts[type];
            sizes[type] += object->Size();
            valids[type] += object->ValidLength();
        }
    }
    // With nothing to measure, the stored rate stands, which may still be -1.
    if (!counts[1] && !counts[2] && !counts[3]) return m_studyRate;
    // A type whose sizes sum to zero counts as 0 percent, which also avoids a division by zero.
    auto percent = [&](int type) { return sizes[type] ? double(valids[type]) * 100.0 / double(sizes[type]) : 0.0; };
    int32_t pixelClass = m_manager.Host().GetPixelClass(m_modality, m_local);
    if (pixelClass == 128) pixelClass = m_local ? 0 : 2;
    // The count of type 2 is used below as the number of type 3 objects to expect, and doubling it
    // here expects two for each.
    if (pixelClass == 2 && m_manager.Host().GetLevelCountOfModality(m_modality) != 1) counts[2] *= 2;
    // Type 3 objects not yet in the study count as empty. With 5 of 10 expected and those half
    // filled, images is 50 * 5 / 10 = 25; if types 1 and 2 are complete, the rate becomes 10 + 10
    // + 20 = 40.
    const double images =
        counts[3] < counts[2] && counts[2] ? percent(3) * double(counts[3]) / double(counts[2]) : percent(3);
    m_studyRate = 0.1 * percent(2) + 0.1 * percent(1) + 0.8 * images;
    return m_studyRate;
}

std::string CQVCachedStudy::StudyInfoText(int format) {
    if (m_studyRate < -0.5) ComputeRate();
    // Rounds to the nearest whole number: 99.6 becomes 100. A rate still at -1 gives int(-0.5), so
    // an unknown rate is reported as 0.
    const int rounded = int(m_studyRate + 0.5);
    if (format == 1)
        return "<StudyInfo><StudyUID>" + cachefmt::XmlEscape(m_studyUid) + "</StudyUID><StudyRate>" + std::to_string(rounded) +
               "</StudyRate><AccessionNumber>" + cachefmt::XmlEscape(m_accessionNumber) + "</AccessionNumber><PatientID>" +
               cachefmt::XmlEscape(m_patientId) + "</PatientID></StudyInfo>";
    return "StudyUID " + OneLine(m_studyUid) + "\r\nStudyRate " + std::to_string(rounded) + "\r\n";
}
