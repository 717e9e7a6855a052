#pragma once
// What the exported functions look plug-ins' arguments up in: the open
// document of the installed plug-in list, and its images by image ID (the
// list's own image look-up first, when one is set).
#include "dicom/DcvImage.h"
#include "documents/DicomDoc.h"
#include "pluginhost/PluginList.h"

inline CDicomDoc* PluginApiDocument() {
    CPluginList* list = CPluginList::Current();
    return list && list->document ? list->document() : nullptr;
}

class CDcvGroup;
// A series group of the open document (PluginApiStudies.cpp), else null.
CDcvGroup* PluginApiFindGroup(void* handle);

inline CDcvImage* PluginApiFindImage(const char* imageId) {
    if (!imageId || !*imageId) return nullptr;
    CPluginList* list = CPluginList::Current();
    if (list && list->findImage) return list->findImage(imageId);
    CDicomDoc* document = PluginApiDocument();
    return document ? document->FindImageByKey(imageId) : nullptr;
}
