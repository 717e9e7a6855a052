#pragma once
// What the image pumps tell the user-interface thread, as the messages to
// the hidden message window carry it. The application posts them to its
// message window, where the image record takes the pixels; tests answer
// them with a message window of their own.

#include <cstdint>
#include <string>

#include "settings/ReferenceCounted.h"
#include "stream/cache/CacheObject.h"

class CDcvImage;
class CPumpedPixels;

enum : uint32_t {
    kMsgFullImageReady = 40963,   // pixels of a full image are in place
    kMsgThumbnailReady = 40964,   // pixels of a thumbnail are in place
    kMsgCompressionInfo = 40975,  // a decode stage is done
    kMsgPumpProgress = 40994,     // bytes arrived
    kMsgPumpCompletion = 40995,   // the image is final
    kMsgImageComplete = 41017,    // a decoded image the cache held whole: attach, information, completion
};

struct SPumpMessageData {
    // Out of line: the counted members need the complete types.
    SPumpMessageData();
    ~SPumpMessageData();
    SPumpMessageData(const SPumpMessageData&);
    SPumpMessageData& operator=(const SPumpMessageData&);

    int32_t document = 0;
    std::string objectName;
    int32_t frame = 0;
    bool thumbnail = false;
    int32_t compressionKind = 0;  // 0 uncompressed, 2 wavelet
    uint64_t received = 0;        // bytes of the transfer object
    uint64_t originalSize = 0;    // bytes of the transfer object when whole
    uint64_t decodedBytes = 0;    // valid bytes of the pixel buffer
    bool partial = false;         // more refinement may follow
    int32_t percent = 0;          // progress messages
    CRefPtr<CCacheObject> pixels; // the pixel buffer (the decoded object)
    // The frame's image record and its pixel object, when the pump serves
    // one, counted: the pump may end and let go of them on another thread
    // while the message is being handled.
    CRefPtr<CDcvImage> image;
    CRefPtr<CPumpedPixels> pixelObject;
};

class IImagePumpMessages {
public:
    virtual ~IImagePumpMessages() = default;
    // Sent synchronously to the message window, from a transfer or decode thread.
    virtual void SendImageMessage(uint32_t message, const SPumpMessageData& data) = 0;
};
