#pragma once
// The study list's record of one study a launch names: its two keys, the
// launch texts it carries, its place (main entry, sequence number) and, once
// the study list has inserted it, its lock block. Records are found by either
// key, compared without regard to case; the study list inserts copies, never
// the caller's record.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/Sync.h"

class CDcvStudy;
class CDicomDoc;
struct SStudyListStudyData;

// Made by the study list when it inserts a record.
struct SStudyListLockBlock {
    CCriticalSection lock{256};
    int32_t packedNumber = 0;
    uint8_t keysDiffer = 0;
    CDicomDoc* document = nullptr;
};

using StudyListMainEntry = std::vector<SStudyListStudyData*>;

struct SStudyListStudyData {
    std::string key;
    std::string secondKey;
    std::string orderNumber;
    std::string patientName;
    int32_t kind = 0;   // 1 current, 2 unrelated, 3 prior, 0 not set
    int32_t state = 0;  // 0 live; the study's release sets 1
    StudyListMainEntry* mainEntry = nullptr;  // owned by the study list
    CDcvStudy* study = nullptr;               // bound study, not owned
    int64_t sequenceNumber = -1;
    std::string furtherText1;
    std::string scheme;
    std::string host;
    uint16_t port = 0;
    std::string furtherText2;
    std::string furtherText3;
    std::unique_ptr<SStudyListLockBlock> lockBlock;

    SStudyListStudyData() = default;
    // Copies the launch values only: the copy is unbound and not inserted.
    SStudyListStudyData(const SStudyListStudyData& other);
    SStudyListStudyData& operator=(const SStudyListStudyData&) = delete;

    // The predicates of the study list's two searches.
    static bool MatchesKey(const SStudyListStudyData& record, const SStudyListStudyData& probe);
    static bool MatchesSecondKey(const SStudyListStudyData& record, const SStudyListStudyData& probe);

    // What insertion fixes on the copy: the lock block, the running number,
    // an empty second key taking the key, and the keys-differ flag.
    void MarkInserted(int64_t runningNumber);

    // Stores the packed number under the block's lock; false before insertion
    // (there is no block to hold it).
    bool SetPackedNumber(int32_t number);

    // The first record of this record's main entry; null without one (also
    // for an empty entry, which only a faulty caller can make).
    SStudyListStudyData* GetMainRecord() const;
};
