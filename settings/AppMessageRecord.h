#pragma once
// What a sender of an application message and a handler installed on the
// message window share: the base of the records that travel in a message
// parameter, and the handler of a message whose work lies in a later folder
// (documents, the transfer layer). Declared here, below them all, so that
// the transfers post and handle messages without knowing the window.

#include "platform/Types.h"

// Base of every record that travels in a message parameter. The sender
// creates a record, the handler deletes it on every path, through this base.
class CAppMessageRecord {
public:
    virtual ~CAppMessageRecord() = default;
};

// The result of a sent image or presentation state (40984, 40985).
struct SSentObjectResult : CAppMessageRecord {
    int documentId = -1;
    int failed = 0;
    void* object = nullptr;
};

// Handles an application message on the user-interface thread; it owns the
// record the message carries.
class IAppMessageHandler {
public:
    virtual ~IAppMessageHandler() = default;
    virtual LRESULT HandleAppMessage(UINT msg, WPARAM wParam, LPARAM lParam) = 0;
};
