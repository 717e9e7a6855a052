#pragma once
// The image pump of a frame that arrived inside a study package: the package
// process already put its pixels into a cache object, so nothing is fetched;
// the object is handed to the frame's pixel image as the other image pumps
// hand theirs.

#include <cstdint>

#include "server/ImagePump.h"

// The error a package pump without its package data ends with.
enum : uint32_t { kMessageNoPackage = 1111 };

class CKestoloPump : public CImagePump {
public:
    CKestoloPump(CPumpList& list, CServerConnection& connection, CQVCacheManager& cache, IImagePumpMessages& messages,
                 SImagePumpArgs args);

    int32_t GetKinds() override { return kPumpKestolo | (m_args.prefetch ? kPumpBackground : kPumpForeground); }
    // The package object and the bytes it holds, before the start.
    void SetPackageData(CRefPtr<CCacheObject> object, uint32_t size);
    void Start() override;
    void OnDataComplete() override;
    // The package object carries an 8-byte header in front of the pixels.
    bool HasHeader() const { return m_header; }
    int32_t Percent() const { return m_percent; }

private:
    CRefPtr<CCacheObject> m_package;
    uint32_t m_packageSize = 0;
    bool m_header = false;
    bool m_firstData = true;
    int32_t m_percent = 0;
};
