/*
 * Takes one DICOM object apart during a single walk over its dataset: descriptive fields are
 * gathered into members, and pixel data, overlays or an encapsulated document are copied out and
 * then removed from the dataset. The walk depends on tag order, since size, depth, colour and
 * palette fields have to be known when Pixel Data arrives. Each frame then passes through
 * ProcessFrame into m_current, which is stored and released before the next begins.
 * ParseImageObject returns a failure count, while the first error stays in m_error. Finish comes
 * after it and writes results and overlays into the private block.
 */
#include "dicom/ImageProcess.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>
#include <ostream>
#include <sstream>

#include <dcmtk/dcmdata/dcdatset.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfcache.h>
#include <dcmtk/dcmdata/dcpixel.h>
#include <dcmtk/dcmdata/dcsequen.h>
#include <dcmtk/dcmdata/dcuid.h>
#include <dcmtk/dcmdata/dcxfer.h>

#include "dicom/DicomLog.h"
#include "dicom/DisplayLUT.h"
#include "dicom/ExtractedData.h"
#include "dicom/ExtractedDataStore.h"
#include "dicom/ImportMessages.h"
#include "dicom/OrganisationUid.h"
#include "dicom/PixelDecode.h"
#include "dicom/QVPrivateBlock.h"

namespace {

const char* const kEncapsulatedPdfClass = "1.2.840.10008.5.1.4.1.1.104.1";

// Null for a sequence or item as well as for no element, so the cast is made for leaves alone and
// callers have one null test to make.
DcmElement* CurrentLeaf(CDicomTagParser2& parser) {
    DcmObject* object = parser.CurrentElement();
    if (object == nullptr || !object->isLeaf()) return nullptr;
    return static_cast<DcmElement*>(object);
}

// Reads the one value at `pos` of a multi-valued element. On failure `out` keeps its old content,
// and the copy through c_str() ends at the first zero byte.
bool ReadText(DcmElement* element, std::string& out, unsigned long pos = 0) {
    OFString text;
    if (element == nullptr || element->getOFString(text, pos).bad()) return false;
    out = text.c_str();
    return true;
}

// Integers arrive as US, SS, IS or (in broken objects) as other VRs.
bool ReadInteger(DcmElement* element, int64_t& out, unsigned long pos = 0) {
    if (element == nullptr) return false;
    Uint16 u16 = 0;
    Sint16 s16 = 0;
    switch (element->ident()) {
    case EVR_US:
        if (element->getUint16(u16, pos).bad()) return false;
        out = u16;
        return true;
    case EVR_SS:
        if (element->getSint16(s16, pos).bad()) return false;
        out = s16;
        return true;
    default:
        break;
    }
    // Any other VR goes through its text form. Leading digits are enough: "12 mm" gives 12 and
    // "3.7" gives 3, while a text without a number at its start fails and leaves `out` alone.
    std::string text;
    if (!ReadText(element, text, pos)) return false;
    char* end = nullptr;
    const long long value = std::strtoll(text.c_str(), &end, 10);
    if (end == text.c_str()) return false;
    out = value;
    return true;
}

// Values outside 16 bits are clamped instead of wrapped: -1 becomes 0 and 70000 becomes 65535. A
// failed read leaves the member at the value it had, which is how defaults survive a broken
// element.
bool ReadUint16(DcmElement* element, uint16_t& out) {
    int64_t value = 0;
    if (!ReadInteger(element, value)) return false;
    out = static_cast<uint16_t>(std::clamp<int64_t>(value, 0, 0xFFFF));
    return true;
}

bool ReadDouble(DcmElement* element, double& out, unsigned long pos = 0) {
    if (element == nullptr) return false;
    Float64 value = 0;
    // An infinite or NaN value counts as unread here and again after the text attempt, so the
    // window, rescale and spacing members do not take one over from the file.
    if (element->getFloat64(value, pos).good() && std::isfinite(value)) {
        out = value;
        return true;
    }
    std::string text;
    if (!ReadText(element, text, pos)) return false;
    char* end = nullptr;
    const double parsed = std::strtod(text.c_str(), &end);
    if (end == text.c_str() || !std::isfinite(parsed)) return false;
    out = parsed;
    return true;
}

// One histogram per thread, built on first use and reused by the later objects of that thread. The
// reference must not be handed to another thread or kept beyond the life of this one.
CLightHistogram& ThreadHistogram() {
    thread_local CLightHistogram histogram;
    return histogram;
}

const char* ErrorCaption(EImageProcessError error) {
    switch (error) {
    case EImageProcessError::kDocumentNotPdf:
    case EImageProcessError::kDocumentBad:
        return "Illegal encapsulated document";
    case EImageProcessError::kOverlayDataShort:
        return "Illegal overlay data";
    default:
        return "Illegal pixel data";
    }
}

}  // namespace

CImageProcess::CImageProcess(DcmDataset* dataset, IExtractedDataStore* store, std::ostream* dump, bool skip,
                             bool escape)
    : m_dataset(dataset), m_dump(dump), m_store(store), m_histogram(ThreadHistogram()), m_skip(skip),
      m_escape(escape) {
    // With `skip` no handler is registered, so a walk can serve for the dump alone;
    // ImageProcessFilter tests the same flag.
    if (!skip) RegisterImageTags();
}

// The frame in progress and the overlay planes belong to this object. m_current is normally null
// by now, as EndRawImage and the failure paths release it.
CImageProcess::~CImageProcess() {
    delete m_current;
    for (SOverlayPlane*& plane : m_planes) {
        delete plane;
        plane = nullptr;
    }
}

void CImageProcess::RegisterImageTags() {
    static const DcmTagKey kTags[] = {
        DCM_Modality,
        DCM_SecondaryCaptureDeviceManufacturerModelName,
        DCM_SecondaryCaptureDeviceSoftwareVersions,
        DCM_SamplesPerPixel,
        DCM_PhotometricInterpretation,
        DCM_PlanarConfiguration,
        DCM_NumberOfFrames,
        DCM_Rows,
        DCM_Columns,
        DCM_PixelSpacing,
        DCM_BitsAllocated,
        DCM_BitsStored,
        DCM_HighBit,
        DCM_PixelRepresentation,
        DCM_WindowCenter,
        DCM_WindowWidth,
        DCM_RescaleIntercept,
        DCM_RescaleSlope,
        DCM_PresentationLUTShape,
        DCM_RedPaletteColorLookupTableDescriptor,
        DCM_GreenPaletteColorLookupTableDescriptor,
        DCM_BluePaletteColorLookupTableDescriptor,
        DCM_RedPaletteColorLookupTableData,
        DCM_GreenPaletteColorLookupTableData,
        DCM_BluePaletteColorLookupTableData,
        DCM_EncapsulatedDocument,
        DCM_NumberOfSlices,
        DCM_IconImageSequence,
        DCM_PixelData,
    };
    // All these tags share one handler, which tells them apart again by tag; a tag added to the
    // table needs a branch in HandleElement as well.
    for (const DcmTagKey& tag : kTags) AddTag(tag, HandleElement, nullptr, kOneTag);
    // Rows, columns, type, origin, bits allocated, bit position and data of an overlay. They are
    // registered for group 0x6000 with kOverlayGroups, and HandleElement accepts 0x6000 to 0x60FF.
    static const uint16_t kOverlayElements[] = {0x0010, 0x0011, 0x0040, 0x0050, 0x0100, 0x0102, 0x3000};
    for (uint16_t element : kOverlayElements)
        AddTag(DcmTagKey(0x6000, element), HandleElement, nullptr, kOverlayGroups);
    AddTag(DcmTagKey(kQVPrivateGroup, 0x1000 | QVElement::kPixeldataReference), HandleElement, kQVPrivateCreator,
           kOneTag);
}

// ---------------------------------------------------------------------------
// Parse

bool CImageProcess::ImageProcessFilter(CDicomTagParser2& parser) {
    auto& self = static_cast<CImageProcess&>(parser);
    DcmObject* object = parser.CurrentElement();
    if (object == nullptr) return true;
    // The dump comes before the skip test and before any removal, so it also shows elements that
    // do not stay in the dataset.
    if (self.m_dump != nullptr) self.DumpElement(object, 0);
    if (self.m_skip) return false;
    if (self.m_keepPrivate) return true;
    // An odd group number marks a private element. Such an element is taken out of the dataset
    // unless it lies in the viewer's own private group or KeepsPrivateGroup speaks for it.
    const DcmTagKey tag = object->getTag();
    if ((tag.getGroup() & 1) != 0 && tag.getGroup() != kQVPrivateGroup && !self.KeepsPrivateGroup(tag))
        parser.RemoveCurrent();
    return true;
}

// Writes one element as a line, or a sequence as nested start and end lines, calling itself for
// the children of each item. An item is indented one step deeper than its sequence and its
// children two. The indent stops growing at 32 blanks, so deep nesting does not stretch the lines
// without end.
void CImageProcess::DumpElement(DcmObject* object, int depth) {
    std::ostream& out = *m_dump;
    const std::string indent(static_cast<size_t>(std::min(depth, 32)), ' ');
    const DcmTagKey tag = object->getTag();
    char tagText[16];
    std::snprintf(tagText, sizeof tagText, "(%04x,%04x)", tag.getGroup(), tag.getElement());
    const char* vr = DcmVR(object->ident()).getVRName();
    if (object->ident() == EVR_SQ) {
        out << indent << tagText << ' ' << vr << " **start**\n";
        auto* sequence = static_cast<DcmSequenceOfItems*>(object);
        for (unsigned long i = 0; i < sequence->card(); ++i) {
            DcmItem* item = sequence->getItem(i);
            if (item == nullptr) continue;
            const std::string itemIndent(static_cast<size_t>(std::min(depth + 1, 32)), ' ');
            char itemTag[16];
            std::snprintf(itemTag, sizeof itemTag, "(%04x,%04x)", item->getTag().getGroup(),
                          item->getTag().getElement());
            out << itemIndent << itemTag << " **start**\n";
            for (DcmObject* child = item->nextInContainer(nullptr); child != nullptr;
                 child = item->nextInContainer(child))
                DumpElement(child, depth + 2);
            out << itemIndent << itemTag << " **end**\n";
        }
        out << indent << tagText << ' ' << vr << " **end**\n";
        return;
    }
    std::string value;
    // An element whose value cannot be given as text still gets its line, with an empty value.
    if (object->isLeaf()) {
        OFString text;
        if (static_cast<DcmElement*>(object)->getOFStringArray(text).good()) value = text.c_str();
    }
    // Keeps each element on one line. The backslash is doubled too, so that a real line break,
    // written \n, can be told from a backslash followed by an n in the value; the two values 1\2
    // come out as 1\\2.
    if (m_escape) {
        std::string escaped;
        for (char c : value) {
            if (c == '\r') escaped += "\\r";
            else if (c == '\n') escaped += "\\n";
            else if (c == '\\') escaped += "\\\\";
            else escaped += c;
        }
        value.swap(escaped);
    }
    out << indent << tagText << ' ' << vr << ' ' << value << '\n';
}

void CImageProcess::SetPhotometric(const std::string& text) {
    // Called when the element is read and again after decompression, when the dataset may name
    // another colour model. The inversion is worked out anew each time because it depends on this
    // text together with the LUT shape and the capture device.
    m_photometricText = text;
    m_invert = ShowsGreyInverted(m_photometricText, m_presentationShape, m_captureModel, m_captureVersion);
    // A prefix test, so MONOCHROME1 and MONOCHROME2 both count as grey; the difference between
    // them is left to m_invert. A text that matches no branch leaves m_photometric as it was.
    if (text.rfind("MONOCHROME", 0) == 0) {
        m_photometric = kMonochrome;
    } else if (text == "PALETTE COLOR") {
        m_photometric = kPalette;
    } else if (text == "RGB") {
        m_photometric = kRGB;
    } else if (text == "YBR_FULL") {
        m_photometric = kYbrFull;
    } else if (text == "YBR_FULL_422") {
        m_photometric = kYbrFull422;
    } else if (text == "YBR_PARTIAL_422") {
        m_photometric = kYbrPartial422;
    } else if (text == "YBR_RCT") {
        m_photometric = kYbrRct;
    } else if (text == "YBR_ICT") {
        m_photometric = kYbrIct;
    }
}

// Fills one colour's lookup table with 16-bit entries. The descriptor has to be read first, as it
// gives the entry count and width; its tags 0x1101 to 0x1103 precede the data tags 0x1201 to
// 0x1203. An empty element leaves the old table in place.
void CImageProcess::ReadPalette(DcmElement& element, int colour) {
    if (element.getLength() == 0) return;
    // The descriptor's 16-bit count cannot hold 65536, which DICOM writes as 0.
    const uint32_t entries = m_paletteEntries[colour] == 0 ? 65536u : m_paletteEntries[colour];
    std::vector<uint16_t>& table = m_palette[colour];
    // Zero-filled to the full size first, so entries that the data does not reach stay black.
    table.assign(entries, 0);
    if (m_paletteBits[colour] == 8) {
        Uint8* bytes = nullptr;
        if (element.getUint8Array(bytes).good() && bytes != nullptr) {
            const uint32_t count = std::min<uint32_t>(entries, element.getLength());
            // Byte entries move to the high byte, so that DeliverWords can take the high byte of
            // either kind of table: 0xAB is kept as 0xAB00 and delivered as 0xAB.
            for (uint32_t i = 0; i < count; ++i) table[i] = static_cast<uint16_t>(bytes[i] << 8);
        }
    } else {
        Uint16* words = nullptr;
        if (element.getUint16Array(words).good() && words != nullptr) {
            const uint32_t count = std::min<uint32_t>(entries, element.getLength() / 2);
            std::copy(words, words + count, table.begin());
        }
    }
}

// Finds the plane that the elements of an overlay group fill, taking a free slot when a new group
// begins. Just the latest group is remembered, so the elements of one group have to arrive
// together, as they do in tag order. The planes stay owned by m_planes.
SOverlayPlane* CImageProcess::PlaneOfGroup(uint16_t group) {
    if (m_currentPlane >= 0 && group == m_currentOverlayGroup) return m_planes[m_currentPlane];
    for (int slot = 0; slot < kOverlaySlots; ++slot) {
        if (m_planes[slot] != nullptr) continue;
        m_planes[slot] = new SOverlayPlane();
        // The name is the slot number in order of arrival, not the group: if 0x6002 is the first
        // overlay group met, its plane is named 0.
        m_planes[slot]->name = std::to_string(slot);
        m_currentPlane = slot;
        m_currentOverlayGroup = group;
        return m_planes[slot];
    }
    return nullptr;  // all slots taken: the group is ignored
}

void CImageProcess::ReadOverlayData(DcmElement& element) {
    SOverlayPlane* plane = PlaneOfGroup(element.getTag().getGroup());
    if (plane == nullptr) return;
    // A second data element for the same plane does not replace the first; the plane keeps its
    // data and is marked.
    if (plane->begun) {
        plane->status = SOverlayPlane::kBegunTwice;
        return;
    }
    // Set before the value is looked at: even a plane whose data turns out empty has had its data
    // element, and ExtractPixelData must not then fill it from the pixels.
    plane->begun = true;
    plane->mode = SOverlayPlane::kOwnData;
    const uint32_t length = element.getLength();
    Uint8* bytes = nullptr;
    if (length == 0 || element.getUint8Array(bytes).bad() || bytes == nullptr) {
        plane->status = SOverlayPlane::kNoData;
        return;
    }
    try {
        // The bytes belong to the element, which the caller removes right after this, so the plane
        // needs a copy of its own.
        plane->data.assign(bytes, bytes + length);
    } catch (const std::bad_alloc&) {
        plane->status = SOverlayPlane::kOutOfMemory;
        return;
    }
    plane->bytesWritten = length;
    // Rows and columns are elements 0x0010 and 0x0011 and so are already read when data element
    // 0x3000 arrives. Whether the data is long enough for them is checked in Finish.
    plane->bitCount = static_cast<int64_t>(plane->rows) * plane->columns;
}

void CImageProcess::HandleElement(CDicomTagParser2& parser) {
    auto& self = static_cast<CImageProcess&>(parser);
    DcmObject* object = parser.CurrentElement();
    const DcmTagKey tag = object->getTag();
    DcmElement* element = CurrentLeaf(parser);
    const uint16_t group = tag.getGroup();

    // Overlay elements are sorted out first, by group, because the comparisons further down are
    // with single tags and would not match the repeating groups.
    if (group >= 0x6000 && group <= 0x60FF) {
        if (element == nullptr) return;
        if (tag.getElement() == 0x3000) {
            self.ReadOverlayData(*element);
            parser.RemoveCurrent();
            return;
        }
        SOverlayPlane* plane = self.PlaneOfGroup(group);
        if (plane == nullptr) return;
        int64_t value = 0;
        switch (tag.getElement()) {
        case 0x0010:
            ReadUint16(element, plane->rows);
            break;
        case 0x0011:
            ReadUint16(element, plane->columns);
            break;
        case 0x0040: {
            std::string type;
            // An unreadable type makes the plane an ordinary graphic, as any type other than "R"
            // does.
            plane->regionOfInterest = ReadText(element, type) && type == "R";
            break;
        }
        case 0x0050:
            // The origin holds the row first and the column second. Each is read by itself, so one
            // bad value does not cost the other; negative origins are kept.
            if (ReadInteger(element, value, 0)) plane->originRow = static_cast<int16_t>(value);
            if (ReadInteger(element, value, 1)) plane->originColumn = static_cast<int16_t>(value);
            break;
        case 0x0100:
            ReadUint16(element, plane->bitsAllocated);
            break;
        case 0x0102:
            ReadUint16(element, plane->bitPosition);
            break;
        default:
            break;
        }
        return;
    }
    if (group == kQVPrivateGroup) {
        // Pixel data that this object carries itself goes first: once Pixel Data has been met, a
        // reference in the private block no longer changes m_rawKind. In the other order,
        // BeginRawImage overwrites the value set here.
        if (!self.m_pixelDataSeen) self.m_rawKind = kPixelsElsewhere;
        return;
    }
    if (tag == DCM_IconImageSequence) {
        // An icon has rows, columns and pixel data of its own, which are not those of the image;
        // the whole sequence is dropped from the dataset.
        parser.RemoveCurrent();
        return;
    }
    if (tag == DCM_PixelData) {
        // Extraction comes before the removal, since it works on the element in place. The element
        // goes even when extraction fails, so a failed object does not keep its pixels in the
        // dataset.
        self.m_failures += self.ExtractPixelData();
        parser.RemoveCurrent();
        return;
    }
    if (tag == DCM_EncapsulatedDocument) {
        self.m_failures += self.ExtractEncapsulatedDocument();
        parser.RemoveCurrent();
        return;
    }
    if (element == nullptr) return;

    std::string text;
    int64_t value = 0;
    if (tag == DCM_Modality) {
        // For this and the other fields below, an unreadable value leaves the member as it was,
        // and the failure count does not change.
        if (ReadText(element, text)) self.m_modality = text;
    } else if (tag == DCM_SecondaryCaptureDeviceManufacturerModelName) {
        if (ReadText(element, text)) self.m_captureModel = text;
    } else if (tag == DCM_SecondaryCaptureDeviceSoftwareVersions) {
        if (ReadText(element, text)) self.m_captureVersion = text;
    } else if (tag == DCM_SamplesPerPixel) {
        ReadUint16(element, self.m_samplesPerPixel);
    } else if (tag == DCM_PhotometricInterpretation) {
        if (ReadText(element, text)) self.SetPhotometric(text);
    } else if (tag == DCM_PresentationLUTShape) {
        if (ReadText(element, text)) {
            self.m_presentationShape = text;
            // The LUT shape has a higher tag than the photometric interpretation, so the inversion
            // found by SetPhotometric has to be worked out again once the shape is known.
            self.m_invert = ShowsGreyInverted(self.m_photometricText, text, self.m_captureModel, self.m_captureVersion);
        }
    } else if (tag == DCM_PlanarConfiguration) {
        // The flag separates a stated 0 from no statement at all; without it ExtractPixelData
        // chooses the arrangement from the transfer syntax.
        if (ReadUint16(element, self.m_planarConfiguration)) self.m_planarGiven = true;
    } else if (tag == DCM_NumberOfFrames || tag == DCM_NumberOfSlices) {
        // A count that cannot be read, or is not positive, means one frame.
        self.m_frames = ReadInteger(element, value) && value >= 1
                            ? static_cast<uint32_t>(std::min<int64_t>(value, 0x7FFFFFFF))
                            : 1u;
    } else if (tag == DCM_Rows) {
        ReadUint16(element, self.m_rows);
    } else if (tag == DCM_Columns) {
        ReadUint16(element, self.m_columns);
    } else if (tag == DCM_PixelSpacing) {
        ReadDouble(element, self.m_pixelSpacing[0], 0);
        ReadDouble(element, self.m_pixelSpacing[1], 1);
    } else if (tag == DCM_BitsAllocated) {
        ReadUint16(element, self.m_bitsAllocated);
    } else if (tag == DCM_BitsStored) {
        ReadUint16(element, self.m_bitsStored);
    } else if (tag == DCM_HighBit) {
        ReadUint16(element, self.m_highBit);
    } else if (tag == DCM_PixelRepresentation) {
        if (ReadUint16(element, self.m_pixelRepresentation)) self.m_pixelRepresentationRead = true;
    } else if (tag == DCM_WindowCenter) {
        ReadDouble(element, self.m_windowCentre);
    } else if (tag == DCM_WindowWidth) {
        ReadDouble(element, self.m_windowWidth);
    } else if (tag == DCM_RescaleIntercept) {
        ReadDouble(element, self.m_rescaleIntercept);
    } else if (tag == DCM_RescaleSlope) {
        ReadDouble(element, self.m_rescaleSlope);
    } else if (tag.getGroup() == 0x0028 && tag.getElement() >= 0x1101 && tag.getElement() <= 0x1103) {
        // The three descriptors have consecutive element numbers, so the difference is the index 0
        // red, 1 green, 2 blue that m_palette uses too.
        const int colour = tag.getElement() - 0x1101;
        int64_t entries = 0, bits = 0;
        // The first of the three values is the entry count and the third the bits per entry. Both
        // have to be readable, or the members stay unchanged.
        if (element->getVM() == 3 && ReadInteger(element, entries, 0) && ReadInteger(element, bits, 2)) {
            // The cast brings back a count that was stored as signed: 32768 read as SS arrives as
            // -32768 and becomes 32768 again.
            self.m_paletteEntries[colour] = static_cast<uint16_t>(entries);
            self.m_paletteBits[colour] = static_cast<uint16_t>(bits);
        }
    } else if (tag.getGroup() == 0x0028 && tag.getElement() >= 0x1201 && tag.getElement() <= 0x1203) {
        self.ReadPalette(*element, tag.getElement() - 0x1201);
        // The table now lives in m_palette, and the element is no longer needed in the dataset.
        parser.RemoveCurrent();
    }
}

// Runs the walk and returns the number of failed extractions, 0 when nothing failed. A missing
// dataset counts as one failure.
int32_t CImageProcess::ParseImageObject() {
    // The failure count and this flag start afresh; the fields, planes, error and frame count do
    // not, so an object is meant for one dataset.
    m_failures = 0;
    m_pixelDataSeen = false;
    if (m_dataset == nullptr) return 1;
    OFString classUid;
    // The class decides this before the walk starts, because report content is made from the
    // object as a whole and not from one element.
    if (m_dataset->findAndGetOFString(DCM_SOPClassUID, classUid).good() &&
        classUid == StudyInformationClassUid().c_str())
        m_failures += ExtractReportContent();
    Parse(m_dataset, nullptr, *this, ImageProcessFilter);
    return m_failures;
}

// Report content goes the way of the other extracted data: create, allocate, store, delete. It is
// deleted here whether it was kept or not, so StoreExtractedData has to be done with it on return.
// The result is a failure count of 0 or 1.
int32_t CImageProcess::ExtractReportContent() {
    CExtractedData* content = NewReportContent();
    if (content == nullptr) return 1;
    bool kept = false;
    if (content->Allocate()) kept = StoreExtractedData(*content);
    delete content;
    if (!kept) NoteProblem(EImageProcessError::kReportContent, "report content of the study information object unusable");
    return kept ? 0 : 1;
}

CExtractedData* CImageProcess::NewReportContent() {
    return new CQvRContent(this);
}

bool CImageProcess::StoreExtractedData(CExtractedData& item) {
    // Finish reports success with 0, which is turned into true here.
    return item.Finish() == 0;
}

bool CImageProcess::Prepare() {
    // Without a dataset there is nothing to reserve in, and the caller learns it from the false
    // result.
    if (m_dataset == nullptr) return false;
    ReserveBlocksInTree(m_dataset);
    return true;
}

bool CImageProcess::KeepsPrivateGroup(const DcmTagKey&) {
    // True for any tag, so with this answer the filter leaves private elements where they are.
    return true;
}

std::string CImageProcess::SopInstanceUid() const {
    OFString uid;
    // The result of the search is not needed: without a dataset or a UID the string stays empty.
    if (m_dataset != nullptr) m_dataset->findAndGetOFString(DCM_SOPInstanceUID, uid);
    return uid.c_str();
}

void CImageProcess::NoteProblem(EImageProcessError error, const std::string& text) {
    // A problem of the kind the object already failed with (one per frame)
    // is said once; the first problem stays the object's error.
    if (m_error == error) return;
    // The error is recorded before Admit is asked, so an object whose messages are held back still
    // carries its error. A later problem of another kind is reported but does not replace the
    // first.
    if (m_error == EImageProcessError::kNone) {
        m_error = error;
        m_errorText = text;
    }
    // The object's own message sink goes before the general one; with neither, the problem is
    // still logged.
    IImportMessages* messages = m_messages != nullptr ? m_messages : ImportMessages();
    if (messages != nullptr && !messages->Admit()) return;
    const std::string name = NameForMessages();
    DicomLog("Import of " + name + ": " + text);
    // The user hears of it through the application; this may be a worker thread.
    if (error != EImageProcessError::kReportContent && messages != nullptr)
        messages->PostImportMessage(ErrorCaption(error), name + ": " + text);
}

// ---------------------------------------------------------------------------
// Pixel data

uint8_t CImageProcess::ReduceTo8(uint32_t value) const {
    // Moves the sample's top stored bit to bit 7. With high bit 11 the shift is -4 and 0xABC gives
    // 0xAB; with high bit 5 it is 2 and 0x3F gives 0xFC.
    const int shift = 7 - static_cast<int>(m_highBit);
    // The right shift is held to 31 because the high bit comes from the file, and shifting 32 bits
    // or more is undefined.
    uint32_t v = shift >= 0 ? value << shift : value >> std::min(-shift, 31);
    v &= 0xFF;
    // Clears what lies below the stored bits: with 6 stored bits the mask is 0xFC.
    if (m_bitsStored < 8) v &= (0xFFu << (8 - m_bitsStored)) & 0xFF;
    return static_cast<uint8_t>(v);
}

void CImageProcess::PassOverlayBits(uint32_t sample) {
    // Takes the sample before masking, because an embedded overlay bit lies outside the stored
    // bits that the mask keeps. PutBit adds bits one after another, so the samples have to come
    // once each and in order. A plane already marked kTooMuchData gets no more.
    for (SOverlayPlane* plane : m_embedded)
        if (plane->status != SOverlayPlane::kTooMuchData) plane->PutBit((sample >> plane->bitPosition) & 1u);
}

bool CImageProcess::BeginRawImage() {
    // Counted before the allocation, so the numbers in messages start at 1.
    ++m_framesExtracted;
    if (m_photometric == kMonochrome)
        m_rawKind = m_highBit < 8 ? kMono8 : (m_highBit < 12 ? kMono12 : kMono16);
    else
        m_rawKind = m_planarConfiguration == 1 ? kColourByPlane : kColourByPixel;
    if (m_fullRange) m_rawKind = m_bitsAllocated < 8 ? kMono8 : (m_bitsAllocated < 12 ? kMono12 : kMono16);
    delete m_current;
    m_current = NewRawImage();
    if (m_current == nullptr) return false;
    if (m_fullRange) m_current->SetFullRange();
    if (!m_current->Allocate()) {
        // A full disk is told apart from missing memory, since ExtractPixelData looks for
        // kDiskFull to end the object without another message.
        if (m_store != nullptr && m_store->DiskFull()) {
            // One message for all the frames that find no room, not one
            // "no memory" each: the reader must free disk space.
            if (m_error == EImageProcessError::kNone) {
                m_error = EImageProcessError::kDiskFull;
                m_errorText = "the disk holding the cache is full";
            }
            DicomLog("Import of " + NameForMessages() + ": the disk holding the cache is full");
            PostDiskFullOnce(m_messages);
        } else {
            NoteProblem(EImageProcessError::kOutOfMemory,
                        "no memory for frame " + std::to_string(m_framesExtracted) + " of " +
                            std::to_string(m_rows) + " x " + std::to_string(m_columns));
        }
        // Every false return leaves m_current null, which the Deliver methods and EndRawImage test
        // for.
        delete m_current;
        m_current = nullptr;
        return false;
    }
    DiskHasRoomAgain();
    return true;
}

// Hands the finished frame to the store and releases it in either case. A frame that was not kept
// makes ProcessFrame return false, which ends the extraction.
bool CImageProcess::EndRawImage() {
    if (m_current == nullptr) return false;
    const bool kept = StoreExtractedData(*m_current);
    delete m_current;
    m_current = nullptr;
    if (!kept) NoteProblem(EImageProcessError::kStoreFailed, "frame " + std::to_string(m_framesExtracted) + " not kept");
    return kept;
}

// Appends 8-bit samples to the current frame, scaled so that the top stored bit is bit 7. Samples
// that already fill the byte go through unchanged.
bool CImageProcess::DeliverBytes(const uint8_t* bytes, size_t count) {
    if (m_current == nullptr) return false;
    if (m_highBit == 7 && m_bitsStored == 8) {
        m_current->AppendBytes(bytes, count);
        return true;
    }
    // A byte has 256 possible values, so the scaling is worked out once for each and then looked
    // up. The table is made anew per call because it depends on the current depth fields.
    uint8_t table[256];
    for (uint32_t v = 0; v < 256; ++v) table[v] = ReduceTo8(v);
    uint8_t run[4096];
    for (size_t done = 0; done < count;) {
        const size_t n = std::min(count - done, sizeof run);
        for (size_t i = 0; i < n; ++i) run[i] = table[bytes[done + i]];
        m_current->AppendBytes(run, n);
        done += n;
    }
    return true;
}

// Appends samples held as words, in one of three ways: grey as they are, palette indices as three
// bytes looked up in the tables, and other colour reduced to one byte a sample.
bool CImageProcess::DeliverWords(const uint16_t* words, size_t count) {
    if (m_current == nullptr) return false;
    if (m_photometric == kMonochrome) {
        m_current->AppendWords(words, count);
        return true;
    }
    // 4095 is a multiple of 3, so a run holds 1365 whole palette pixels and no pixel is split
    // between runs.
    uint8_t run[4095];
    if (m_photometric == kPalette) {
        // Three bytes a value: the high bytes of its palette entries.
        const size_t perRun = sizeof run / 3;
        for (size_t done = 0; done < count;) {
            const size_t n = std::min(count - done, perRun);
            for (size_t i = 0; i < n; ++i) {
                const uint16_t value = words[done + i];
                for (int c = 0; c < 3; ++c) {
                    const std::vector<uint16_t>& table = m_palette[c];
                    uint8_t out = 0;
                    // An index past the end takes the last entry: 300 in a table of 256 gives
                    // entry 255. A colour whose table was not read comes out as 0.
                    if (!table.empty()) out = static_cast<uint8_t>(table[std::min<size_t>(value, table.size() - 1)] >> 8);
                    run[3 * i + static_cast<size_t>(c)] = out;
                }
            }
            m_current->AppendBytes(run, n * 3);
            done += n;
        }
        return true;
    }
    for (size_t done = 0; done < count;) {
        const size_t n = std::min(count - done, sizeof run);
        for (size_t i = 0; i < n; ++i) run[i] = ReduceTo8(words[done + i]);
        m_current->AppendBytes(run, n);
        done += n;
    }
    return true;
}

// A 16-bit value read where it lies, run by run, instead of being loaded
// whole into memory first: the samples pass once through the cache.
struct SPixelStream {
    // Borrowed from the dataset: the element has to stay there until the last frame is read.
    DcmElement* element = nullptr;
    // Kept from one read to the next, so that DCMTK need not open and position the file anew for
    // each run.
    DcmFileCache cache;
    // n words from sample `first` on (of the whole value), in the machine's
    // byte order, into `to`; false when they cannot be read.
    bool Read(uint64_t first, size_t n, uint16_t* to) {
        const uint64_t offset = first * 2, bytes = uint64_t{n} * 2;
        // Compared in 64 bits with the element's 32-bit length; what passes fits the casts below
        // without loss.
        if (offset + bytes > element->getLength()) return false;
        return element->getPartialValue(to, static_cast<Uint32>(offset), static_cast<Uint32>(bytes), &cache).good();
    }
};

// One decoded frame: its samples (after overlay bits and stored-bit masks)
// go into one raw image. The samples pass in runs through a small buffer on
// the stack, so that no frame-sized scratch memory is taken.
bool CImageProcess::ProcessFrame(const uint8_t* data, size_t bytes, uint32_t frame, SPixelStream* streamed) {
    constexpr size_t kRun = 4096;
    const uint16_t allocated = m_bitsAllocated;
    // The stored bits run from lowBit to highBit. High bit 11 with 12 stored gives 0 to 11 and the
    // mask 0xFFF; high bit 15 with 12 stored gives 4 to 15 and 0xFFF0. The samples are masked but
    // not shifted down.
    const int lowBit = std::max(0, static_cast<int>(m_highBit) - static_cast<int>(m_bitsStored) + 1);
    const int highBit = std::min<int>(m_highBit, 15);
    // Contradictory depth fields, with the lowest bit above the highest, give the mask 0. The test
    // also keeps the shift by lowBit within range.
    const uint32_t keepMask = highBit >= lowBit ? ((2u << highBit) - 1) & ~((1u << lowBit) - 1) : 0;
    // Palette images of fewer than 16 bits take this way even at 8 bits allocated, because their
    // samples have to reach DeliverWords to be looked up.
    const bool packed = allocated < 8 || (allocated > 8 && allocated < 16) ||
                        (m_photometric == kPalette && allocated < 16);
    const size_t frameSamples = static_cast<size_t>(m_samplesPerFrame);
    // From here each way out either passes through EndRawImage or drops m_current itself.
    if (!BeginRawImage()) return false;

    if (packed) {
        // Samples `allocated` bits wide, least significant bits first; the
        // frames follow one another without padding.
        uint64_t bit = static_cast<uint64_t>(frame) * frameSamples * allocated;
        // With 12 bits a sample, the bytes BC FA DE hold two: the first is 0xFABC & 0xFFF = 0xABC;
        // the second starts at bit 12, so byte 1 gives 0xDEFA >> 4 = 0xDEF.
        const uint32_t sampleMask = (1u << allocated) - 1;
        const bool asBytes = allocated < 8 && m_photometric != kPalette;
        uint16_t words[kRun];
        uint8_t narrow[kRun];
        for (size_t done = 0; done < frameSamples;) {
            const size_t n = std::min(frameSamples - done, kRun);
            for (size_t i = 0; i < n; ++i, bit += allocated) {
                // Four bytes are enough, as a sample of at most 15 bits starts at most 7 bits into
                // the first. Bytes past the end of the data count as 0 and are not read.
                uint32_t window = 0;
                const size_t at = static_cast<size_t>(bit >> 3);
                for (size_t b = 0; b < 4 && at + b < bytes; ++b)
                    window |= static_cast<uint32_t>(data[at + b]) << (8 * b);
                const uint32_t sample = (window >> (bit & 7)) & sampleMask;
                // The overlay bits are taken before keepMask removes them from the sample.
                PassOverlayBits(sample);
                words[i] = static_cast<uint16_t>(sample & keepMask);
                narrow[i] = static_cast<uint8_t>(words[i]);
            }
            if (asBytes)
                DeliverBytes(narrow, n);
            else
                DeliverWords(words, n);
            done += n;
        }
        return EndRawImage();
    }

    const size_t sampleBytes = allocated / 8;
    // A streamed object's samples are read from the stream: it has no data
    // in memory to point into.
    const uint8_t* frameData = data ? data + static_cast<size_t>(frame) * frameSamples * sampleBytes : nullptr;
    if (allocated == 8) {
        // Samples that use all 8 bits leave none for overlays and need no mask, so the whole frame
        // goes on in one call.
        if (m_bitsStored == 8) {
            DeliverBytes(frameData, frameSamples);
            return EndRawImage();
        }
        uint8_t run[kRun];
        for (size_t done = 0; done < frameSamples;) {
            const size_t n = std::min(frameSamples - done, kRun);
            for (size_t i = 0; i < n; ++i) {
                const uint8_t b = frameData[done + i];
                PassOverlayBits(b);
                run[i] = static_cast<uint8_t>(b & keepMask);
            }
            DeliverBytes(run, n);
            done += n;
        }
        return EndRawImage();
    }
    // 16 bits allocated; the data was asked for as words, so it is aligned.
    const auto* frameWords = reinterpret_cast<const uint16_t*>(frameData);
    uint16_t read[kRun];
    // Samples [done, done + n) of the frame, null when they cannot be read.
    const auto samples = [&](size_t done, size_t n) -> const uint16_t* {
        // When streaming, each call overwrites `read`, so a run has to be used before the next is
        // asked for; `n` must not exceed kRun there. Data in memory is pointed to and not copied.
        if (streamed == nullptr) return frameWords + done;
        return streamed->Read(static_cast<uint64_t>(frame) * frameSamples + done, n, read) ? read : nullptr;
    };
    // A frame whose samples could not be read is not kept.
    const auto unread = [this] {
        delete m_current;
        m_current = nullptr;
        return false;
    };
    // A grey frame keeps its samples as two-byte words: they are read (and
    // masked) straight into its place in the frame and counted there, not
    // copied once more from a run of their own.
    const auto place = [&](size_t n) -> uint16_t* {
        // Null means that the samples have to go through DeliverWords. Words written to the place
        // become part of the frame with CommitWords, which has to follow.
        return m_photometric == kMonochrome ? m_current->WordsToFill(n) : nullptr;
    };
    // Read into their place, the samples come in runs of kPlacedRun: each
    // read from a file is a call into the kernel whose own cost, at a run of
    // kRun, was as large as copying the samples; a run of kPlacedRun still
    // stays in the second-level cache while it is masked and counted.
    constexpr size_t kPlacedRun = 64 * 1024;
    const auto runAt = [&](size_t done) {
        const size_t left = frameSamples - done;
        // The place is asked for here just to learn whether the long run fits, and asked for again
        // in the loop with the same n before anything is committed. If none is given the run stays
        // within kRun, the size of the stack buffers.
        if (streamed != nullptr && left > kRun && place(std::min(left, kPlacedRun)) != nullptr)
            return std::min(left, kPlacedRun);
        return std::min(left, kRun);
    };
    const auto first = [&](size_t done) { return static_cast<uint64_t>(frame) * frameSamples + done; };
    // With all 16 bits stored there is nothing to mask, no sign to extend and no room for overlay
    // bits, so the words go on as they are.
    if (m_bitsStored == 16) {
        if (streamed == nullptr) {
            DeliverWords(frameWords, frameSamples);
            return EndRawImage();
        }
        for (size_t done = 0; done < frameSamples;) {
            const size_t n = runAt(done);
            if (uint16_t* to = place(n)) {
                if (!streamed->Read(first(done), n, to)) return unread();
                m_current->CommitWords(n);
            } else {
                const uint16_t* from = samples(done, n);
                if (from == nullptr) return unread();
                DeliverWords(from, n);
            }
            done += n;
        }
        return EndRawImage();
    }
    // A signed sample of fewer than 16 bits needs its sign carried up to bit 15. With high bit 11
    // the sign bit is 0x800 and the extension 0xF000: 0xFFF becomes 0xFFFF, which is -1, and 0x7FF
    // stays 2047. At high bit 15 the sign is already in place.
    const bool signExtend = m_pixelRepresentation == 1 && highBit < 15;
    const uint32_t signBit = 1u << highBit;
    const uint32_t extension = ~((signBit << 1) - 1) & 0xFFFFu;
    const bool overlays = !m_embedded.empty();
    uint16_t run[kRun];
    for (size_t done = 0; done < frameSamples;) {
        const size_t n = runAt(done);
        uint16_t* const to = place(n);
        const uint16_t* from = nullptr;
        if (to != nullptr && streamed != nullptr) {
            if (!streamed->Read(first(done), n, to)) return unread();
            // Source and target are now the same memory, and the masking below works in place.
            from = to;
        } else {
            from = samples(done, n);
            if (from == nullptr) return unread();
        }
        // This has to come before the masking loop: when the samples were read into the frame,
        // that loop overwrites them and the overlay bits are gone.
        if (overlays)
            for (size_t i = 0; i < n; ++i) PassOverlayBits(from[i]);
        // Without the overlay call inside, the compiler vectorises this loop
        // (in place where the samples were read into the frame).
        uint16_t* const out = to != nullptr ? to : run;
        for (size_t i = 0; i < n; ++i) {
            uint32_t v = from[i] & keepMask;
            if (signExtend && (v & signBit)) v |= extension;
            out[i] = static_cast<uint16_t>(v);
        }
        // Words already in the frame are only counted; the others are still in `run` and are
        // copied by DeliverWords.
        if (to != nullptr)
            m_current->CommitWords(n);
        else
            DeliverWords(run, n);
        done += n;
    }
    return EndRawImage();
}

// Checks the description, decompresses if needed, finds how many whole frames the data holds, sets
// up embedded overlays and then takes frame after frame. Returns 0, or 1 after the first failure;
// frames stored before it are not taken back.
int32_t CImageProcess::ExtractPixelData() {
    m_pixelDataSeen = true;
    auto fail = [this](EImageProcessError error, const std::string& why) {
        NoteProblem(error, "pixel data not extracted: " + why);
        return 1;
    };
    DcmObject* object = CurrentElement();
    if (object == nullptr || object->ident() != EVR_PixelData)
        return fail(EImageProcessError::kBadImageDescription, "Pixel Data of an odd kind");
    auto* pixelData = static_cast<DcmPixelData*>(object);

    const uint16_t allocated = m_bitsAllocated;
    // Tested early, as the frame size computed from these values is a divisor further down.
    if (m_rows == 0 || m_columns == 0)
        return fail(EImageProcessError::kBadImageDescription, "image without rows or columns");
    if (const std::string unshown = UnshownBitsAllocated(allocated); !unshown.empty())
        return fail(EImageProcessError::kBadImageDescription, unshown);
    if (m_samplesPerPixel != 1 && m_samplesPerPixel != 3)
        return fail(EImageProcessError::kBadImageDescription,
                    "Samples per Pixel " + std::to_string(m_samplesPerPixel));
    if (m_photometric == kPalette && m_samplesPerPixel != 1)
        return fail(EImageProcessError::kBadImageDescription, "palette colour with more than one sample");
    // Missing depth fields: the samples are taken whole and the window spans them.
    m_fullRange = m_bitsStored == 0 && m_highBit == 0;
    if (m_fullRange) {
        m_bitsStored = allocated;
        m_highBit = static_cast<uint16_t>(allocated - 1);
    }

    // The transfer syntax the object arrived in decides the planar
    // configuration a colour image without one has.
    E_TransferSyntax xfer = EXS_Unknown;
    const DcmRepresentationParameter* parameter = nullptr;
    // Asks for the representation the value arrived in; xfer is still needed after decompression
    // to choose the planar configuration.
    pixelData->getOriginalRepresentationKey(xfer, parameter);
    const DcmXfer arrived(xfer);
    if (arrived.isEncapsulated()) {
        if (m_dataset == nullptr) return fail(EImageProcessError::kDecodeFailed, "no dataset");
        std::string why;
        const OFCondition status = DecodePixelData(*m_dataset, &why);
        if (status.bad()) {
            // The kind of error hangs on the wording of DecodePixelData's message: a message about
            // size has to contain "would need" to be reported as kFrameTooLarge.
            const bool tooLarge = why.find("would need") != std::string::npos;
            return fail(tooLarge ? EImageProcessError::kFrameTooLarge : EImageProcessError::kDecodeFailed, why);
        }
        // The decoder reports its colour model through the dataset.
        OFString photometric;
        if (m_dataset->findAndGetOFString(DCM_PhotometricInterpretation, photometric).good())
            SetPhotometric(photometric.c_str());
        Uint16 planar = 0;
        // A configuration the decoder leaves in the dataset counts as given and goes before the
        // default below.
        if (m_dataset->findAndGetUint16(DCM_PlanarConfiguration, planar).good()) {
            m_planarConfiguration = planar;
            m_planarGiven = true;
        }
    }
    if (m_samplesPerPixel == 3 && !m_planarGiven) {
        // RLE and JPEG-LS objects without a statement are taken as plane after plane, others as
        // pixel after pixel. The choice is also written to the dataset, so that it agrees with
        // m_planarConfiguration.
        const bool byPlane = xfer == EXS_RLELossless || xfer == EXS_JPEGLSLossless || xfer == EXS_JPEGLSLossy;
        m_planarConfiguration = byPlane ? 1 : 0;
        if (m_dataset != nullptr) m_dataset->putAndInsertUint16(DCM_PlanarConfiguration, m_planarConfiguration);
    }

    // Words are asked for as words, so that DCMTK hands them over in the
    // machine's byte order whatever order they arrived in. A 16-bit value
    // that arrived little-endian and is not in memory yet (a long value of an
    // object read from its bytes) is read run by run where it lies instead.
    Uint8* data = nullptr;
    Uint16* words = nullptr;
    const uint64_t length = pixelData->getLength();
    SPixelStream stream;
    // Each part of the condition is needed: Read fetches two-byte samples straight from the stored
    // value, so the value must be uncompressed, in the machine's own order and not yet loaded. In
    // other cases the value is taken whole into memory.
    const bool streamed = allocated == 16 && !arrived.isEncapsulated() && xfer != EXS_Unknown &&
                          arrived.getByteOrder() == EBO_LittleEndian && gLocalByteOrder == EBO_LittleEndian &&
                          length > 0 && !pixelData->valueLoaded();
    if (streamed)
        stream.element = pixelData;
    else if (allocated > 8 && length > 0 && pixelData->getUint16Array(words).good())
        data = reinterpret_cast<Uint8*>(words);
    else if (allocated <= 8 && length > 0 && pixelData->getUint8Array(data).bad())
        data = nullptr;
    if (length == 0 || (data == nullptr && !streamed))
        return fail(EImageProcessError::kPixelDataShort, "Pixel Data without a value");

    const uint64_t pixels = static_cast<uint64_t>(m_rows) * m_columns;
    m_samplesPerFrame = m_samplesPerChunk = pixels * m_samplesPerPixel;
    if (m_photometric == kYbrFull422 || m_photometric == kYbrPartial422) {
        // Two samples a pixel when the data holds exactly that.
        m_samplesPerChunk = pixels * 2;
        // An exact match is asked for. One 8-bit frame of 512 x 512 has 524288 bytes at two
        // samples a pixel; with any other length the frame is measured with Samples per Pixel.
        if (length == static_cast<uint64_t>(m_frames) * m_samplesPerChunk * ((allocated + 7) / 8))
            m_samplesPerFrame = m_samplesPerChunk;
    }
    const uint64_t frameBits = m_samplesPerFrame * allocated;
    // The size a frame has once stored, not in the file: grey takes one or two bytes a pixel,
    // colour three. It is checked before any frame is allocated.
    const uint64_t bytesPerPixel = m_photometric == kMonochrome ? (m_highBit < 8 ? 1 : 2) : 3;
    if (pixels * bytesPerPixel > MaxDecodedPixelBytes() || pixels * bytesPerPixel > 0xFFFFFFF0ull)
        return fail(EImageProcessError::kFrameTooLarge,
                    "a frame of " + std::to_string(m_rows) + " x " + std::to_string(m_columns) + " is too large");
    // Whole frames present; no product of outside counts is formed.
    const uint64_t present = length * 8 / frameBits;
    if (present == 0)
        return fail(EImageProcessError::kPixelDataShort,
                    "pixel data of " + std::to_string(length) + " bytes is shorter than one frame (" +
                        std::to_string((frameBits + 7) / 8) + " bytes)");
    if (present < m_frames) {
        DicomLog("Import of " + SopInstanceUid() + ": Number of Frames " + std::to_string(m_frames) +
                 " but pixel data for " + std::to_string(present) + "; the frames present are kept");
        // The dataset gets the corrected count as well, so that it agrees with the frames that are
        // stored.
        m_frames = static_cast<uint32_t>(present);
        if (m_dataset != nullptr)
            m_dataset->putAndInsertString(DCM_NumberOfFrames, std::to_string(m_frames).c_str());
    }

    // Planes without data of their own take their bits from the pixels.
    m_embedded.clear();
    for (SOverlayPlane* plane : m_planes) {
        // A plane that has begun had a data element of its own and keeps what that gave.
        if (plane == nullptr || plane->begun) continue;
        plane->begun = true;
        // Embedded bits come one per pixel, so the plane takes the image's size whatever its own
        // elements said. Its buffer is rounded up to whole bytes: 100 pixels need 13.
        plane->rows = m_rows;
        plane->columns = m_columns;
        plane->bitCount = static_cast<int64_t>(pixels);
        try {
            plane->data.assign(static_cast<size_t>((pixels + 7) / 8), 0);
        } catch (const std::bad_alloc&) {
            plane->status = SOverlayPlane::kOutOfMemory;
            // A plane without memory is left out, but the image itself is still extracted.
            continue;
        }
        if (plane->bitsAllocated == 1 && plane->bitPosition == 0) {
            plane->mode = SOverlayPlane::kOwnData;
        } else if (plane->bitsAllocated >= 2 && plane->bitPosition != 0 && plane->bitPosition < 16) {
            plane->mode = SOverlayPlane::kEmbedded;
            m_overlayBitMask = static_cast<uint16_t>(m_overlayBitMask | (1u << plane->bitPosition));
            m_embedded.push_back(plane);
        } else {
            plane->status = SOverlayPlane::kNoMode;
        }
    }

    for (uint32_t frame = 0; frame < m_frames; ++frame) {
        // Both `data` and the stream cover the whole value; ProcessFrame finds the frame's place
        // in it from the frame number.
        if (!ProcessFrame(data, static_cast<size_t>(length), frame, streamed ? &stream : nullptr)) {
            // A full disk has been said once for all the objects.
            if (m_error == EImageProcessError::kDiskFull) return 1;
            // If EndRawImage has already noted kStoreFailed, NoteProblem drops this second message
            // of the same kind.
            return frame == 0 ? fail(EImageProcessError::kStoreFailed, "the first frame could not be taken")
                              : fail(EImageProcessError::kStoreFailed,
                                     "frame " + std::to_string(frame + 1) + " could not be taken");
        }
    }
    return 0;
}

// Copies a document's bytes into a stored object. The SOP class decides whether it is a PDF; the
// MIME type is asked just when there is no class to read. Returns 0, or 1 on failure.
int32_t CImageProcess::ExtractEncapsulatedDocument() {
    auto fail = [this](EImageProcessError error, const std::string& why) {
        NoteProblem(error, "document not extracted: " + why);
        return 1;
    };
    bool isPdf = false;
    OFString text;
    if (m_dataset != nullptr && m_dataset->findAndGetOFString(DCM_SOPClassUID, text).good())
        isPdf = text == kEncapsulatedPdfClass;
    else if (m_dataset != nullptr && m_dataset->findAndGetOFString(DCM_MIMETypeOfEncapsulatedDocument, text).good())
        isPdf = text == "application/pdf";
    DcmElement* element = CurrentLeaf(*this);
    if (element == nullptr || (element->ident() != EVR_OB && element->ident() != EVR_OW))
        return fail(EImageProcessError::kDocumentBad, "Encapsulated Document of an odd kind");
    uint32_t length = element->getLength();
    Uint8* bytes = nullptr;
    if (length == 0 || element->getUint8Array(bytes).bad() || bytes == nullptr)
        return fail(EImageProcessError::kDocumentBad, "Encapsulated Document without a value");
    // An odd-length document was padded with a zero byte.
    if ((length & 1) == 0 && bytes[length - 1] == 0) --length;
    CExtractedData* document = NewEncapsulatedDocument(isPdf, length);
    if (document == nullptr) return fail(EImageProcessError::kOutOfMemory, "no document object");
    bool kept = false;
    // The buffer has to be exactly as long as the copy below, so a document object of another size
    // is refused.
    if (document->Allocate() && document->Size() == length) {
        if (length > 0) std::memcpy(document->Buffer(), bytes, length);
        kept = StoreExtractedData(*document);
    }
    delete document;
    if (!kept)
        return fail(isPdf ? EImageProcessError::kDocumentBad : EImageProcessError::kDocumentNotPdf,
                    isPdf ? "the document could not be stored" : "the document is not a PDF");
    return 0;
}

// ---------------------------------------------------------------------------
// Results into the private block

namespace {

// The backslash separates the values of a multi-valued DICOM string: 1, 2 and 3 become 1\2\3, and
// an empty list gives an empty string.
std::string JoinInts(const std::vector<int32_t>& values) {
    std::string text;
    for (size_t i = 0; i < values.size(); ++i) {
        if (i) text += '\\';
        text += std::to_string(values[i]);
    }
    return text;
}

}  // namespace

bool CImageProcess::WriteComputedFields() {
    CQVPrivateBlock block(m_dataset);
    bool ok = block.PutAndInsertString(QVElement::kMinPixelValue, JoinInts(m_minima).c_str(), true).good();
    // In this and the following writes `ok` stands after the call, so a write is still tried when
    // an earlier one failed, and the result remembers any failure.
    ok = block.PutAndInsertString(QVElement::kMaxPixelValue, JoinInts(m_maxima).c_str(), true).good() && ok;
    std::vector<Uint16> bits(m_bitsUsed.begin(), m_bitsUsed.end());
    ok = block.PutAndInsertUint16Array(QVElement::kActualBitsUsed, bits.data(), bits.size(), true).good() && ok;
    ok = m_dataset->putAndInsertUint16(DCM_PixelRepresentation, m_pixelRepresentation).good() && ok;

    const size_t frames = static_cast<size_t>(m_framesExtracted);
    const size_t levels = CLightHistogram::kLevels;
    std::vector<int32_t> widths, centres;
    // Used when each of several frames gave a full set of levels, so that the index f * levels + k
    // is valid. Otherwise the values are written as they were gathered.
    if (frames > 1 && m_windows[1].size() == frames * levels && m_levels[1].size() == frames * levels) {
        // One window for the whole series of frames: the mean edges of the
        // light histogram's windows.
        for (size_t k = 0; k < levels; ++k) {
            double low = 0, high = 0;
            for (size_t f = 0; f < frames; ++f) {
                const int64_t centre = m_levels[1][f * levels + k];
                // Edges are averaged, not widths. Centre 40 with width 400 spans -160 to 240, and
                // centre 60 with width 200 spans -40 to 160; the means -100 and 200 give width 300
                // and centre 50.
                const int64_t half = m_windows[1][f * levels + k] / 2;
                low += static_cast<double>(centre - half);
                high += static_cast<double>(centre + half);
            }
            low /= static_cast<double>(frames);
            high /= static_cast<double>(frames);
            widths.push_back(static_cast<int32_t>(high - low));
            centres.push_back(static_cast<int32_t>((high + low) / 2));
        }
    } else {
        // Widths and centres are joined in the same order, so a value in one list belongs to the
        // value at the same place in the other.
        widths = m_windows[0];
        widths.insert(widths.end(), m_windows[1].begin(), m_windows[1].end());
        centres = m_levels[0];
        centres.insert(centres.end(), m_levels[1].begin(), m_levels[1].end());
    }
    ok = block.PutAndInsertString(QVElement::kBestWindow, JoinInts(widths).c_str(), true).good() && ok;
    ok = block.PutAndInsertString(QVElement::kBestLevel, JoinInts(centres).c_str(), true).good() && ok;

    std::string references;
    // Frames are referred to by number from 1, as BeginRawImage counts them: three frames give
    // 1\2\3.
    for (int32_t i = 1; i <= m_framesExtracted; ++i) {
        if (i > 1) references += '\\';
        references += std::to_string(i);
    }
    ok = block.PutAndInsertString(QVElement::kPixeldataReference, references.c_str(), true).good() && ok;
    return ok;
}

// Writes one sequence item per plane. The statuses have to be final, as a plane with too little
// data is recognised by kShortData, which Finish sets. A failed write ends the loop and leaves the
// items before it in the dataset.
bool CImageProcess::WriteOverlays() {
    CQVPrivateBlock block(m_dataset);
    int item = 0;
    for (SOverlayPlane* plane : m_planes) {
        if (plane == nullptr) continue;
        DcmItem* entry = nullptr;
        if (block.FindOrCreateSequenceItem(QVElement::kOverlaySequence, entry, item).bad() || entry == nullptr)
            return false;
        CQVPrivateBlock entryBlock(entry);
        if (entryBlock.PutAndInsertString(QVElement::kOverlayCompression, "NONE", true).bad()) return false;
        // A plane whose data is shorter than its rows and columns need would
        // send its readers past the end: it is stored empty.
        const bool usable = plane->status != SOverlayPlane::kShortData;
        const Uint8* bytes = usable && !plane->data.empty() ? plane->data.data() : nullptr;
        const unsigned long count = bytes != nullptr ? static_cast<unsigned long>(plane->data.size()) : 0;
        if (entryBlock.PutAndInsertUint8Array(QVElement::kOverlay, bytes, count, true).bad()) return false;
        // Counts written planes, so the items are numbered without gaps.
        ++item;
    }
    return true;
}

// Settles the status of each plane and writes the results into the dataset; to be called after the
// parse. An object without frames, such as a document, gets no computed fields but still passes
// through the overlay part.
bool CImageProcess::Finish() {
    if (m_dataset == nullptr) return false;
    bool ok = true;
    if (m_framesExtracted > 0) ok = WriteComputedFields();
    for (SOverlayPlane* plane : m_planes) {
        if (plane == nullptr) continue;
        // Without rows or columns the needed length would come out as 0 and any data would pass,
        // so this case is set apart.
        if (plane->mode == SOverlayPlane::kOwnData && (plane->rows == 0 || plane->columns == 0)) {
            if (plane->status == SOverlayPlane::kGood) plane->status = SOverlayPlane::kNoSize;
        } else if (plane->mode == SOverlayPlane::kOwnData) {
            // One bit a pixel, rounded up to whole bytes: 512 x 512 needs 32768. Longer data is
            // accepted.
            const uint64_t needed = (static_cast<uint64_t>(plane->rows) * plane->columns + 7) / 8;
            if (plane->status == SOverlayPlane::kGood && plane->data.size() < needed) {
                plane->status = SOverlayPlane::kShortData;
                NoteProblem(EImageProcessError::kOverlayDataShort,
                            "overlay plane " + plane->name + " of " + std::to_string(plane->rows) + " x " +
                                std::to_string(plane->columns) + " has " + std::to_string(plane->data.size()) +
                                " bytes of data; it is dropped");
            } else if (plane->status == SOverlayPlane::kGood) {
                plane->status = SOverlayPlane::kComplete;
            }
        } else if (plane->mode == SOverlayPlane::kEmbedded && plane->status == SOverlayPlane::kGood) {
            plane->status = SOverlayPlane::kComplete;
        }
    }
    if (!ok) return false;
    // Last, because it reads the statuses set above; when the computed fields could not be
    // written, the overlays are not tried.
    return WriteOverlays();
}
