#include "settings/InputData.h"

namespace {
std::atomic<IInputDataThreadBridge*> g_bridge{nullptr};
}

void SetInputDataThreadBridge(IInputDataThreadBridge* bridge) { g_bridge.store(bridge); }

IInputDataThreadBridge* GetInputDataThreadBridge() { return g_bridge.load(); }
