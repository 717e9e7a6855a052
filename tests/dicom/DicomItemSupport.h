#pragma once
// Small helpers of the tests that build datasets item by item: the viewer's
// private tags, new sequence items, an element's text, and text encoded in
// another character set for the character set tests.

#include <gtest/gtest.h>
#include <iconv.h>

#include <cstdint>
#include <string>

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcelem.h>
#include <dcmtk/dcmdata/dcitem.h>

#include "dicom/QVPrivateBlock.h"

// (F215,element): a tag of the viewer's private group.
inline DcmTagKey F215(uint16_t element) { return DcmTagKey(kQVPrivateGroup, element); }

// A new item at the end of the sequence of parent, made if missing.
inline DcmItem* NewItem(DcmItem& parent, const DcmTagKey& sequence) {
    DcmItem* item = nullptr;
    EXPECT_TRUE(parent.findOrCreateSequenceItem(sequence, item, -2).good());
    return item;
}

// The element's value as text, "<none>" for a missing element.
inline std::string ElementText(DcmElement* element) {
    OFString value;
    if (element == nullptr || element->getOFStringArray(value).bad()) return "<none>";
    return std::string(value.c_str());
}

// utf8 in the character set iconv calls charset; empty where iconv cannot.
inline std::string IconvEncode(const std::string& utf8, const char* charset) {
    iconv_t cd = iconv_open(charset, "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1)) return {};
    std::string in(utf8), out(utf8.size() * 4 + 16, '\0');
    char* inPtr = in.data();
    char* outPtr = out.data();
    size_t inLeft = in.size(), outLeft = out.size();
    const size_t result = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
    iconv(cd, nullptr, nullptr, &outPtr, &outLeft);
    iconv_close(cd);
    if (result == static_cast<size_t>(-1)) return {};
    out.resize(out.size() - outLeft);
    return out;
}

// A name in one repertoire: how DICOM names the set, how iconv does, the
// escape DICOM puts before the encoded text, and the name in UTF-8.
struct CharsetCase {
    const char* name;
    const char* specificCharacterSet;
    const char* iconvName;
    const char* prefix;
    const char* utf8;
};
