#pragma once
// The tag tables of image-processing persistence: one per class, filled when
// the generator store is constructed and emptied when it is destroyed.

#include "settings/TagLookUpTable.h"

struct SProcessingTagTables {
    SStringTagLookUpTable store;       // 1 "PresetGroupList", 2 "PresetGroup"
    SStringTagLookUpTable preset;      // preset containers and generators
    SStringTagLookUpTable copy;        // 1 "ImageProcessing"
    SStringTagLookUpTable filterSet;   // 1 "FilterSet" .. 5 "Data"
    SStringTagLookUpTable filter;      // 1 "Filter", 2 "Name", 3 "Data"
    SStringTagLookUpTable dataList;    // 1 "IPDataList"
    SStringTagLookUpTable doubleData;  // 1 "DoubleData"
    SStringTagLookUpTable listData;    // 1 "ListData"
    SStringTagLookUpTable boolData;    // 1 "BoolData"
};

SProcessingTagTables& ProcessingTags();
void FillProcessingTags();
void ClearProcessingTags();
