#pragma once
// The image pumps' messages in the program: each is sent to the program's
// hidden window and handled there, on the user-interface thread, by the
// server layer's image-message handler. Once closed (at shutdown) nothing
// more is sent; Close waits for the sends under way, serving them.

#include <atomic>
#include <functional>

#include "server/ImagePumpMessages.h"

class CDcvImage;
class CProgramWindow;

class CProgramImageMessages final : public IImagePumpMessages {
public:
    // Installs itself as the window's handler of the image messages.
    explicit CProgramImageMessages(CProgramWindow& window);
    void SendImageMessage(uint32_t message, const SPumpMessageData& data) override;
    // After the handling: a full image's pixels are complete (its last
    // stage, not a thumbnail); the user-interface thread.
    std::function<void(CDcvImage&)> onImageComplete;
    // On the user-interface thread.
    void Close();

private:
    CProgramWindow& m_window;
    std::atomic<bool> m_open{true};
    std::atomic<int> m_sending{0};
};
