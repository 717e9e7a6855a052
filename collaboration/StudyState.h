#pragma once
// The records the study outlet mirrors a study's arrangement with: the study
// order record ("thumbnails"), its figure blocks, the image details record
// ("dcvimagedetails"), the group details text ("groupdetails"), and the
// sorted image index a receiver finds images by ID with.

#include <cstdint>
#include <functional>
#include <iterator>
#include <algorithm>
#include <list>
#include <string>
#include <string_view>
#include <vector>

class CDcvImage;
class CDicomDoc;

// Image IDs compare without regard to (ASCII) case.
inline int CompareImageIdNoCase(std::string_view a, std::string_view b) {
    const size_t n = a.size() < b.size() ? a.size() : b.size();
    for (size_t i = 0; i < n; ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
        if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y - 'A' + 'a');
        if (x != y) return x < y ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

// The merge sort of the image list: the first half is the first n/2 nodes;
// in a merge the first half's node stays ahead only when its key is lower,
// so of equal keys the second half's comes first. The sort runs over an
// array of the nodes' keys (the list's own nodes are scattered in memory),
// then the nodes are moved into that order; nothing is copied.
template <class T, class KeyOf>
void MergeSortByKey(std::list<T>& items, const KeyOf& keyOf) {
    const size_t n = items.size();
    if (n < 2) return;
    std::vector<typename std::list<T>::iterator> nodes;
    std::vector<std::string_view> keys;
    nodes.reserve(n);
    keys.reserve(n);
    for (auto it = items.begin(); it != items.end(); ++it) {
        nodes.push_back(it);
        keys.push_back(keyOf(*it));
    }
    std::vector<uint32_t> order(n), merged(n);
    for (size_t i = 0; i < n; ++i) order[i] = uint32_t(i);
    struct SSort {
        const std::vector<std::string_view>& keys;
        std::vector<uint32_t>& order;
        std::vector<uint32_t>& merged;
        void Run(size_t low, size_t high) {
            if (high - low < 2) return;
            const size_t mid = low + (high - low) / 2;
            Run(low, mid);
            Run(mid, high);
            size_t a = low, b = mid, k = low;
            while (a < mid && b < high)
                merged[k++] = CompareImageIdNoCase(keys[order[a]], keys[order[b]]) < 0 ? order[a++] : order[b++];
            while (a < mid) merged[k++] = order[a++];
            while (b < high) merged[k++] = order[b++];
            std::copy(merged.begin() + std::ptrdiff_t(low), merged.begin() + std::ptrdiff_t(high),
                      order.begin() + std::ptrdiff_t(low));
        }
    } sort{keys, order, merged};
    sort.Run(0, n);
    for (uint32_t i : order) items.splice(items.end(), items, nodes[i]);
}

// The images of a document, each with a reference held while listed.
class CListStudyImg {
public:
    CListStudyImg() = default;
    ~CListStudyImg() { Clear(); }
    CListStudyImg(const CListStudyImg&) = delete;
    CListStudyImg& operator=(const CListStudyImg&) = delete;
    // Every image of the document in document order, then sorted by ID.
    void Fill(CDicomDoc* document);
    void Append(CDcvImage* image);
    void SortByKey();
    void Clear();
    size_t Count() const { return m_images.size(); }
    std::list<CDcvImage*>& Images() { return m_images; }

private:
    std::list<CDcvImage*> m_images;
};

// The sorted list moved into an array: look-up by ID (any case).
class CSortedStudyImages {
public:
    CSortedStudyImages() = default;
    explicit CSortedStudyImages(CListStudyImg& sorted);
    ~CSortedStudyImages() { Release(); }
    CSortedStudyImages(const CSortedStudyImages&) = delete;
    CSortedStudyImages& operator=(const CSortedStudyImages&) = delete;
    CDcvImage* Find(std::string_view imageId) const;
    size_t Count() const { return m_images.size(); }
    void Release();

private:
    std::vector<CDcvImage*> m_images;
};

// Every image of the document: studies in list order, their series groups
// in order, the groups' images in order.
void ForEachDocumentImage(CDicomDoc* document, const std::function<void(CDcvImage*)>& visit);

// ---- the study order record

struct SStudyOrderGroup {
    std::string key;  // image ID of an image of the group
    std::vector<std::string> figureTexts;
    bool psGroup = false;
};
struct SStudyOrderStudy {
    std::string key;  // image ID of the first image of its first group, or empty
    std::vector<SStudyOrderGroup> groups;
};

// The record as sent: per study its key and group count, then the group
// entries the receiver reads (key, figure block, mark).
std::string WriteStudyOrderRecord(const std::vector<SStudyOrderStudy>& studies);
// The record read whole: every length inside the data, every key (and the
// image each figure text names) known to `known`, every figure block whole.
// False on the first failure, and `out` is to be dropped.
// A figure text names its image by the object's name (the image ID without
// its frame suffix): `knownObject` checks those (none given: `known`).
bool ReadStudyOrderRecord(std::string_view data, const std::function<bool(std::string_view imageId)>& known,
                          std::vector<SStudyOrderStudy>& out,
                          const std::function<bool(std::string_view objectName)>& knownObject = {});
// The record of a document as it stands (no document: an empty record).
std::vector<SStudyOrderStudy> StudyOrderOf(CDicomDoc* document);

// A figure block: pieces joining into "%d text" fields. The writer uses
// literal pieces only; the reader takes literal pieces, the span list and
// spans of the previous field. False when the block fails; a field still
// incomplete at its end is left out.
std::string WriteFigureBlock(const std::vector<std::string>& texts);
bool ReadFigureBlock(std::string_view block, std::vector<std::string>& texts);

// ---- the image details record: 32 bytes an image in document order

constexpr size_t kImageDetailsSize = 32;
std::string WriteImageDetails(CDicomDoc* document);
// Writes the record's values into the document's images in turn; an image
// the data runs out within takes the fields read. The images written.
int ApplyImageDetails(CDicomDoc* document, std::string_view data);
