#pragma once
// A stage of a byte pipeline: takes bytes in chunks of any size as they
// arrive and hands what it makes of them to the next stage.

#include <cstddef>
#include <cstdint>

class CByteTarget {
public:
    virtual ~CByteTarget() = default;
    virtual bool Begin() { return true; }
    // True while the data are accepted; a false answer stops the stream.
    virtual bool Write(const uint8_t* bytes, size_t count) = 0;
    virtual bool End() { return true; }
};
