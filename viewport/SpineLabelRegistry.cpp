#include "viewport/SpineLabelRegistry.h"

namespace {
FSpineLabelRegistryFactory& Factory() {
    static FSpineLabelRegistryFactory factory;
    return factory;
}
}  // namespace

void SetSpineLabelRegistryFactory(FSpineLabelRegistryFactory factory) { Factory() = std::move(factory); }

std::unique_ptr<ISpineLabelRegistry> MakeSpineLabelRegistry() { return Factory() ? Factory()() : nullptr; }
