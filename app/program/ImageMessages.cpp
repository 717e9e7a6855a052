/*
 * Carries pump messages from any thread to the program window with a blocking send and handles
 * them there. The open flag and the count of sends under way together let Close shut the path
 * without leaving a sender stuck.
 */
#include "app/program/ImageMessages.h"

#include <thread>

#include "app/program/ProgramWindow.h"
#include "dicom/DcvImage.h"
#include "platform/MessageQueue.h"
#include "server/ImageMessageHandler.h"

CProgramImageMessages::CProgramImageMessages(CProgramWindow& window) : m_window(window) {
    m_window.onMessage = [this](UINT msg, WPARAM, LPARAM lParam) -> LRESULT {
        if (!lParam) return 0;
        // The data stays the sender's; the pointer holds good only because the sender waits until
        // this handler returns.
        const auto& data = *reinterpret_cast<const SPumpMessageData*>(lParam);
        const bool handled = HandleImageMessage(msg, data);
        const bool complete = msg == kMsgPumpCompletion || msg == kMsgImageComplete;
        if (handled && complete && data.image && !data.thumbnail && !data.partial && onImageComplete)
            onImageComplete(*data.image);
        return handled ? 1 : 0;
    };
}

void CProgramImageMessages::SendImageMessage(uint32_t message, const SPumpMessageData& data) {
    // Counted before the flag is read: a sender either sees the path closed, or is already in the
    // count that Close waits for.
    ++m_sending;
    if (m_open) m_window.Send(message, 0, reinterpret_cast<LPARAM>(&data));
    --m_sending;
}

void CProgramImageMessages::Close() {
    m_open = false;
    // A pump thread waiting in a send is served here, or it could wait for
    // a thread that no longer reads its messages.
    MSG m;
    while (m_sending.load() > 0) {
        // PeekMessage delivers messages sent from other threads as a side effect; with PM_NOREMOVE
        // the posted ones stay queued.
        if (PeekMessage(&m, nullptr, 0, 0, PM_NOREMOVE)) continue;
        std::this_thread::yield();
    }
    // Removed only after the last send has returned, as the handler captures this object.
    m_window.onMessage = nullptr;
}
