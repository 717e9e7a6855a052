#pragma once
// Whether a frame's monitor is driven by a medical display board. The
// board's library (the vendor's "mdpcint" on the original platform) has no
// Linux counterpart, so it is reached through this interface; the only real
// implementation reports no board. Each call answers 0 on success; a missing
// entry answers kMissingEntry.

#include <cstdint>

#include "platform/Gdi.h"
#include "platform/Types.h"

class IDisplayBoardLibrary {
public:
    static constexpr int kMissingEntry = -1;
    virtual ~IDisplayBoardLibrary() = default;
    // False: no library (no board).
    virtual bool Load() = 0;
    virtual void Free() {}
    virtual int GetLibraryVersion(uint32_t* version) = 0;
    virtual int GetDriverVersion(HDC dc, uint32_t* version) = 0;
    virtual int GetBoardType(HDC dc, uint32_t* type) = 0;
    virtual int GetNumBoards(HDC dc, uint32_t* count) = 0;
    virtual int GetNumScreens(HDC dc, uint16_t* count) = 0;
    virtual int GetScreenDimensions(HDC dc, uint16_t index, int32_t* width, int32_t* height) = 0;
    virtual int GetScreenPlacement(HDC dc, uint16_t index, int32_t* x, int32_t* y) = 0;
};

// The library as it is here: never there.
class CNoDisplayBoard final : public IDisplayBoardLibrary {
public:
    bool Load() override { return false; }
    int GetLibraryVersion(uint32_t*) override { return kMissingEntry; }
    int GetDriverVersion(HDC, uint32_t*) override { return kMissingEntry; }
    int GetBoardType(HDC, uint32_t*) override { return kMissingEntry; }
    int GetNumBoards(HDC, uint32_t*) override { return kMissingEntry; }
    int GetNumScreens(HDC, uint16_t*) override { return kMissingEntry; }
    int GetScreenDimensions(HDC, uint16_t, int32_t*, int32_t*) override { return kMissingEntry; }
    int GetScreenPlacement(HDC, uint16_t, int32_t*, int32_t*) override { return kMissingEntry; }
};

// 1 when a screen of the board overlaps `monitor`, else 0 (no library, a
// failing or missing call, or no screen on it).
int QueryDisplayBoard(IDisplayBoardLibrary& library, HDC dc, const RECT& monitor);
