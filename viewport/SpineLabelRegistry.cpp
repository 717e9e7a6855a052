/*
 * Keeps the installed factory for spine label registries, makes registries with it, and has the
 * host's current registry, if there is one, update its groups.
 */
#include "viewport/SpineLabelRegistry.h"

#include "viewport/ImagePanelHost.h"

namespace {
FSpineLabelRegistryFactory& Factory() {
    static FSpineLabelRegistryFactory factory;
    return factory;
}
}  // namespace

void SetSpineLabelRegistryFactory(FSpineLabelRegistryFactory factory) { Factory() = std::move(factory); }

std::unique_ptr<ISpineLabelRegistry> MakeSpineLabelRegistry() { return Factory() ? Factory()() : nullptr; }

void ReapplySpineLabelGroups() {
    if (ISpineLabelRegistry* labels = ImagePanelHostOrDefault().GetSpineLabels()) labels->UpdateAll();
}
