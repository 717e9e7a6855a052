#include "dicom/PSData.h"

#include <algorithm>
#include <cstdio>

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdatset.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcsequen.h>

#include "dicom/DcvImage.h"
#include "dicom/DcvStudy.h"
#include "dicom/DicomFileHolder.h"

std::atomic<int32_t>& PresentationStateCounter() {
    static std::atomic<int32_t> counter{0};
    return counter;
}

std::string MakePresentationStateLabel(int32_t number, const std::string& name) {
    char prefix[24];
    std::snprintf(prefix, sizeof prefix, "#%03d ", number);
    return prefix + name;
}

CPSData::CPSData(CDcvStudy* owner, CDicomFileHolder* holder) : study(owner), m_holder(holder) {
    if (m_holder) m_holder->AddRef();
}

CPSData::~CPSData() {
    ClearItems();
    if (m_holder) m_holder->Release();
}

void CPSData::ClearItems() {
    for (SPSItem& item : items)
        for (CDcvImage* image : item.figures) image->Release();
    items.clear();
}

void CPSData::AddFigure(size_t item, CDcvImage* image) {
    if (!image) return;
    if (item >= items.size()) item = items.size(), items.emplace_back();
    image->AddRef();
    items[item].figures.push_back(image);
}

bool CPSData::ShowsImage(const CDcvImage* image) const {
    for (const SPSItem& item : items)
        if (std::find(item.figures.begin(), item.figures.end(), image) != item.figures.end()) return true;
    return false;
}

bool CPSData::ReadDataset(int32_t number, const char* uidFilter) {
    DcmDataset* dataset = m_holder ? m_holder->Dataset() : nullptr;
    if (!dataset || !study) return false;
    OFString text;
    if (sopInstanceUid.empty() && dataset->findAndGetOFString(DCM_SOPInstanceUID, text).good())
        sopInstanceUid = text.c_str();
    if (uidFilter && sopInstanceUid != uidFilter) return false;
    std::string name = "PS";
    if (dataset->findAndGetOFString(DCM_ContentLabel, text).good() && !text.empty()) name = text.c_str();
    label = MakePresentationStateLabel(number, name);

    ClearItems();
    bool all = true;
    DcmSequenceOfItems* series = nullptr;
    if (dataset->findAndGetSequence(DCM_ReferencedSeriesSequence, series).good() && series) {
        for (unsigned long s = 0; s < series->card(); ++s) {
            DcmSequenceOfItems* images = nullptr;
            if (series->getItem(s)->findAndGetSequence(DCM_ReferencedImageSequence, images).bad() || !images)
                continue;
            for (unsigned long i = 0; i < images->card(); ++i) {
                DcmItem* reference = images->getItem(i);
                if (reference->findAndGetOFString(DCM_ReferencedSOPInstanceUID, text).bad() || text.empty()) {
                    all = false;
                    continue;
                }
                // Without frame numbers every frame of the object is shown.
                std::vector<CDcvImage*> found;
                Sint32 frame = 0;
                if (reference->findAndGetSint32(DCM_ReferencedFrameNumber, frame).good() && frame > 0) {
                    if (CDcvImage* image = study->FindImage(text.c_str(), frame)) found.push_back(image);
                } else {
                    study->FindImagesByUID(text.c_str(), found);
                }
                // Virtual groups list the same images again.
                std::sort(found.begin(), found.end());
                found.erase(std::unique(found.begin(), found.end()), found.end());
                if (found.empty()) all = false;
                const size_t item = items.size();
                for (CDcvImage* image : found) AddFigure(item, image);
            }
        }
    }
    m_complete = all && !items.empty();
    return true;
}

CReportPS::CReportPS(CDcvStudy* owner) : CPSData(owner, nullptr) {
    kind = kReportKeyImages;
    // A virtual group is known by its label, so the key images need one.
    label = "Key Images";
    m_complete = true;
}
