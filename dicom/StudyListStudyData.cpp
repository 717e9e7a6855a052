/*
 * Carries a study-list record from launch values to an inserted record: a copy starts with default
 * binding and sequence number, and MarkInserted gives it the lock block that SetPackedNumber
 * needs.
 */
#include "dicom/StudyListStudyData.h"

#include <mutex>

#include "settings/TextCase.h"

SStudyListStudyData::SStudyListStudyData(const SStudyListStudyData& other)
    : key(other.key),
      secondKey(other.secondKey),
      orderNumber(other.orderNumber),
      patientName(other.patientName),
      kind(other.kind),
      state(other.state) {}

bool SStudyListStudyData::MatchesKey(const SStudyListStudyData& record, const SStudyListStudyData& probe) {
    return EqualNoCase(record.key, probe.key);
}

bool SStudyListStudyData::MatchesSecondKey(const SStudyListStudyData& record, const SStudyListStudyData& probe) {
    return EqualNoCase(record.secondKey, probe.secondKey);
}

void SStudyListStudyData::MarkInserted(int64_t runningNumber) {
    // A second call would replace the block, so its packed number would go back to 0.
    lockBlock = std::make_unique<SStudyListLockBlock>();
    sequenceNumber = runningNumber;
    // The second key is filled before the comparison, so an empty one gives keysDiffer 0, as do
    // "ab" and "AB".
    if (secondKey.empty()) secondKey = key;
    lockBlock->keysDiffer = EqualNoCase(secondKey, key) ? 0 : 1;
}

bool SStudyListStudyData::SetPackedNumber(int32_t number) {
    if (!lockBlock) return false;
    std::lock_guard<CCriticalSection> hold(lockBlock->lock);
    lockBlock->packedNumber = number;
    return true;
}

SStudyListStudyData* SStudyListStudyData::GetMainRecord() const {
    if (!mainEntry || mainEntry->empty()) return nullptr;
    return mainEntry->front();
}
