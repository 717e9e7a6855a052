/*
 * Keeps the tables that link element names in stored image-processing data to the tag numbers the
 * persisted classes read and write.
 */
#include "imaging/ProcessingTags.h"

SProcessingTagTables& ProcessingTags() {
    // Built on first use and shared by all callers; it stays empty until FillProcessingTags runs.
    static SProcessingTagTables tables;
    return tables;
}

void FillProcessingTags() {
    SProcessingTagTables& t = ProcessingTags();
    t.store.AddTag(1, "PresetGroupList");
    t.store.AddTag(2, "PresetGroup");
    const char* presetTags[] = {"PresetContainer", "Preset", "PresetName", "PresetDesc", "Factory",
                                "Modality", "PresetFilter", "GeneratorName", "PresetData"};
    // Tags follow array position, so "PresetContainer" is 1 and "PresetData" is 9; reordering the
    // names would renumber them.
    for (int i = 0; i < 9; ++i) t.preset.AddTag(i + 1, presetTags[i]);
    t.copy.AddTag(1, "ImageProcessing");
    const char* setTags[] = {"FilterSet", "Preset", "Owner", "Name", "Data"};
    for (int i = 0; i < 5; ++i) t.filterSet.AddTag(i + 1, setTags[i]);
    t.filter.AddTag(1, "Filter");
    t.filter.AddTag(2, "Name");
    t.filter.AddTag(3, "Data");
    t.dataList.AddTag(1, "IPDataList");
    t.doubleData.AddTag(1, "DoubleData");
    t.listData.AddTag(1, "ListData");
    t.boolData.AddTag(1, "BoolData");
}

void ClearProcessingTags() {
    SProcessingTagTables& t = ProcessingTags();
    // A table added to the struct has to be listed here as well, or it keeps its tags.
    for (SStringTagLookUpTable* table : {&t.store, &t.preset, &t.filterSet, &t.copy, &t.filter, &t.dataList,
                                         &t.doubleData, &t.listData, &t.boolData})
        table->RemoveAll();
}
