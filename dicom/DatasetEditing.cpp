/*
 * Turns data from plug-ins and the host into DCMTK elements of a new file's dataset. A write looks
 * for an element that is already there, settles which VR applies, then stores bytes, words or
 * text; floating-point arrays bound for a DS element become backslash-joined decimal text on the
 * way. Elements, sequences and items belong to their container once inserted, and until then the
 * code here deletes them on failure. The walking functions keep no state of their own: the place
 * lives in the caller's cursor.
 */
#include "dicom/DatasetEditing.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <system_error>
#include <string>
#include <vector>

#include <dcmtk/dcmdata/dcdatset.h>
#include <dcmtk/dcmdata/dcelem.h>
#include <dcmtk/dcmdata/dcfilefo.h>

#include "dicom/DicomFileHolder.h"

// 0.0001234567 becomes 0.000123 in fixed form, which loses more than a millionth of the value, so
// the general form is taken and gives 0.0001234567. 123456789.5 fills all 16 characters as
// 123456789.500000 and is kept. An infinity would come back as the text inf, so the callers in
// this file test with AllFinite first.
std::string DecimalStringValue(double value) {
    // Six decimals as long as they fit a DS value (16 characters) and keep
    // the value; else the shortest exponent or plain form that fits. Each
    // form is written only when it fits whole (a cut text is never looked at).
    char text[16];
    // Returns 0 when the form does not fit, which to_chars reports as an error. The buffer gets no
    // terminating zero, so the length is the only mark of the text's end.
    auto write = [&](std::chars_format format, int precision) -> size_t {
        const auto [end, error] = std::to_chars(text, text + sizeof text, value, format, precision);
        return error == std::errc() ? size_t(end - text) : 0;
    };
    if (const size_t length = write(std::chars_format::fixed, 6)) {
        double back = 0.0;
        std::from_chars(text, text + length, back);
        if (value == 0.0 || std::fabs(back - value) <= std::fabs(value) * 1e-6) return std::string(text, length);
    }
    // Counting down from 16 digits makes the first form that fits the one that keeps the most
    // digits.
    for (int digits = 16; digits > 0; --digits)
        if (const size_t length = write(std::chars_format::general, digits)) return std::string(text, length);
    // One digit needs at most seven characters, as in -1e-308, so for a double the loop has
    // returned before this.
    return "0";
}

namespace {

// The text of `data`: zero-terminated for count -1, else the first `count`
// bytes up to the first zero byte.
std::string TextOf(const void* data, long count) {
    const char* text = static_cast<const char*>(data);
    if (text == nullptr) return std::string();
    if (count < 0) return std::string(text);
    // A count reaching past a zero byte stops there: the four bytes A, B, zero, C give AB.
    const void* zero = std::memchr(text, 0, static_cast<size_t>(count));
    return std::string(text, zero ? static_cast<const char*>(zero) - text : count);
}

// Values of these VRs cannot be extended by a backslash and more text, so PutElementValue refuses
// to append to them.
bool IsBinaryOrStructure(DcmEVR vr) {
    return vr == EVR_OB || vr == EVR_OW || vr == EVR_SQ || vr == EVR_item || vr == EVR_pixelItem ||
           vr == EVR_pixelSQ;
}

// Backslash separates the values of a multi-valued DICOM text: 1.5 and 2 give 1.500000\2.000000.
// The 16-character limit holds for each value, not for the whole text.
template <typename T>
std::string DecimalText(const T* values, unsigned long count) {
    std::string text;
    for (unsigned long i = 0; i < count; ++i) {
        if (i > 0) text += '\\';
        text += DecimalStringValue(static_cast<double>(values[i]));
    }
    return text;
}

// A DS text with a value that is not finite: no value to store.
template <typename T>
bool AllFinite(const T* values, unsigned long count) {
    for (unsigned long i = 0; i < count; ++i)
        if (!std::isfinite(static_cast<double>(values[i]))) return false;
    return true;
}

// A tag the dictionary does not know, such as a private one, gets the fallback that fits the
// caller's number type.
DcmEVR DictionaryVR(uint16_t group, uint16_t element, DcmEVR fallback) {
    const DcmEVR vr = DcmTag(group, element).getEVR();
    return vr == EVR_UNKNOWN || vr == EVR_UN ? fallback : vr;
}

// Shared path of the typed setters: find or create the element with the VR, then hand the array to
// the matching store. FindOrAddElement returns an existing element of another VR together with a
// bad status, so the status is tested before the pointer is used.
template <typename T, typename Store>
OFCondition SetDatasetTyped(CDicomFileHolder& file, uint16_t group, uint16_t element, DcmEVR vr,
                            const T* values, unsigned long count, Store store) {
    if (values == nullptr || count == 0) return EC_IllegalCall;
    DcmDataset* dataset = file.Dataset();
    if (dataset == nullptr) return EC_IllegalCall;
    OFCondition status;
    DcmElement* target = FindOrAddElement(dataset, DcmTag(group, element, vr), status);
    if (status.bad() || target == nullptr) return status.bad() ? status : EC_IllegalCall;
    return store(target, values, count);
}

}  // namespace

OFCondition PutElementValue(DcmElement* element, const void* data, long count, bool replace) {
    // Null data is accepted only with count 0; with -1 it would be read as a zero-terminated text.
    if (element == nullptr || (data == nullptr && count != 0)) return EC_IllegalCall;
    const DcmEVR vr = element->getVR();
    if (!replace) {
        if (IsBinaryOrStructure(vr)) return EC_IllegalCall;
        std::string value;
        // An empty element takes the new text alone, without a leading backslash; B appended to A
        // gives A\B.
        if (element->getLength() > 0) {
            OFString current;
            const OFCondition status = element->getOFStringArray(current);
            if (status.bad()) return status;
            value.assign(current.c_str(), current.length());
            value += '\\';
        }
        value += TextOf(data, count);
        return element->putString(value.c_str());
    }
    if (vr == EVR_OB) {
        // A given count is taken as it is, so zero bytes inside the data are kept.
        const size_t bytes =
            count < 0 ? std::strlen(static_cast<const char*>(data)) : static_cast<size_t>(count);
        return element->putUint8Array(static_cast<const Uint8*>(data), static_cast<unsigned long>(bytes));
    }
    if (vr == EVR_OW) {
        // Words can hold zero bytes, so a terminating zero cannot tell their length.
        if (count < 0) return EC_IllegalCall;
        // The copy gives DCMTK an aligned word array whatever the alignment of the caller's bytes.
        // A count of 6 gives 3 words, read in the machine's byte order.
        std::vector<Uint16> words(static_cast<size_t>(count) / 2);
        if (!words.empty()) std::memcpy(words.data(), data, words.size() * 2);
        return element->putUint16Array(words.data(), static_cast<unsigned long>(words.size()));
    }
    return element->putString(TextOf(data, count).c_str());
}

OFCondition ReplaceElementValue(DcmElement* element, const void* data, long count) {
    return PutElementValue(element, data, count, true);
}

// Updates the element when it already exists with exactly this VR and creates it otherwise. For a
// sequence the data is ignored: an existing one keeps its items and a new one starts empty.
OFCondition CreateElement(CDicomFileHolder& file, uint16_t group, uint16_t element, const void* data,
                          long count, DcmEVR vr, bool replace) {
    DcmDataset* dataset = file.Dataset();
    if (dataset == nullptr) return EC_IllegalCall;
    const DcmTag tag(group, element, vr);
    DcmElement* existing = nullptr;
    if (dataset->findAndGetElement(tag, existing, OFFalse).good() && existing != nullptr) {
        if (existing->getVR() != vr) return EC_InvalidVR;
        return vr == EVR_SQ ? EC_Normal : PutElementValue(existing, data, count, replace);
    }
    DcmElement* created = nullptr;
    OFCondition status = DcmItem::newDicomElementWithVR(created, tag);
    if (status.bad() || created == nullptr) return status.bad() ? status : EC_MemoryExhausted;
    // A new element has no value to append to, so it is filled as a replacement. This comes before
    // the insert, so a refused value never reaches the dataset.
    if (vr != EVR_SQ) status = PutElementValue(created, data, count, true);
    if (status.good()) status = dataset->insert(created, OFFalse);
    // The dataset owns the element only after a successful insert.
    if (status.bad()) delete created;
    return status;
}

// An existing element's own VR decides first, then the data dictionary's. EVR_UNKNOWN as the
// request means whichever of these applies; a request that contradicts them is refused, not
// converted.
OFCondition CDicomFileHolder::SetElementValue(uint16_t group, uint16_t element, const void* data, long count,
                                              DcmEVR requestedVR, bool replace) {
    DcmDataset* dataset = Dataset();
    if (dataset == nullptr) return EC_IllegalCall;
    const DcmTag tag(group, element);
    DcmElement* existing = nullptr;
    const OFCondition found = dataset->findAndGetElement(tag, existing, OFFalse);
    if (found.good() && existing != nullptr) {
        if (requestedVR == EVR_UNKNOWN || requestedVR == existing->getVR())
            return PutElementValue(existing, data, count, replace);
        return EC_InvalidVR;
    }
    // Only a plain absence leads on to creation; other lookup failures go back to the caller.
    if (found != EC_TagNotFound) return found;
    const DcmEVR dictionary = tag.getEVR();
    // A tag without a dictionary VR takes the requested one.
    if (dictionary == requestedVR || dictionary == EVR_UNKNOWN)
        return CreateElement(*this, group, element, data, count, requestedVR, replace);
    // DCMTK names the OB-or-OW VR "ox", and "px" for Pixel Data.
    if ((dictionary == EVR_ox || dictionary == EVR_px) && (requestedVR == EVR_OB || requestedVR == EVR_OW))
        return CreateElement(*this, group, element, data, count, requestedVR, replace);
    if (requestedVR == EVR_UNKNOWN)
        return CreateElement(*this, group, element, data, count, dictionary, replace);
    // Asking for LO on an absent Rows, which the dictionary lists as US, ends here.
    return EC_InvalidVR;
}

OFCondition CDicomFileHolder::SetElementText(uint16_t group, uint16_t element, const char* text,
                                             DcmEVR requestedVR) {
    return SetElementValue(group, element, text, -1, requestedVR, true);
}

DcmElement* FindOrAddElement(DcmItem* item, const DcmTag& tag, OFCondition& status) {
    if (item == nullptr) {
        status = EC_IllegalCall;
        return nullptr;
    }
    DcmElement* element = nullptr;
    if (item->findAndGetElement(tag, element, OFFalse).good() && element != nullptr) {
        const DcmEVR vr = element->getVR();
        // An unknown VR on either side counts as a match.
        status = (vr == tag.getEVR() || vr == EVR_UNKNOWN || tag.getEVR() == EVR_UNKNOWN) ? EC_Normal
                                                                                          : EC_InvalidVR;
        return element;
    }
    element = nullptr;
    status = DcmItem::newDicomElementWithVR(element, tag);
    if (status.good() && element != nullptr) status = item->insert(element, OFFalse);
    // Creation failures are all reported as exhausted memory. The delete covers an element that
    // insert refused and does nothing for null.
    if (status.bad() || element == nullptr) {
        delete element;
        status = EC_MemoryExhausted;
        return nullptr;
    }
    return element;
}

DcmSequenceOfItems* AddSequence(CDicomFileHolder& file, DcmItem* item, const DcmTag& tag,
                                OFCondition& status) {
    if (item == nullptr) item = file.Dataset();
    if (item == nullptr) {
        status = EC_IllegalCall;
        return nullptr;
    }
    DcmElement* existing = nullptr;
    if (item->findAndGetElement(tag, existing, OFFalse).good() && existing != nullptr) {
        // ident tells the DCMTK class of the object, which is what makes the cast below valid.
        if (existing->ident() != EVR_SQ) {
            status = EC_InvalidVR;
            return nullptr;
        }
        status = EC_Normal;
        return static_cast<DcmSequenceOfItems*>(existing);
    }
    // The copy is set to SQ because the caller's tag may carry another VR, or none when it is
    // private and was built without one.
    DcmTag sequenceTag(tag);
    sequenceTag.setVR(EVR_SQ);
    auto* sequence = new DcmSequenceOfItems(sequenceTag);
    status = item->insert(sequence, OFFalse);
    if (status.bad()) {
        delete sequence;
        return nullptr;
    }
    return sequence;
}

// The sequence owns the appended item; the returned pointer is good until the item is removed or
// the sequence deleted.
DcmItem* AddItem(DcmSequenceOfItems* sequence, OFCondition& status) {
    if (sequence == nullptr) {
        status = EC_IllegalCall;
        return nullptr;
    }
    auto* item = new DcmItem();
    status = sequence->append(item);
    if (status.bad()) {
        delete item;
        return nullptr;
    }
    return item;
}

// Looks for the item by address among the direct items. remove only unlinks it and passes
// ownership back, hence the delete; the caller's pointer, and a cursor on this item, are invalid
// afterwards.
OFCondition RemoveItem(DcmSequenceOfItems* sequence, DcmItem* item) {
    if (sequence == nullptr || item == nullptr) return EC_IllegalCall;
    for (unsigned long i = 0; i < sequence->card(); ++i)
        if (sequence->getItem(i) == item) {
            delete sequence->remove(i);
            return EC_Normal;
        }
    return EC_TagNotFound;
}

DcmElement* GetElement(DcmItem* item, const DcmTag& tag, OFCondition& status) {
    DcmElement* element = nullptr;
    if (item == nullptr) {
        status = EC_IllegalCall;
        return nullptr;
    }
    // OFTrue also searches nested items, unlike the OFFalse lookups of the functions that write.
    status = item->findAndGetElement(tag, element, OFTrue);
    if (status.bad()) element = nullptr;
    return element;
}

DcmSequenceOfItems* GetSequence(DcmItem* item, const DcmTag& tag, OFCondition& status) {
    DcmElement* element = GetElement(item, tag, status);
    // Both sides must be sequences: the VR the tag carries, so a private tag has to be built with
    // SQ, and the class of the element found. Whatever failed, the status becomes EC_TagNotFound.
    if (element == nullptr || tag.getEVR() != EVR_SQ || element->ident() != EVR_SQ) {
        status = EC_TagNotFound;
        return nullptr;
    }
    return static_cast<DcmSequenceOfItems*>(element);
}

DcmItem* GetItem(DcmSequenceOfItems* sequence, unsigned long index, OFCondition& status) {
    if (sequence == nullptr || index >= sequence->card()) {
        status = EC_SequEnd;
        return nullptr;
    }
    status = EC_Normal;
    return sequence->getItem(index);
}

// The place is found again by address on each call, so a cursor that is no longer in the sequence
// ends the walk. At the end the cursor becomes null and a further call would start over, so a loop
// has to stop on the null result.
DcmItem* GetNextItem(DcmSequenceOfItems* sequence, DcmItem*& cursor, OFCondition& status) {
    DcmItem* next = nullptr;
    if (sequence != nullptr) {
        if (cursor == nullptr) {
            next = sequence->card() > 0 ? sequence->getItem(0) : nullptr;
        } else {
            // Written as i + 1 so that an empty sequence does not wrap the unsigned count below
            // zero.
            for (unsigned long i = 0; i + 1 < sequence->card(); ++i)
                if (sequence->getItem(i) == cursor) {
                    next = sequence->getItem(i + 1);
                    break;
                }
        }
    }
    status = next ? EC_Normal : EC_SequEnd;
    cursor = next;
    return next;
}

// A null cursor makes nextInContainer return the first element; as in GetNextItem, the cursor is
// null again after the last one.
DcmElement* GetNextElement(DcmItem* item, DcmElement*& cursor, OFCondition& status) {
    DcmElement* next = nullptr;
    if (item != nullptr) next = static_cast<DcmElement*>(item->nextInContainer(cursor));
    status = next ? EC_Normal : EC_TagNotFound;
    cursor = next;
    return next;
}

DcmSequenceOfItems* IsSequence(DcmElement* element, OFCondition& status) {
    if (element == nullptr || element->ident() != EVR_SQ) {
        status = EC_InvalidTag;
        return nullptr;
    }
    status = EC_Normal;
    return static_cast<DcmSequenceOfItems*>(element);
}

// The integer stores pass the array straight to DCMTK, whose status tells whether the element
// accepts the type.
OFCondition SetElementSint16(DcmElement* e, const Sint16* v, unsigned long n) {
    return e ? e->putSint16Array(v, n) : EC_IllegalCall;
}
OFCondition SetElementSint32(DcmElement* e, const Sint32* v, unsigned long n) {
    return e ? e->putSint32Array(v, n) : EC_IllegalCall;
}
OFCondition SetElementUint16(DcmElement* e, const Uint16* v, unsigned long n) {
    return e ? e->putUint16Array(v, n) : EC_IllegalCall;
}
OFCondition SetElementUint32(DcmElement* e, const Uint32* v, unsigned long n) {
    return e ? e->putUint32Array(v, n) : EC_IllegalCall;
}
// A DS element holds text, so the array is written as decimal text. One value that is not finite
// refuses the whole array and leaves the element as it was.
OFCondition SetElementFloat32(DcmElement* e, const Float32* v, unsigned long n) {
    if (e == nullptr) return EC_IllegalCall;
    if (e->getVR() == EVR_DS)
        return v && AllFinite(v, n) ? ReplaceElementValue(e, DecimalText(v, n).c_str(), -1) : EC_IllegalCall;
    return e->putFloat32Array(v, n);
}
OFCondition SetElementFloat64(DcmElement* e, const Float64* v, unsigned long n) {
    if (e == nullptr) return EC_IllegalCall;
    if (e->getVR() == EVR_DS)
        return v && AllFinite(v, n) ? ReplaceElementValue(e, DecimalText(v, n).c_str(), -1) : EC_IllegalCall;
    return e->putFloat64Array(v, n);
}

// The integer setters ask for one fixed VR each, so an existing element with another known VR
// gives EC_InvalidVR.
OFCondition SetDatasetSint16(CDicomFileHolder& f, uint16_t g, uint16_t e, const Sint16* v, unsigned long n) {
    return SetDatasetTyped(f, g, e, EVR_SS, v, n, SetElementSint16);
}
OFCondition SetDatasetSint32(CDicomFileHolder& f, uint16_t g, uint16_t e, const Sint32* v, unsigned long n) {
    return SetDatasetTyped(f, g, e, EVR_SL, v, n, SetElementSint32);
}
OFCondition SetDatasetUint16(CDicomFileHolder& f, uint16_t g, uint16_t e, const Uint16* v, unsigned long n) {
    return SetDatasetTyped(f, g, e, EVR_US, v, n, SetElementUint16);
}
OFCondition SetDatasetUint32(CDicomFileHolder& f, uint16_t g, uint16_t e, const Uint32* v, unsigned long n) {
    return SetDatasetTyped(f, g, e, EVR_UL, v, n, SetElementUint32);
}
// Here the dictionary decides the VR, unlike in the integer setters. A DS tag goes through
// SetElementText, and a tag without a dictionary VR becomes FL.
OFCondition SetDatasetFloat32(CDicomFileHolder& f, uint16_t g, uint16_t e, const Float32* v,
                              unsigned long n) {
    if (v == nullptr || n == 0) return EC_IllegalCall;
    const DcmEVR vr = DictionaryVR(g, e, EVR_FL);
    if (vr == EVR_DS)
        return AllFinite(v, n) ? f.SetElementText(g, e, DecimalText(v, n).c_str(), EVR_DS) : EC_IllegalCall;
    return SetDatasetTyped(f, g, e, vr, v, n, SetElementFloat32);
}
// The same choice as for Float32, with FD as the fallback.
OFCondition SetDatasetFloat64(CDicomFileHolder& f, uint16_t g, uint16_t e, const Float64* v,
                              unsigned long n) {
    if (v == nullptr || n == 0) return EC_IllegalCall;
    const DcmEVR vr = DictionaryVR(g, e, EVR_FD);
    if (vr == EVR_DS)
        return AllFinite(v, n) ? f.SetElementText(g, e, DecimalText(v, n).c_str(), EVR_DS) : EC_IllegalCall;
    return SetDatasetTyped(f, g, e, vr, v, n, SetElementFloat64);
}
