/*
 * Finds elements, children and values in DCMTK objects whose concrete kind is learnt by
 * dynamic_cast: an item (data sets and meta headers are items too) or a sequence. FindDicomElement
 * does the tag lookups, also for DicomContainerForFrame, which picks the container that a caller
 * then searches. The value readers take the object found and return no value for a null one, as
 * the cast of a null pointer is null. Returned pointers still belong to the container.
 */
#include "dicom/DicomElementRead.h"

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcelem.h>
#include <dcmtk/dcmdata/dcitem.h>
#include <dcmtk/dcmdata/dcsequen.h>

#include <cstring>

#include "dicom/TagText.h"

namespace {

// The block (0x10-0xFF) that `creator` reserved in the group of the container's own elements; 0 when none.
uint16_t PrivateBlock(DcmItem& item, uint16_t group, const char* creator) {
    // The counter is 16 bits wide so that it can pass 0xFF and end the loop.
    for (uint16_t block = 0x10; block <= 0xFF; ++block) {
        DcmElement* element = nullptr;
        if (item.findAndGetElement(DcmTagKey(group, block), element, OFFalse).bad() || !element) continue;
        OFString value;
        if (element->getOFStringArray(value).good()) {
            // Creators are compared without the padding blank.
            while (!value.empty() && value[value.length() - 1] == ' ') value.erase(value.length() - 1);
            if (value == creator) return block;
        }
    }
    // Zero is free to mean "none", since the blocks tried start at 0x10.
    return 0;
}

DcmObject* FindInItem(DcmItem& item, const DcmTagKey& key) {
    DcmElement* element = nullptr;
    // The container's own level goes first; a deep search alone could return the same tag from a
    // nested item that comes earlier.
    if (item.findAndGetElement(key, element, OFFalse).good() && element) return element;
    if (item.findAndGetElement(key, element, OFTrue).good() && element) return element;
    // A sequence is an element too, but findAndGetElement gives its leaves only.
    DcmStack stack;
    if (item.search(key, stack, ESM_fromHere, OFTrue).good() && !stack.empty()) return stack.top();
    return nullptr;
}

}  // namespace

DcmObject* FindDicomElement(DcmObject* container, uint16_t group, uint16_t element, const char* privateCreator) {
    if (!container) return nullptr;
    try {
        DcmTagKey key(group, element);
        if (privateCreator && *privateCreator) {
            auto* item = dynamic_cast<DcmItem*>(container);
            // Private groups are odd. An even group, or a container that is a sequence, yields no
            // block, so a lookup with a creator finds nothing there.
            const uint16_t block = item && (group & 1) ? PrivateBlock(*item, group, privateCreator) : 0;
            if (!block) return nullptr;
            // With the creator in element 0x0011 the block is 0x11, and both 0x0010 and 0x1010
            // asked for become 0x1110.
            key = DcmTagKey(group, static_cast<uint16_t>((block << 8) | (element & 0xFF)));
        }
        if (auto* item = dynamic_cast<DcmItem*>(container)) return FindInItem(*item, key);
        // Items are tried in order, each to its full depth before the next, and the first match
        // wins.
        if (auto* sequence = dynamic_cast<DcmSequenceOfItems*>(container)) {
            for (unsigned long i = 0; i < sequence->card(); ++i)
                if (DcmItem* item = sequence->getItem(i))
                    if (DcmObject* found = FindInItem(*item, key)) return found;
        }
    } catch (...) {
    }
    // An exception during the search also ends up here, so the caller sees it as "not found".
    return nullptr;
}

int DicomChildCount(DcmObject* container) {
    if (auto* item = dynamic_cast<DcmItem*>(container)) return static_cast<int>(item->card());
    if (auto* sequence = dynamic_cast<DcmSequenceOfItems*>(container)) return static_cast<int>(sequence->card());
    return 0;
}

// k is clamped before the casts to unsigned below, where a negative value would turn into a huge
// index and give null instead of the first child.
DcmObject* DicomChildAt(DcmObject* container, int k) {
    if (k < 0) k = 0;
    if (auto* item = dynamic_cast<DcmItem*>(container))
        return static_cast<unsigned long>(k) < item->card() ? item->getElement(static_cast<unsigned long>(k)) : nullptr;
    if (auto* sequence = dynamic_cast<DcmSequenceOfItems*>(container))
        return static_cast<unsigned long>(k) < sequence->card() ? sequence->getItem(static_cast<unsigned long>(k)) : nullptr;
    return nullptr;
}

DcmObject* DicomContainerForFrame(DcmObject* dataset, int frame, uint16_t group, uint16_t element) {
    auto* item = dynamic_cast<DcmItem*>(dataset);
    if (!item) return nullptr;
    DcmSequenceOfItems* perFrame = nullptr;
    // Frames count from 1 and items from 0, so frame 3 looks at item 2. That item is chosen only
    // if it holds the element.
    if (frame >= 1 && item->findAndGetSequence(DCM_PerFrameFunctionalGroupsSequence, perFrame, OFFalse).good() && perFrame &&
        static_cast<unsigned long>(frame - 1) < perFrame->card())
        if (DcmItem* frameItem = perFrame->getItem(static_cast<unsigned long>(frame - 1));
            frameItem && FindDicomElement(frameItem, group, element))
            return frameItem;
    // Frame 0, a frame past the last item and an element missing from the frame's item all come
    // here; the data set is the last resort, returned without checking that it has the element.
    DcmSequenceOfItems* shared = nullptr;
    if (item->findAndGetSequence(DCM_SharedFunctionalGroupsSequence, shared, OFFalse).good() && shared &&
        FindDicomElement(shared, group, element))
        return shared;
    return dataset;
}

std::optional<std::string> DicomStringArray(DcmObject* object) {
    auto* element = dynamic_cast<DcmElement*>(object);
    // Sequences are not leaves and numeric or binary values are not strings; both give no value
    // rather than a converted text.
    if (!element || !element->isLeaf() || !element->isaString()) return std::nullopt;
    OFString value;
    if (element->getOFStringArray(value).bad() || value.empty()) return std::nullopt;
    return std::string(value.c_str(), value.length());
}

std::optional<std::vector<uint8_t>> DicomValueBytes(DcmObject* object) {
    auto* element = dynamic_cast<DcmElement*>(object);
    if (!element || !element->isLeaf()) return std::nullopt;
    const Uint32 length = element->getLength();
    // The undefined length is a marker (0xFFFFFFFF), not a size; used as one, it would send the
    // copies below far past the value.
    if (length == 0 || length == DCM_UndefinedLength) return std::nullopt;
    Uint8* bytes = nullptr;
    if (element->getUint8Array(bytes).good() && bytes) return std::vector<uint8_t>(bytes, bytes + length);
    char* text = nullptr;
    // String elements that give no byte array are read here. The copy runs by length, so a zero
    // byte inside the value does not cut it short.
    if (element->isaString() && element->getString(text).good() && text) return std::vector<uint8_t>(text, text + length);
    return std::nullopt;
}

std::optional<std::string> DicomPrintableText(DcmObject* object) {
    if (!object) return std::nullopt;
    // Has to come before the DcmElement cast, which a sequence would pass as well.
    if (dynamic_cast<DcmSequenceOfItems*>(object)) return std::string("DcmSequenceOfItems");
    auto* element = dynamic_cast<DcmElement*>(object);
    if (!element) return std::nullopt;
    try {
        return ElementValueText(*element);
    } catch (...) {
        return std::nullopt;
    }
}
