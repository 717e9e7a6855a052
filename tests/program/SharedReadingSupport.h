#pragma once
// A shared reading that another peer leads: the viewer joined it without
// control; asked for the control, the peers hand it over at once.
#include "app/dialogs/Confirmations.h"

namespace program_test {

struct SSharedReading final : ICollaborationSession {
    int State() override { return kJoined; }
    bool HoldsControl() override { return holds; }
    bool HasPeers() override { return true; }
    void RequestControl() override {
        ++requests;
        holds = true;
    }
    bool IsControlRequestPending() override { return false; }
    void DropSession() override {}
    bool holds = false;
    int requests = 0;
};

}  // namespace program_test
