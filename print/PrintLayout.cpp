/*
 * Reads, writes, compares and orders print layouts, which come in a Windows and a DICOM form over
 * a shared base. On reading, a table from GetTable ties tag names to ids and OnElement takes one
 * element at a time, limiting numbers as they come in; Write puts the same fields out again, base
 * fields first. Equals also starts in the base, whose check of the kind is what permits the casts
 * in the derived versions. DICOM attributes are kept by id, and the first value set for an id
 * stays until ClearAttributes.
 */
#include "print/PrintLayout.h"

#include <algorithm>
#include <cmath>

#include "resources/StringTable.h"
#include "settings/TagLookUpTable.h"
#include "settings/TextCase.h"

namespace {

// Tags that both layout forms carry. An id must agree with the case in OnElement, and a changed
// name would no longer match layouts already stored.
constexpr std::pair<int32_t, const char*> kSharedTags[] = {
    {kLayoutPrinterType, "PrinterType"},
    {kLayoutName, "Name"},
    {kLayoutDefault, "Default"},
    {kLayoutModality, "Modality"},
    {kLayoutDefaultFor, "DefaultFor"},
    {kLayoutOrientation, "Orientation"},
    {kLayoutOverlayZoom, "OverlayZoom"},
    {kLayoutInvertGrayscale, "InvertGrayscale"},
    {kLayoutShowOverlays, "ShowOverlays"},
    {kLayoutShowOrientationInfo, "ShowOrientationInfo"},
    {kLayoutShowOrientationCube, "ShowOrientationCube"},
    {kLayoutShowScales, "ShowScales"},
    {kLayoutShowAnnotations, "ShowAnnotations"},
    {kLayoutShowImageInfo, "ShowImageInfo"},
};

// Attributes of the DICOM form only. The id also decides how a value is read: OnElement takes it
// as text or as a number by the range it falls in, so a new entry has to be placed in the right
// range.
constexpr std::pair<int32_t, const char*> kDicomTags[] = {
    {15, "DICOMPrinter"},
    {16, "DICOMLayout"},
    {17, "Destination"},
    {18, "Priority"},
    {19, "Owner"},
    {20, "Annotation"},
    {21, "MediumType"},
    {22, "FilmSize"},
    {23, "Magnification"},
    {24, "Smoothing"},
    {25, "BorderDensity"},
    {26, "ResolutionID"},
    {27, "EmptyImageDensity"},
    {28, "MaxDensity"},
    {29, "MinDensity"},
    {30, "Configinfo"},
    {31, "ImageBoxMagnification"},
    {32, "ImageBoxSmoothing"},
    {33, "ImageBoxConfigInfo"},
    {34, "Trim"},
    {35, "DecimateCrop"},
    {36, "Illumination"},
    {37, "Reflection"},
    {38, "TrueSize"},
    {39, "IdentityLUT"},
    {40, "Copies"},
    {41, "PrependDate"},
    {42, "PrependPrinterName"},
    {43, "PrependIllumination"},
};

void AddShared(SStringTagLookUpTable& table) {
    for (const auto& [id, name] : kSharedTags) table.AddTag(id, name);
}

// Returns a view into the same characters without copying, so it is valid only as long as the text
// is. Text made of blanks alone gives an empty view.
std::string_view Trimmed(std::string_view text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    return text;
}

// The code of a modality name, compared with case counting; 0 for none.
int ExactModalityCode(std::string_view name) {
    for (int code = 1; code < kModalityCount; ++code)
        if (name == ModalityName(code)) return code;
    return kModalityDefault;
}

// Stored as 1 or 0; OnElement takes any number other than 0 as true.
void WriteFlag(IDataWriter& writer, int32_t tag, bool value) {
    writer.BeginElement(tag);
    writer.WriteInt32(value ? 1 : 0);
    writer.EndElement();
}

// NaN and the infinities give the fallback instead of a limit. The test must come first, as a NaN
// would pass through the clamp unchanged.
double FiniteWithin(double value, double low, double high, double otherwise) {
    if (!std::isfinite(value)) return otherwise;
    return std::clamp(value, low, high);
}

}  // namespace

// The name comes from the string table, with a fixed word when the table has no text. It is looked
// up at each call, so IsDefaultName compares with the text the table gives at that moment.
std::string DefaultLayoutName() {
    const std::string_view text = LoadStringText(42807);
    return std::string(text.empty() ? std::string_view("Default") : text);
}

// Adds to the list without emptying it first. Tokens are trimmed, and those that match no name are
// dropped. If CT is a known name, " CT ,,CT2x" adds CT and passes over the empty token and the
// unknown one.
void ReadModalityCodes(CModalityList& list, std::string_view text) {
    while (!text.empty()) {
        const size_t comma = text.find(',');
        const std::string_view token = Trimmed(text.substr(0, comma));
        const int code = ExactModalityCode(token);
        if (code != kModalityDefault) AddModality(list, static_cast<eModalityID>(code));
        // Without a comma the token was the rest of the text, and there is nothing left to remove.
        if (comma == std::string_view::npos) break;
        text.remove_prefix(comma + 1);
    }
}

// The default name is recognised only as the entire text and is put in once. It needs its own
// branch because ReadModalityCodes treats that code as no match.
void ReadDefaultForCodes(CModalityList& list, std::string_view text) {
    if (text == ModalityName(kModalityDefault)) {
        if (std::find(list.begin(), list.end(), kModalityDefault) == list.end()) list.push_back(kModalityDefault);
        return;
    }
    ReadModalityCodes(list, text);
}

// Commas without blanks, in list order; an empty list gives empty text, which reads back as no
// modalities.
std::string JoinModalityCodes(const CModalityList& list) {
    std::string text;
    for (eModalityID code : list) {
        if (!text.empty()) text += ',';
        text += ModalityName(code);
    }
    return text;
}

bool CPrintLayout::IsDefaultName() const { return name == DefaultLayoutName(); }

// Reports the mark once: a second call returns false until another default element is read.
bool CPrintLayout::TakeDefaultMark() {
    const bool marked = m_defaultMark;
    m_defaultMark = false;
    return marked;
}

// Handles the shared tags. For other tags it returns without touching the reader, which leaves the
// value for a derived class to read.
void CPrintLayout::OnElement(IDataReader& reader, int32_t tag) {
    switch (tag) {
        case kLayoutName:
            name = reader.ReadTextToken();
            return;
        case kLayoutDefault:
            // The element carries no value; its presence alone is the mark.
            m_defaultMark = true;
            return;
        case kLayoutModality:
            ReadModalityCodes(modalities, reader.ReadTextToken());
            return;
        case kLayoutDefaultFor:
            ReadDefaultForCodes(defaultFor, reader.ReadTextToken());
            return;
        case kLayoutOrientation:
            // The tab offers portrait and landscape only.
            orientation = reader.ReadInt32() == 1 ? 1 : 0;
            return;
        case kLayoutOverlayZoom:
            // A value that is not finite becomes 0.0, the one Write leaves out.
            overlayZoom = FiniteWithin(reader.ReadDouble(), kMinOverlayZoom, kMaxOverlayZoom, 0.0);
            return;
        case kLayoutInvertGrayscale:
            invertGrayscale = reader.ReadInt32() != 0;
            return;
        case kLayoutShowOverlays:
            showOverlays = reader.ReadInt32() != 0;
            return;
        case kLayoutShowOrientationInfo:
            showOrientationInfo = reader.ReadInt32() != 0;
            return;
        case kLayoutShowOrientationCube:
            showOrientationCube = reader.ReadInt32() != 0;
            return;
        case kLayoutShowScales:
            showScales = reader.ReadInt32() != 0;
            return;
        case kLayoutShowAnnotations:
            showAnnotations = reader.ReadInt32() != 0;
            return;
        case kLayoutShowImageInfo:
            showImageInfo = reader.ReadInt32() != 0;
            return;
        default:
            return;
    }
}

void CPrintLayout::Write(IDataWriter& writer) {
    writer.BeginElement(kLayoutName);
    writer.WriteText(name);
    writer.EndElement();
    // Written only on request, as an empty element, matching how OnElement reads it.
    if (m_writeDefaultMark) {
        writer.BeginElement(kLayoutDefault);
        writer.EndElement();
    }
    writer.BeginElement(kLayoutModality);
    writer.WriteText(JoinModalityCodes(modalities));
    writer.EndElement();
    writer.BeginElement(kLayoutDefaultFor);
    writer.WriteText(JoinModalityCodes(defaultFor));
    writer.EndElement();
    writer.BeginElement(kLayoutOrientation);
    writer.WriteInt32(orientation);
    writer.EndElement();
    // A zoom of 0.0 gets no element, so a layout read back keeps the zoom it was created with.
    if (overlayZoom != 0.0) {
        writer.BeginElement(kLayoutOverlayZoom);
        writer.WriteDouble(overlayZoom);
        writer.EndElement();
    }
    WriteFlag(writer, kLayoutInvertGrayscale, invertGrayscale);
    WriteFlag(writer, kLayoutShowOverlays, showOverlays);
    WriteFlag(writer, kLayoutShowOrientationInfo, showOrientationInfo);
    WriteFlag(writer, kLayoutShowOrientationCube, showOrientationCube);
    WriteFlag(writer, kLayoutShowScales, showScales);
    WriteFlag(writer, kLayoutShowAnnotations, showAnnotations);
    WriteFlag(writer, kLayoutShowImageInfo, showImageInfo);
}

// Compares the kind and the stored fields but neither of the default marks, so two layouts that
// differ only in a mark are equal. The overlay zoom is compared exactly, without tolerance.
bool CPrintLayout::Equals(const CPrintLayout& other) const {
    return m_kind == other.m_kind && name == other.name && modalities == other.modalities &&
           defaultFor == other.defaultFor && orientation == other.orientation && overlayZoom == other.overlayZoom &&
           invertGrayscale == other.invertGrayscale && showOverlays == other.showOverlays &&
           showOrientationInfo == other.showOrientationInfo && showOrientationCube == other.showOrientationCube &&
           showScales == other.showScales && showAnnotations == other.showAnnotations &&
           showImageInfo == other.showImageInfo;
}

// Built at the first call and then shared by the layouts of this form; it is not deleted, so the
// pointer stays valid for the rest of the run. The argument is not used.
ITagLookUpTableBase* CWindowsPrintLayout::GetTable(int) {
    static SStringTagLookUpTable* const table = [] {
        auto* t = new SStringTagLookUpTable;
        AddShared(*t);
        t->AddTag(kLayoutRows, "Rows");
        t->AddTag(kLayoutCols, "Cols");
        t->AddTag(kLayoutHeaderSize, "HeaderSize");
        return t;
    }();
    return table;
}

// The base goes first and consumes shared tags only, so for the three tags here the value is still
// unread when the switch is reached.
void CWindowsPrintLayout::OnElement(IDataReader& reader, int32_t tag) {
    CPrintLayout::OnElement(reader, tag);
    switch (tag) {
        case kLayoutRows:
            // Keeps at least one row, so a stored 0 or -3 becomes 1; the columns follow the same
            // rule.
            rows = std::clamp(reader.ReadInt32(), 1, kMaxLayoutRows);
            return;
        case kLayoutCols:
            columns = std::clamp(reader.ReadInt32(), 1, kMaxLayoutCols);
            return;
        case kLayoutHeaderSize:
            // The fallback of 1.0 is also the size that Write omits.
            headerSize = FiniteWithin(reader.ReadDouble(), kMinHeaderSize, kMaxHeaderSize, 1.0);
            return;
        default:
            return;
    }
}

void CWindowsPrintLayout::Write(IDataWriter& writer) {
    CPrintLayout::Write(writer);
    writer.BeginElement(kLayoutRows);
    writer.WriteInt32(rows);
    writer.EndElement();
    writer.BeginElement(kLayoutCols);
    writer.WriteInt32(columns);
    writer.EndElement();
    // The usual size of 1.0 is left out, so an absent element and 1.0 have to mean the same on
    // reading.
    if (headerSize != 1.0) {
        writer.BeginElement(kLayoutHeaderSize);
        writer.WriteDouble(headerSize);
        writer.EndElement();
    }
}

bool CWindowsPrintLayout::Equals(const CPrintLayout& other) const {
    if (!CPrintLayout::Equals(other)) return false;
    // The base comparison has already found equal kinds; the cast relies on one kind standing for
    // one class.
    const auto& o = static_cast<const CWindowsPrintLayout&>(other);
    return rows == o.rows && columns == o.columns && headerSize == o.headerSize;
}

// The same build-once arrangement as the Windows table, with the DICOM names after the shared
// ones.
ITagLookUpTableBase* CDICOMPrintLayout::GetTable(int) {
    static SStringTagLookUpTable* const table = [] {
        auto* t = new SStringTagLookUpTable;
        AddShared(*t);
        for (const auto& [id, name] : kDicomTags) t->AddTag(id, name);
        return t;
    }();
    return table;
}

// Splits by id: below the first text id the base reads it, up to the last text id it is text, up
// to the last number id a number. Higher ids are ignored unread. This needs the shared ids to lie
// below the DICOM ones.
void CDICOMPrintLayout::OnElement(IDataReader& reader, int32_t tag) {
    if (tag < kDicomFirstText) {
        CPrintLayout::OnElement(reader, tag);
        return;
    }
    if (tag <= kDicomLastText) {
        // The result is not checked: when an element occurs twice, the first value stays.
        SetTextAttribute(tag, reader.ReadTextToken());
    } else if (tag <= kDicomLastNumber) {
        SetNumberAttribute(tag, reader.ReadInt32());
    }
}

void CDICOMPrintLayout::Write(IDataWriter& writer) {
    CPrintLayout::Write(writer);
    // Only attributes that were set are written, so an absent one stays absent after reading back.
    for (const auto& [id, text] : m_texts) {
        writer.BeginElement(id);
        writer.WriteText(text);
        writer.EndElement();
    }
    for (const auto& [id, value] : m_numbers) {
        writer.BeginElement(id);
        writer.WriteInt32(value);
        writer.EndElement();
    }
}

// An attribute that is set differs from one that is absent, whatever its value.
bool CDICOMPrintLayout::Equals(const CPrintLayout& other) const {
    if (!CPrintLayout::Equals(other)) return false;
    const auto& o = static_cast<const CDICOMPrintLayout&>(other);
    return m_texts == o.m_texts && m_numbers == o.m_numbers;
}

// False for an id outside the text range and also for one already set, since emplace does not
// overwrite.
bool CDICOMPrintLayout::SetTextAttribute(int32_t id, const std::string& text) {
    if (id < kDicomFirstText || id > kDicomLastText) return false;
    return m_texts.emplace(id, text).second;
}

// Works like the text version: setting one id to 1 and then to 2 keeps 1 and returns false the
// second time.
bool CDICOMPrintLayout::SetNumberAttribute(int32_t id, int32_t value) {
    if (id < kDicomFirstNumber || id > kDicomLastNumber) return false;
    return m_numbers.emplace(id, value).second;
}

// Needed before new values can replace old ones, as the setters do not overwrite.
void CDICOMPrintLayout::ClearAttributes() {
    m_texts.clear();
    m_numbers.clear();
}

// A sort order with the default layout first and the others by name without regard to case: "b",
// the default, "A" becomes the default, "A", "b". Two default names give false both ways, as a
// sort requires of equals.
bool CompareLayouts(const CPrintLayout& a, const CPrintLayout& b) {
    if (a.IsDefaultName()) return !b.IsDefaultName();
    if (b.IsDefaultName()) return false;
    return CompareNoCase(a.name, b.name) < 0;
}
