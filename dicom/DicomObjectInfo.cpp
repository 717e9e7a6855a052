/*
 * Resets records by assigning newly built ones, so the member initialisers in the header alone
 * decide the starting values.
 */
#include "dicom/DicomObjectInfo.h"

void FreeFrameInfo(FrameInfo& info) { info = FrameInfo{}; }

std::vector<FrameInfo> MakeFrameInfoArray(size_t count) { return std::vector<FrameInfo>(count); }

void PrepareObjectImport(DicomObjectInfo& info, const DicomObjectPumpValues* pump) {
    // The reset must come first, as it would wipe the pump's values copied below.
    info = DicomObjectInfo{};
    if (pump == nullptr) return;
    info.cacheKey = pump->cacheKey;
    info.serverScheme = pump->serverScheme;
    info.serverHost = pump->serverHost;
    info.serverPort = pump->serverPort;
    info.serverPath = pump->serverPath;
    info.modalityOverride = pump->modalityOverride;
    info.radiologists = pump->radiologists;
    info.transcriptionists = pump->transcriptionists;
    info.changed = pump->changed ? 1 : 0;
}

void ClearObjectImport(DicomObjectInfo& info) { info = DicomObjectInfo{}; }
