/*
 * Holds what a presentation state shows in two separate stores: items with counted image pointers,
 * filled from the dataset by ReadDataset, and lists of owned figures, filled by AddFigure and
 * ApplyToFigure. ShownImages answers from the items and turns to the figures only when the items
 * give nothing. Destruction gives back the holder, deletes the figures and releases the images.
 * CReportPS borrows its figures instead, so it must empty the lists before the base destructor
 * runs.
 */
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

// The number is padded to three digits but not cut: 7 with "PS" gives "#007 PS", 1000 gives "#1000
// PS". The name is appended outside the buffer, so its length does not matter there.
std::string MakePresentationStateLabel(int32_t number, const std::string& name) {
    char prefix[24];
    std::snprintf(prefix, sizeof prefix, "#%03d ", number);
    return prefix + name;
}

CPSData::CPSData(CDcvStudy* owner, CDicomFileHolder* holder) : study(owner), m_holder(holder) {
    if (m_holder) m_holder->AddRef();
}

CPSData::~CPSData() {
    {
        // The lock covers only the holder and is given up before the figures are deleted.
        std::lock_guard hold(m_lock);
        if (m_holder) m_holder->Release();
        m_holder = nullptr;
    }
    ClearFigures();
    ClearItems();
}

namespace {

// Null for a figure without an image as well as for an image without a group, so AddFigure puts
// both sorts into the same list.
const IImageGroup* GroupOf(const IPSFigure* figure) {
    const CDcvImage* image = figure ? figure->GetImage() : nullptr;
    return image ? image->GetGroup() : nullptr;
}

}  // namespace

void CPSData::AddFigure(IPSFigure* figure) {
    if (!figure) return;
    figure->SetStateLink(this, label);
    // An id of 0 means none yet; an id the figure brings along is kept.
    if (figure->GetStateFigureId() == 0) figure->SetStateFigureId(NextFigureSerial());
    const IImageGroup* group = GroupOf(figure);
    // The first figure stands for its whole list when the groups are compared.
    auto target = std::find_if(m_figureLists.begin(), m_figureLists.end(), [&](const std::vector<IPSFigure*>& list) {
        return !list.empty() && GroupOf(list.front()) == group;
    });
    if (target == m_figureLists.end()) target = m_figureLists.emplace(m_figureLists.end());
    target->push_back(figure);
    hasFigures = true;
}

// Takes over the figure given: it may be deleted here, so the caller must go on with the returned
// pointer only. When the figure found by serial is the given one itself, nothing is merged or
// added, and just the flags and the study's group are brought up to date.
IPSFigure* CPSData::ApplyToFigure(IPSFigure* figure) {
    if (!figure) return nullptr;
    figure->DropImportedAnnotations();
    figure->SetStateLink(this, label);
    IPSFigure* found = nullptr;
    for (const auto& list : m_figureLists)
        for (IPSFigure* f : list)
            if (!found && f->GetSerial() == figure->GetSerial()) found = f;
    IPSFigure* result = figure;
    if (found && found != figure) {
        // The figure already in the state survives, so that pointers to it stay valid; the new one
        // takes its id before its text is written out and handed over.
        figure->SetStateFigureId(found->GetStateFigureId());
        std::string text;
        figure->WriteFigureText(text, true);
        found->SetFigureText(text);
        delete figure;
        result = found;
    } else if (!found) {
        // The report's key images join only through the report, which owns them.
        if (kind == kReportKeyImages) {
            delete figure;
            return nullptr;
        }
        AddFigure(figure);
    }
    hasFigures = displayContent = true;
    if (study) study->UpdatePSGroup(this);
    return result;
}

void CPSData::RemoveFigure(IPSFigure* figure) {
    for (auto list = m_figureLists.begin(); list != m_figureLists.end(); ++list) {
        auto at = std::find(list->begin(), list->end(), figure);
        if (at == list->end()) continue;
        list->erase(at);
        // Erasing the list invalidates the loop's iterator, so the method must return right after
        // it.
        if (list->empty()) m_figureLists.erase(list);
        return;
    }
}

IPSFigure* CPSData::FindFigureOfImage(const CDcvImage* image) const {
    for (const auto& list : m_figureLists)
        for (IPSFigure* f : list)
            if (f->GetImage() == image) return f;
    return nullptr;
}

void CPSData::FindFiguresByCADEntry(int entry, std::vector<IPSFigure*>& out) const {
    out.clear();
    for (const auto& list : m_figureLists)
        for (IPSFigure* f : list)
            if (f->ListsCADEntry(entry)) out.push_back(f);
}

void CPSData::ClearFigures() {
    // Each figure is out of its list before it goes, so that its own
    // RemoveFigure finds nothing.
    while (!m_figureLists.empty()) {
        std::vector<IPSFigure*> list = std::move(m_figureLists.front());
        m_figureLists.erase(m_figureLists.begin());
        for (IPSFigure* f : list) {
            f->SetStateLink(nullptr, {});
            delete f;
        }
    }
}

size_t CPSData::FigureCount() const {
    size_t n = 0;
    for (const auto& list : m_figureLists) n += list.size();
    return n;
}

// Gives back the count that AddFigure took for each entry. An image entered twice was counted
// twice and is released twice.
void CPSData::ClearItems() {
    for (SPSItem& item : items)
        for (CDcvImage* image : item.figures) image->Release();
    items.clear();
}

void CPSData::AddFigure(size_t item, CDcvImage* image) {
    if (!image) return;
    // Any index past the end means one new item at the end: index 5 with two items becomes 2, and
    // no gap is filled.
    if (item >= items.size()) item = items.size(), items.emplace_back();
    image->AddRef();
    items[item].figures.push_back(image);
}

bool CPSData::ShowsImage(const CDcvImage* image) const {
    for (const SPSItem& item : items)
        if (std::find(item.figures.begin(), item.figures.end(), image) != item.figures.end()) return true;
    return false;
}

// The pointers carry no count for the caller, and an image with several entries is listed once for
// each.
std::vector<CDcvImage*> CPSData::ShownImages() const {
    std::vector<CDcvImage*> images;
    for (const SPSItem& item : items)
        for (CDcvImage* image : item.figures)
            if (image) images.push_back(image);
    if (!images.empty()) return images;
    std::lock_guard hold(m_lock);
    for (const auto& list : m_figureLists)
        for (IPSFigure* f : list)
            if (f && f->GetImage()) images.push_back(f->GetImage());
    return images;
}

// True means the dataset was read, not that every image was found; IsComplete tells that. With
// three references of which one finds no image, two items are made, the answer is true and the
// state is incomplete.
bool CPSData::ReadDataset(int32_t number, const char* uidFilter) {
    DcmDataset* dataset = m_holder ? m_holder->Dataset() : nullptr;
    if (!dataset || !study) return false;
    OFString text;
    if (sopInstanceUid.empty() && dataset->findAndGetOFString(DCM_SOPInstanceUID, text).good())
        sopInstanceUid = text.c_str();
    // A mismatch leaves before the label and items are touched, but a UID just read from the
    // dataset stays set.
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
                // Only neighbouring duplicates are dropped by unique, hence the sort. The images
                // therefore stand in pointer order, not frame order.
                found.erase(std::unique(found.begin(), found.end()), found.end());
                if (found.empty()) all = false;
                // The index is taken once, before the loop: the first AddFigure creates the item
                // there and the others join it. A reference that found nothing makes no item.
                const size_t item = items.size();
                for (CDcvImage* image : found) AddFigure(item, image);
            }
        }
    }
    // A state that refers to no image does not count as complete.
    m_complete = all && !items.empty();
    return true;
}

namespace {
// Atomic, so that two states made at once get different numbers; fetch_add returns the old value,
// so the first label is "Report PS 1".
std::atomic<int32_t> g_reportStates{0};
}  // namespace

CReportPS::CReportPS(CDcvStudy* owner) : CPSData(owner, nullptr) {
    kind = kReportKeyImages;
    // A virtual group is known by its label, so the key images need one.
    label = "Report PS " + std::to_string(g_reportStates.fetch_add(1) + 1);
    // No dataset will be read for this state, so nothing later would set the mark.
    m_complete = true;
}

// Any figure still listed when the base destructor reaches ClearFigures would be deleted, although
// the report owns it. Each is therefore unlinked and removed here first.
CReportPS::~CReportPS() {
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    // RemoveFigure changes the lists and drops empty ones, so the walk needs its own copy of the
    // pointers.
    std::vector<IPSFigure*> figures;
    for (const auto& list : FigureLists()) figures.insert(figures.end(), list.begin(), list.end());
    for (IPSFigure* figure : figures) {
        figure->SetStateLink(nullptr, {});
        RemoveFigure(figure);
    }
}
