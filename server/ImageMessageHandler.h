#pragma once
// The message window's side of the image pumps' messages: what 40963-41017
// do to the frame's image record on the user-interface thread. The
// application's hidden message window calls it for each message it gets;
// tests call it from a message window of their own.

#include <cstdint>

#include "server/ImagePumpMessages.h"

// True when the message is one of the image messages (and was handled).
bool HandleImageMessage(uint32_t message, const SPumpMessageData& data);
