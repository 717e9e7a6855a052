/*
 * Reads a look-up table from a descriptor element and a data element, giving one 16-bit value per
 * entry. The descriptor is checked first, since its entry count and bit depth decide how the data
 * words are read. A missing descriptor gives EC_TagNotFound without a log line; the other failures
 * go through Refuse, which logs the reason and returns EC_CorruptedData.
 */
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
    Uint16 fields[3] = {0, 0, 0};
    for (unsigned long i = 0; i < 3 && status.good(); ++i) {
        Uint16 u = 0;
        Sint16 s = 0;
        // Descriptors come as US or SS; both carry the same 16 bits.
        if (element->getUint16(u, i).good())
            fields[i] = u;
        else if (element->getSint16(s, i).good())
            fields[i] = static_cast<Uint16>(s);
        else
            status = EC_CorruptedData;
    }
    if (status.bad()) return Refuse("descriptor values unreadable", why);
    // An entry count of 0 stands for 65536 entries.
    descriptor.entries = fields[0] == 0 ? 65536u : fields[0];
    // The same bits read two ways: 0xFC00 is -1024 when signed and 64512 when not.
    descriptor.firstMapped = signedFirstMapped ? static_cast<int16_t>(fields[1]) : fields[1];
    descriptor.bits = fields[2];
    if (descriptor.bits < 8 || descriptor.bits > 16)
        return Refuse("entries of " + std::to_string(descriptor.bits) + " bits", why);

    DcmElement* dataElement = nullptr;
    if (item.findAndGetElement(dataTag, dataElement, OFFalse).bad() || dataElement == nullptr)
        return Refuse("table data missing", why);
    // Table data comes as OW, US or SS words.
    const Uint16* data = nullptr;
    Uint16* words = nullptr;
    Sint16* signedWords = nullptr;
    if (dataElement->getUint16Array(words).good() && words != nullptr)
        data = words;
    else if (dataElement->getSint16Array(signedWords).good() && signedWords != nullptr)
        data = reinterpret_cast<const Uint16*>(signedWords);
    else if (dataElement->getLength() > 0)
        return Refuse("table data not in 16-bit words", why);
    // Empty table data leaves `data` null and the count at 0. As there is at least one entry, both
    // tests below then fail and the pointer isn't read.
    const unsigned long count = data ? dataElement->getLength() / 2 : 0;
    // One word per entry is tried first, also for 8-bit tables; surplus words are ignored.
    if (count >= descriptor.entries) {
        values.assign(data, data + descriptor.entries);
        return EC_Normal;
    }
    // 8-bit entries may be packed two to a word.
    if (descriptor.bits == 8 && count * 2 >= descriptor.entries) {
        values.resize(descriptor.entries);
        // The low byte comes first: word 0x2010 gives 0x10 for entry 0 and 0x20 for entry 1. So
        // 256 entries need 128 words.
        for (uint32_t i = 0; i < descriptor.entries; ++i)
            values[i] = static_cast<uint16_t>(i % 2 == 0 ? data[i / 2] & 0xFF : data[i / 2] >> 8);
        return EC_Normal;
    }
    return Refuse("table data holds " + std::to_string(count) + " words for " +
                      std::to_string(descriptor.entries) + " entries",
                  why);
}
