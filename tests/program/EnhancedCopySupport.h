#pragma once
// A tile's enhanced copy made as the enhancement tool makes it: the first
// generator of the store with its default parameters, run until the copy
// shows its result.
#include <gtest/gtest.h>

#include "imaging/FilterSet.h"
#include "imaging/GeneratorStore.h"
#include "imaging/ProcessedImage.h"
#include "tests/program/ActivePanelSupport.h"
#include "viewport/TileImg.h"

namespace program_test {

// The copy, once its result shows; null (with a failure) when none could be made.
inline CProcessedDicomImageData* EnhanceWithTheFirstGenerator(CProgram& program, CTileImg* tile) {
    CProcessedDicomImageData* copy = tile != nullptr ? tile->GetOrCreateProcessedCopy() : nullptr;
    IIPGeneratorStore* store = TheGeneratorStore();
    if (copy == nullptr || store == nullptr || store->GetGeneratorCount() == 0) {
        ADD_FAILURE() << "an enhanced copy can be made";
        return nullptr;
    }
    IImageProcessingGeneratorData* generator = store->GetGeneratorAt(store->GetGeneratorPosition(0));
    CRefPtr<SIPFilterSetData> set(new SIPFilterSetData);
    auto* filter = new SIPFilterData;
    filter->generator = generator;
    filter->parameters = generator->CreateDefaultData();
    set->AddFilter(filter);
    copy->SetFilterSet(set.Get());
    copy->NotifyFilterSetChanged();
    if (!InputsPumpUntil(program, [&] { return copy->GetShownResult() != nullptr; })) {
        ADD_FAILURE() << "the enhanced copy was made";
        return nullptr;
    }
    return copy;
}

}  // namespace program_test
