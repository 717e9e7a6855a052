// Tag values of an image as text, and the writers of single values into the
// image's dataset.
#include <cstdlib>

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdatset.h>
#include <dcmtk/dcmdata/dcelem.h>
#include <dcmtk/dcmdata/dcfilefo.h>

#include "dicom/DatasetEditing.h"
#include "dicom/DcvImage.h"
#include "dicom/DicomFileHolder.h"
#include "dicom/QVPrivateBlock.h"
#include "dicom/TagText.h"

namespace {

// A tag key holds the group in its high half and the element in its low half: 0x00200062 gives
// group 0x0020 and element 0x0062.
constexpr uint16_t Group(uint32_t key) { return static_cast<uint16_t>(key >> 16); }
constexpr uint16_t Element(uint32_t key) { return static_cast<uint16_t>(key & 0xFFFF); }

}  // namespace

// Null stands both for an image without a file and for a tag that is not found, so the readers
// below need one check only.
DcmElement* CDcvImage::FindElement(uint32_t tagKey) const {
    return m_fileHolder != nullptr ? m_fileHolder->FindDicomElement(tagKey) : nullptr;
}

bool CDcvImage::GetTagString(uint32_t tagKey, std::string& text) const {
    text.clear();
    DcmElement* element = FindElement(tagKey);
    if (element == nullptr) return false;
    text = ElementDisplayText(*element, DisplayFormats());
    return true;
}

// Takes the element's value without the display formats that GetTagString applies; use it where
// the text is compared or interpreted.
bool CDcvImage::GetTagRawString(uint32_t tagKey, std::string& text) const {
    text.clear();
    DcmElement* element = FindElement(tagKey);
    if (element == nullptr) return false;
    text = ElementValueText(*element);
    return true;
}

// The default replaces a missing element only. An element that is present keeps its own text, even
// when that is empty.
std::string CDcvImage::GetTagText(uint32_t tagKey, const std::string& defaultText) const {
    std::string text;
    return GetTagString(tagKey, text) ? text : defaultText;
}

// True means that the element exists, not that a number was read: a present element with unusable
// content gives true and 0.
bool CDcvImage::GetTagUint16(uint32_t tagKey, uint16_t& value) const {
    value = 0;
    DcmElement* element = FindElement(tagKey);
    if (element == nullptr) return false;
    Uint16 number = 0;
    if (element->getUint16(number, 0).good()) {
        value = number;
    } else {
        // Numbers held as text (IS) read through their text.
        OFString text;
        if (element->getOFString(text, 0).good()) {
            char* end = nullptr;
            const long parsed = std::strtol(text.c_str(), &end, 10);
            // The end pointer tells "no digits" from a real 0. Text "12" gives 12, while "-1" and
            // "70000" fall outside 16 bits and leave 0.
            if (end != text.c_str() && parsed >= 0 && parsed <= 0xFFFF) value = static_cast<uint16_t>(parsed);
        }
    }
    return true;
}

bool CDcvImage::GetLaterality(std::string& text) const {
    text.clear();
    // Tried in this order, the first value that is not empty wins: Image Laterality, then
    // Laterality, then Frame Laterality.
    for (uint32_t key : {0x00200062u, 0x00200060u, 0x00209072u}) {
        std::string value;
        if (GetTagRawString(key, value) && !IsEmptyValueText(value)) {
            text = value;
            return true;
        }
    }
    return false;
}

bool CDcvImage::GetViewCode(uint32_t sequenceTag, std::string& view, std::string& meaning) const {
    view.clear();
    meaning.clear();
    if (m_fileHolder == nullptr || m_fileHolder->Dataset() == nullptr) return false;
    OFCondition status;
    DcmSequenceOfItems* sequence =
        GetSequence(m_fileHolder->Dataset(), DcmTag(Group(sequenceTag), Element(sequenceTag)), status);
    return sequence != nullptr && ReadViewCode(*sequence, view, meaning);
}

bool CDcvImage::GetPartialViewCode(uint32_t sequenceTag, std::string& letters, std::string& meaning) const {
    meaning.clear();
    if (m_fileHolder == nullptr || m_fileHolder->Dataset() == nullptr) return false;
    OFCondition status;
    DcmSequenceOfItems* sequence =
        GetSequence(m_fileHolder->Dataset(), DcmTag(Group(sequenceTag), Element(sequenceTag)), status);
    return sequence != nullptr && ReadPartialViewCode(*sequence, letters, meaning);
}

bool CDcvImage::SetTagValue(uint32_t tagKey, const void* data, long count, int vr) {
    if (m_fileHolder == nullptr) return false;
    const OFCondition status =
        CreateElement(*m_fileHolder, Group(tagKey), Element(tagKey), data, count, static_cast<DcmEVR>(vr), true);
    // The tag written may be one of those GetLaterality reads, so the cached laterality is dropped
    // whatever the tag and the outcome.
    m_lateralityCached = false;
    return status.good();
}

bool CDcvImage::GetPrivateFieldTag(uint16_t element, uint32_t& tagKey) {
    tagKey = 0;
    if (m_fileHolder == nullptr || m_fileHolder->Dataset() == nullptr) return false;
    CQVPrivateBlock block(m_fileHolder->Dataset());
    DcmTag tag;
    // A block that cannot supply the tag leaves the key at 0 and returns false.
    if (block.MakeBlockTag(element, tag).bad()) return false;
    // The inverse of Group and Element. The group is widened before the shift, because a 16-bit
    // value would be promoted to signed int and could overflow.
    tagKey = static_cast<uint32_t>(tag.getGroup()) << 16 | tag.getElement();
    return true;
}

bool CDcvImage::SetPrivateField(uint16_t element, const void* data, long count, int vr) {
    if (m_fileHolder == nullptr) return false;
    uint32_t key = 0;
    // The private element is first resolved to a full tag key; the write then goes through
    // SetTagValue, which also drops the cached laterality.
    if (!GetPrivateFieldTag(element, key)) return false;
    return SetTagValue(key, data, count, vr);
}
