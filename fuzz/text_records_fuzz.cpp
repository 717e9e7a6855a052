// Text records and texts from the server (attribute lists, launch-file key
// lines, URL escapes, 6-bit byte fields, display formats used as message
// templates, DICOM dates): any bytes must read without a crash or a read past
// the end.

#include <cstdint>
#include <string>
#include <string_view>

#include "settings/DicomDate.h"
#include "settings/DisplayFormats.h"
#include "settings/PropertyNameValue.h"
#include "settings/TextHelpers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);

    std::string_view cursor(text);
    CPropertyNameValueList list;
    if (list.ParseAttributeList(cursor)) {
        std::string again = list.FormatAttributeList();
        std::string_view back(again);
        CPropertyNameValueList copy;
        if (!copy.ParseAttributeList(back) || copy.Entries().size() != list.Entries().size()) __builtin_trap();
    }

    FindKeyValue(text.c_str(), "Study", "");
    SkipHashLines(text.c_str());
    CopyLineUncommented(text.c_str());
    UrlDecode(text);
    if (UrlDecode(UrlEncode(text)).size() < text.size()) __builtin_trap();
    DecodeText6Bit(text);
    VersionNumber version;
    ParseDottedQuad(text.c_str(), version);

    CDisplayFormats formats;
    formats.dateTemplate = text;  // a server's format is a template
    formats.nameFormat = {{0, ","}, {1, ""}};
    formats.FormatDicomDate("20200131\\2020.01.31");
    formats.FormatPersonName(text);
    formats.FormatDicomDate(text);
    formats.FormatDicomTime(text);
    formats.timeFormat = "hh:mm";
    formats.FormatDicomTime(text);
    formats.FormatDicomDateTime(text);
    MakeSortableStamp(text.substr(0, size / 2), text.substr(size / 2));
    DicomAgeText(ParseDicomDate(text.substr(0, 8)), ParseDicomDate(text.size() > 8 ? text.substr(8) : ""));
    return 0;
}
