#include "dicom/LUTDescriptor.h"

#include <dcmtk/dcmdata/dcelem.h>

#include "dicom/DicomLog.h"

namespace {

OFCondition Refuse(const std::string& reason, std::string* why) {
    DicomLog("Look-up table refused: " + reason);
    if (why) *why = reason;
    return EC_CorruptedData;
}

}  // namespace

OFCondition ReadLUT(DcmItem& item, const DcmTagKey& descriptorTag, const DcmTagKey& dataTag,
                    bool signedFirstMapped, LUTDescriptor& descriptor, std::vector<uint16_t>& values,
                    std::string* why) {
    descriptor = LUTDescriptor();
    values.clear();
    DcmElement* element = nullptr;
    OFCondition status = item.findAndGetElement(descriptorTag, element, OFFalse);
    if (status.bad() || element == nullptr) return EC_TagNotFound;
    if (element->getVM() != 3) return Refuse("descriptor without its three values", why);
    Uint16 words[3] = {0, 0, 0};
    for (unsigned long i = 0; i < 3 && status.good(); ++i) {
        Uint16 u = 0;
        Sint16 s = 0;
        // Descriptors come as US or SS; both carry the same 16 bits.
        if (element->getUint16(u, i).good())
            words[i] = u;
        else if (element->getSint16(s, i).good())
            words[i] = static_cast<Uint16>(s);
        else
            status = EC_CorruptedData;
    }
    if (status.bad()) return Refuse("descriptor values unreadable", why);
    // An entry count of 0 stands for 65536 entries.
    descriptor.entries = words[0] == 0 ? 65536u : words[0];
    descriptor.firstMapped = signedFirstMapped ? static_cast<int16_t>(words[1]) : words[1];
    descriptor.bits = words[2];
    if (descriptor.bits < 8 || descriptor.bits > 16)
        return Refuse("entries of " + std::to_string(descriptor.bits) + " bits", why);

    const Uint16* data = nullptr;
    unsigned long count = 0;
    DcmElement* dataElement = nullptr;
    if (item.findAndGetElement(dataTag, dataElement, OFFalse).bad() || dataElement == nullptr ||
        dataElement->getUint16Array(const_cast<Uint16*&>(data)).bad() || data == nullptr)
        return Refuse("table data missing or not 16-bit words", why);
    count = dataElement->getLength() / 2;
    if (count >= descriptor.entries) {
        values.assign(data, data + descriptor.entries);
        return EC_Normal;
    }
    // 8-bit entries may be packed two to a word.
    if (descriptor.bits == 8 && count * 2 >= descriptor.entries) {
        values.resize(descriptor.entries);
        for (uint32_t i = 0; i < descriptor.entries; ++i)
            values[i] = static_cast<uint16_t>(i % 2 == 0 ? data[i / 2] & 0xFF : data[i / 2] >> 8);
        return EC_Normal;
    }
    return Refuse("table data holds " + std::to_string(count) + " words for " +
                      std::to_string(descriptor.entries) + " entries",
                  why);
}
