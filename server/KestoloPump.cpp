/*
 * Takes a frame whose pixels already lie in a cache object through the steps of an image pump,
 * with no transfer. SetPackageData has to come before Start, which joins the list, publishes the
 * object as both cached and decoded data, attaches it to the pixel image and then calls
 * OnDataComplete itself. That call works out the load percentage, sends the messages and ends the
 * pump.
 */
#include "server/KestoloPump.h"

#include <algorithm>
#include <mutex>

#include "server/PumpedPixels.h"

CKestoloPump::CKestoloPump(CPumpList& list, CServerConnection& connection, CQVCacheManager& cache,
                           IImagePumpMessages& messages, SImagePumpArgs args)
    : CImagePump(list, connection, cache, messages, std::move(args), "raw", 0) {}

void CKestoloPump::SetPackageData(CRefPtr<CCacheObject> object, uint32_t size) {
    m_package = std::move(object);
    m_packageSize = size;
}

void CKestoloPump::Start() {
    // Thumbnails get 20 more than full images, and background values (80, 100) stay below
    // foreground ones (250, 270).
    m_priorityBase = m_args.thumbnail ? (m_background ? 100 : 270) : (m_background ? 80 : 250);
    m_key = MakeAddress();
    if (!JoinList()) {
        DonePumping();
        return;
    }
    if (!m_package) {
        // Nothing was extracted for this frame: there is nothing to show.
        Finish(kMessageNoPackage, kMessageNoPackage);
        return;
    }
    {
        std::lock_guard<CCriticalSection> lock(m_lock);
        m_cacheObject = m_package;
        m_decoded = m_package;
    }
    m_package->SetValidLength(m_packageSize);
    uint32_t word = 0;
    m_package->ReadHeaderField(4, word);
    // Keeps the top bit of the word at offset 4 and replaces the lower 31 with the size:
    // 0x80000010 with size 0x200 becomes 0x80000200.
    m_package->WriteHeaderField(4, (word & 0x80000000u) | (m_packageSize & 0x7FFFFFFFu));
    m_decodedBytes = m_packageSize;
    // The frame's pixel image reads the package object itself (8 bytes in
    // when the object carries a header in front of the pixels).
    const uint64_t size = m_package->Size();
    const uint32_t offset = m_args.byteSize && size == uint64_t(m_args.byteSize) + 8 ? 8 : 0;
    const uint64_t valid = std::min<uint64_t>(m_packageSize, size);
    // The sizes are unsigned, so with an offset of 8 and only 5 valid bytes a plain subtraction
    // would wrap to a huge length; it becomes 0 instead.
    if (const CRefPtr<CPumpedPixels> pixels = PixelObject())
        pixels->SetSizes(size - offset, valid > offset ? valid - offset : 0);
    AttachPixels(m_package, offset);
    OnDataComplete();
}

void CKestoloPump::OnDataComplete() {
    bool complete = false;
    {
        std::lock_guard<CCriticalSection> lock(m_lock);
        const int32_t state = State();
        if (state != kPumpFailed && state != kPumpDone && m_decoded) {
            if (m_firstData) {
                m_firstData = false;
                m_header = m_decoded->Size() == uint64_t(m_args.byteSize) + 8;
            }
            m_decodedBytes = m_decoded->ValidLength();
            // A frame with no expected size counts as complete; otherwise 250 valid bytes of 1000
            // give 25, capped at 100.
            const uint64_t expected = m_header ? m_decoded->Size() - 8 : m_args.byteSize;
            // In 64 bits: a frame of several hundred megabytes must not overflow.
            m_percent = expected ? int32_t(std::min<uint64_t>(m_decodedBytes.load() * 100 / expected, 100)) : 100;
            complete = true;
        }
    }
    // Messages go out with m_lock released, and the state becomes kPumpDone only after them.
    if (complete) {
        if (!m_background && m_percent == 100) {
            SPumpMessageData info = Message(true);
            info.percent = m_percent;
            m_messages.SendImageMessage(kMsgCompressionInfo, info);
        }
        PostCompletionInfo(false);
        std::lock_guard<CCriticalSection> lock(m_lock);
        SetState(kPumpDone);
    }
    DonePumping();
}
