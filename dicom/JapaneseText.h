#pragma once
// Japanese text under ISO 2022 code extensions (ISO 2022 IR 87 kanji, IR 159
// supplementary kanji, IR 13 katakana), which DCMTK converts only with ICU
// or GNU libiconv: over the C library's iconv the viewer decodes the escape
// sequences itself and converts the two-byte runs as EUC-JP.
#include <string>

#include <dcmtk/config/osconfig.h>
#include <dcmtk/ofstd/ofcond.h>

class DcmItem;

// Whether a Specific Character Set value (backslash-separated terms) is one
// that ConvertJapaneseToUTF8 handles: ISO 2022 IR 87 or IR 159 among terms
// that are all ISO 2022 Japanese or the default repertoire.
bool IsJapaneseIso2022(const std::string& specificCharacterSet);

// One value (or backslash-separated values) to UTF-8; `personName` makes
// '^' and '=' reset the code state as they do in PN values. False, and
// `out` unchanged, for an unknown escape or a byte outside the active set.
bool DecodeJapaneseIso2022(const std::string& in, bool firstIsKatakana, bool personName, std::string& out);

// Converts every text element of `dataset` (and its items) and sets its
// Specific Character Set to "ISO_IR 192". EC_IllegalCall when the set is
// not one this handles; on a value that does not decode, EC_InvalidCharacter
// and the dataset as it was.
OFCondition ConvertJapaneseToUTF8(DcmItem& dataset);
