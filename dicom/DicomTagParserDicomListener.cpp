/*
 * Turns a DICOM object into one SDicomParseTarget: values go into its DicomObjectInfo, and refused
 * values are noted as faults while the parse carries on. ParseDicomObject converts the text to
 * UTF-8, walks the meta information, then the dataset, and ends with CheckParsedObject, which
 * holds the results against each other. The walk calls a handler per registered tag, and the
 * handlers share nothing but the target, reached through the parser's user data. Several of them
 * build on what earlier tags left there, so they count on the ascending tag order of a DICOM
 * dataset. Sequence handlers either read their items directly or send an item through the same tag
 * list again, into the same target.
 */
#include "dicom/DicomTagParserDicomListener.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcelem.h>
#include <dcmtk/dcmdata/dcpixel.h>
#include <dcmtk/dcmdata/dcpixseq.h>
#include <dcmtk/dcmdata/dcsequen.h>
#include <dcmtk/dcmdata/dcxfer.h>

#include "dicom/DicomLog.h"
#include "dicom/DisplayLUT.h"
#include "dicom/JapaneseText.h"
#include "dicom/PixelFrames.h"
#include "dicom/QVPrivateBlock.h"
#include "dicom/SequenceItemReaders.h"
#include "settings/DisplayFormats.h"
#include "settings/LogWriter.h"

namespace {

// Nested parses of sequence items beyond this depth are not run: real
// objects nest a few levels, crafted ones could nest until the stack ends.
constexpr int kMaxNestingDepth = 8;
// Number of Frames above this is refused: no object the viewer shows has
// more, and each frame gets its own record.
constexpr long kMaxFrameCount = 65535;

// The cast is unchecked: whoever starts a parse with the tag lists of these handlers must pass an
// SDicomParseTarget as user data, as ParseWithViewerList and OnSourceImageSequence do.
SDicomParseTarget& Target(CDicomTagParser2& parser) { return *static_cast<SDicomParseTarget*>(parser.UserData()); }
DicomObjectInfo& Info(CDicomTagParser2& parser) { return Target(parser).info; }

// Notes a refusal without stopping anything; the calling handler decides what it leaves out.
// HasFault searches these texts by substring, so a changed wording can change what its callers
// find.
void Fault(SDicomParseTarget& target, const std::string& text) {
    target.faults.push_back(text);
    LogPerfEvent(("DICOM object refused value: " + text).c_str());
    DicomLog("DICOM object: " + text);
}

// In DCMTK a sequence is itself a DcmElement, so the cast alone would let it through. The leaf
// test keeps sequences out, and callers get null for anything without a plain value.
DcmElement* AsElement(DcmObject* object) {
    if (object == nullptr || !object->isLeaf()) return nullptr;
    return dynamic_cast<DcmElement*>(object);
}

// The ident test comes first because static_cast checks nothing. An element that carries a
// sequence tag but is stored with another VR gives null, and the sequence handlers then do
// nothing.
DcmSequenceOfItems* AsSequence(DcmObject* object) {
    if (object == nullptr || object->ident() != EVR_SQ) return nullptr;
    return static_cast<DcmSequenceOfItems*>(object);
}

// Both accessors answer null when the current element is of the other sort, so a handler needs one
// null test for a wrong VR.
DcmElement* Element(CDicomTagParser2& parser) { return AsElement(parser.CurrentElement()); }
DcmSequenceOfItems* Sequence(CDicomTagParser2& parser) { return AsSequence(parser.CurrentElement()); }

// One value of a multi-valued element, counted from 0, with its padding stripped. A position
// behind the last value gives nullopt, which is what ends the loops in Decimals and the window
// handlers.
OptText ValueAt(DcmElement* element, unsigned long pos) {
    if (element == nullptr) return std::nullopt;
    OFString value;
    if (element->getOFString(value, pos, OFTrue).bad()) return std::nullopt;
    return std::string(value.c_str(), value.length());
}

OptText FirstValue(CDicomTagParser2& parser) { return ValueAt(Element(parser), 0); }

// All values in one string, still joined by backslashes. OFFalse leaves the padding in, so the
// text may end in a blank; OnPixeldataReference has to deal with that.
OptText AllValues(DcmElement* element) {
    if (element == nullptr) return std::nullopt;
    OFString value;
    if (element->getOFStringArray(value, OFFalse).bad()) return std::nullopt;
    return std::string(value.c_str(), value.length());
}

// OFFalse keeps the search to the item's own elements; a tag of the same number inside a nested
// sequence is not found.
OptText FirstValueOf(DcmItem& item, const DcmTagKey& key) {
    DcmElement* element = nullptr;
    if (item.findAndGetElement(key, element, OFFalse).bad()) return std::nullopt;
    return ValueAt(element, 0);
}

// Leaves `out` untouched on failure, so a field keeps its default or earlier value when the
// element has the wrong VR or no value.
bool ReadU16(CDicomTagParser2& parser, uint16_t& out) {
    DcmElement* element = Element(parser);
    Uint16 value = 0;
    if (element == nullptr || element->getUint16(value, 0).bad()) return false;
    out = value;
    return true;
}

// Decimal values from the first on, until `count` are read or one fails.
size_t Decimals(DcmElement* element, double* out, size_t count) {
    // The return value tells how many entries of `out` were written; the rest keep what the caller
    // put there. Two values in an element asked for three give 2, which is how callers notice an
    // incomplete vector.
    size_t read = 0;
    for (; read < count; ++read) {
        OptText text = ValueAt(element, read);
        if (!text) break;
        out[read] = DecimalOf(*text);
    }
    return read;
}

// Treats an element that was present but blank like one that never came, so that a later source
// can still fill the field.
bool IsEmpty(const OptText& text) { return !text || text->empty(); }

// ---- plain value handlers ----

template <OptText DicomObjectInfo::*Field>
void CopyFirst(CDicomTagParser2& parser) {
    // An unreadable element leaves the field alone. Since nested items are parsed into the same
    // info, a readable value met later replaces an earlier one.
    if (OptText value = FirstValue(parser)) Info(parser).*Field = std::move(value);
}

// For fields where the backslash-separated list matters as a whole: an image type of
// ORIGINAL\PRIMARY\AXIAL is stored as that one string, where CopyFirst would keep just ORIGINAL.
template <OptText DicomObjectInfo::*Field>
void CopyAll(CDicomTagParser2& parser) {
    if (OptText value = AllValues(Element(parser))) Info(parser).*Field = std::move(value);
}

// The member pointer is a template argument rather than a parameter, so each field gets a plain
// function of the signature AddTag takes. The result of ReadU16 can be ignored because a failed
// read changes nothing.
template <uint16_t DicomObjectInfo::*Field>
void ReadUnsigned16(CDicomTagParser2& parser) {
    ReadU16(parser, Info(parser).*Field);
}

// The first UID is RLE Lossless. The second test compares 19 characters, the whole prefix, so it
// takes in the JPEG family with its further numbers, such as 1.2.840.10008.1.2.4.50. With any
// other syntax the kind stays as it was.
void OnTransferSyntax(CDicomTagParser2& parser) {
    OptText uid = FirstValue(parser);
    if (!uid) return;
    if (*uid == "1.2.840.10008.1.2.5")
        Target(parser).transferSyntaxKind = 1;
    else if (uid->compare(0, 19, "1.2.840.10008.1.2.4") == 0)
        Target(parser).transferSyntaxKind = 2;
}

// Both the spelling with a blank and the one with an underscore are accepted; other texts leave
// the intent unchanged.
void OnPresentationIntent(CDicomTagParser2& parser) {
    OptText value = FirstValue(parser);
    if (!value) return;
    if (*value == "FOR PRESENTATION" || *value == "FOR_PRESENTATION")
        Info(parser).presentationIntent = DicomObjectInfo::kForPresentation;
    else if (*value == "FOR PROCESSING" || *value == "FOR_PROCESSING")
        Info(parser).presentationIntent = DicomObjectInfo::kForProcessing;
}

void OnReferencedClassUid(CDicomTagParser2& parser) {
    if (OptText value = FirstValue(parser)) Info(parser).referencedClassUids.push_back(std::move(*value));
}

void OnReferencedInstanceUid(CDicomTagParser2& parser) {
    if (OptText value = FirstValue(parser)) Info(parser).referencedInstanceUids.push_back(std::move(*value));
}

void OnBodyPartExamined(CDicomTagParser2& parser) {
    if (OptText value = AllValues(Element(parser))) Info(parser).bodyPartExamined = std::move(value);
}

void OnDeviceModel(CDicomTagParser2& parser) {
    if (OptText value = FirstValue(parser)) Target(parser).deviceModel = std::move(value);
}

void OnDeviceSoftware(CDicomTagParser2& parser) {
    if (OptText value = FirstValue(parser)) Target(parser).deviceSoftware = std::move(value);
}

void OnStudyInstanceUid(CDicomTagParser2& parser) {
    if (OptText value = FirstValue(parser)) Info(parser).studyInstanceUid = std::move(*value);
}

// One decimal of the object-level frame values, marked as read.
template <double FrameInfo::*Field, uint32_t Flag>
void OnFrameDecimal(CDicomTagParser2& parser) {
    // The flag is raised only after a successful read, so a reader can tell a stored 0 from a
    // value that never came.
    double value = 0;
    if (Decimals(Element(parser), &value, 1) != 1) return;
    Info(parser).frame.*Field = value;
    Info(parser).frame.validFields |= Flag;
}

void OnMagnification(CDicomTagParser2& parser) {
    double value = 0;
    if (Decimals(Element(parser), &value, 1) == 1) Info(parser).frame.magnification = value;
}

template <double FrameInfo::*Y, double FrameInfo::*X>
void OnSpacingPair(CDicomTagParser2& parser) {
    FrameInfo& frame = Info(parser).frame;
    double values[2] = {0, 0};
    const size_t read = Decimals(Element(parser), values, 2);
    if (read >= 1) frame.*Y = values[0];
    if (read >= 2) frame.*X = values[1];
    if (read == 2) frame.validFields |= FrameInfo::kPixelSpacing;
}

void OnPixelSpacing(CDicomTagParser2& parser) {
    FrameInfo& frame = Info(parser).frame;
    double values[2] = {0, 0};
    const size_t read = Decimals(Element(parser), values, 2);
    // A value already set (by a functional group) is kept.
    if (read >= 1 && frame.pixelSpacingY == 0) frame.pixelSpacingY = values[0];
    // X is tested apart from Y, with 0 standing for not yet set, so one may come from the
    // functional group and the other from here.
    if (read >= 2 && frame.pixelSpacingX == 0) frame.pixelSpacingX = values[1];
    if (read == 2) frame.validFields |= FrameInfo::kPixelSpacing;
}

void OnPatientOrientation(CDicomTagParser2& parser) {
    FrameInfo& frame = Info(parser).frame;
    OptText row = ValueAt(Element(parser), 0);
    OptText column = ValueAt(Element(parser), 1);
    // The field holds four characters. It is zeroed first and takes at most three, so it stays
    // null-terminated and no rest of a longer earlier value remains: "AFR" fits whole, a fourth
    // letter is cut.
    auto store = [](std::array<char, 4>& field, const std::string& text) {
        field.fill('\0');
        std::memcpy(field.data(), text.data(), std::min<size_t>(text.size(), 3));
    };
    // Each direction is stored on its own, but the flag promises both, so a reader that checks the
    // flag never sees half an orientation.
    if (row) store(frame.orientationRow, *row);
    if (column) store(frame.orientationColumn, *column);
    if (row && column) frame.validFields |= FrameInfo::kPatientOrientation;
}

// Coordinates that could be read are stored even when fewer than three came; kImagePosition is set
// for a complete triple only, so readers should go by the flag and not by the numbers.
void OnImagePosition(CDicomTagParser2& parser) {
    FrameInfo& frame = Info(parser).frame;
    double values[3] = {0, 0, 0};
    const size_t read = Decimals(Element(parser), values, 3);
    for (size_t i = 0; i < read; ++i) frame.position[i] = values[i];
    if (read == 3) frame.validFields |= FrameInfo::kImagePosition;
}

// Six cosines, the row direction first and then the column direction. As with the position, a
// short list is stored without its flag.
void OnImageOrientation(CDicomTagParser2& parser) {
    FrameInfo& frame = Info(parser).frame;
    double values[6] = {0, 0, 0, 0, 0, 0};
    const size_t read = Decimals(Element(parser), values, 6);
    for (size_t i = 0; i < read; ++i) frame.orientation[i] = values[i];
    if (read == 6) frame.validFields |= FrameInfo::kImageOrientation;
}

// Works with tags that sort before it: the device model and software (group 0018) are already in
// the target. The presentation shape (2050,0020) sorts after it and is usually still empty here,
// so OnPresentationShape repeats the decision once it arrives.
void OnPhotometric(CDicomTagParser2& parser) {
    OptText value = FirstValue(parser);
    if (!value) return;
    SDicomParseTarget& target = Target(parser);
    DicomObjectInfo& info = target.info;
    // Reset first, so a colour image does not keep an inversion decided by an earlier photometric
    // value.
    info.inverted = 0;
    // Ten characters are compared, which covers both MONOCHROME1 and MONOCHROME2. The full text
    // goes to ShowsGreyInverted, which needs the digit to tell them apart.
    if (value->compare(0, 10, "MONOCHROME") == 0) {
        info.photometricKind = DicomObjectInfo::kPhotometricMonochrome;
        info.inverted = ShowsGreyInverted(*value, target.presentationShape.value_or(""),
                                          target.deviceModel.value_or(""), target.deviceSoftware.value_or(""))
                            ? 1
                            : 0;
    } else if (*value == "PALETTE COLOR" || *value == "PALETTE_COLOR") {
        info.photometricKind = DicomObjectInfo::kPhotometricPalette;
    } else if (*value == "RGB") {
        info.photometricKind = DicomObjectInfo::kPhotometricRGB;
        // Replaces whatever Samples per Pixel said; that tag (0028,0002) sorts before this one
        // (0028,0004), so the 3 stands.
        info.samplesPerPixel = 3;
    } else if (*value == "YBR FULL" || *value == "YBR_FULL" || *value == "YBR FULL 422" ||
               *value == "YBR_FULL_422") {
        info.photometricKind = DicomObjectInfo::kPhotometricYBRFull;
        info.samplesPerPixel = 3;
    }
    // Stored for unknown interpretations too, whose kind stays unchanged. The move comes last
    // because the tests above still read the value.
    info.photometricText = std::move(value);
}

// Read after the photometric interpretation: a shape given decides.
void OnPresentationShape(CDicomTagParser2& parser) {
    OptText value = FirstValue(parser);
    if (!value) return;
    SDicomParseTarget& target = Target(parser);
    target.presentationShape = std::move(value);
    DicomObjectInfo& info = target.info;
    // Without a photometric text there is nothing to decide yet. The shape is already in the
    // target by then, so OnPhotometric picks it up if it runs later.
    if (info.photometricText)
        info.inverted = ShowsGreyInverted(*info.photometricText, *target.presentationShape,
                                          target.deviceModel.value_or(""), target.deviceSoftware.value_or(""))
                            ? 1
                            : 0;
}

void OnNumberOfFrames(CDicomTagParser2& parser) {
    OptText text = FirstValue(parser);
    if (!text) return;
    DicomObjectInfo& info = Info(parser);
    // strtol sets errno on overflow but never clears it, so an old ERANGE would otherwise refuse a
    // good number.
    errno = 0;
    char* end = nullptr;
    const long value = std::strtol(text->c_str(), &end, 10);
    // Refuses text without leading digits, overflow, negative numbers and anything above the
    // limit; 0 passes. The count and the frame records then stay as they were, and at most 32
    // characters of the text go into the fault.
    if (end == text->c_str() || errno == ERANGE || value < 0 || value > kMaxFrameCount) {
        Fault(Target(parser), "Number of Frames \"" + text->substr(0, 32) + "\" out of range");
        return;
    }
    info.frameCount = static_cast<uint32_t>(value);
    // One record per frame is made here, replacing earlier ones. The per-frame functional groups
    // (5200,9230) sort after this tag and fill the records, so creating them later would lose
    // those values.
    info.frames = MakeFrameInfoArray(info.frameCount);
}

void OnPixelPadding(CDicomTagParser2& parser, int32_t& field) {
    DcmElement* element = Element(parser);
    if (element == nullptr) return;
    Sint16 s = 0;
    Uint16 u = 0;
    // The VR is SS or US depending on the pixel representation, and DCMTK's getter fails for the
    // other one. The 32-bit field holds both ranges: a signed -2000 stays -2000, an unsigned 63536
    // stays 63536.
    if (element->getSint16(s, 0).good())
        field = s;
    else if (element->getUint16(u, 0).good())
        field = u;
}
void OnPixelPaddingValue(CDicomTagParser2& parser) { OnPixelPadding(parser, Info(parser).pixelPaddingValue); }
void OnPixelPaddingRangeLimit(CDicomTagParser2& parser) {
    OnPixelPadding(parser, Info(parser).pixelPaddingRangeLimit);
}

// Each centre opens a window with width 0; OnWindowWidth and OnWindowExplanation, whose tags sort
// later, fill the windows in by position. Centres 40\300 with widths 400\1500 become the windows
// 40/400 and 300/1500. The loop ends at the first position that has no value.
void OnWindowCenter(CDicomTagParser2& parser) {
    FrameInfo& frame = Info(parser).frame;
    for (unsigned long i = 0;; ++i) {
        OptText text = ValueAt(Element(parser), i);
        if (!text) break;
        frame.windows.push_back(CWEInfo{DecimalOf(*text), 0.0, std::nullopt});
        ++frame.windowCenterCount;
        frame.validFields |= FrameInfo::kWindowCenters;
    }
}

void OnWindowWidth(CDicomTagParser2& parser) {
    FrameInfo& frame = Info(parser).frame;
    for (unsigned long i = 0;; ++i) {
        OptText text = ValueAt(Element(parser), i);
        if (!text) break;
        frame.validFields |= FrameInfo::kWindowWidths;
        // The count is both the number of widths stored and the index of the next window to fill,
        // so a second element of this kind goes on where the first stopped. The test keeps that
        // index inside the vector.
        if (frame.windowWidthCount >= frame.windows.size()) continue;  // no centre for it
        frame.windows[frame.windowWidthCount++].width = DecimalOf(*text);
    }
}

void OnWindowExplanation(CDicomTagParser2& parser) {
    FrameInfo& frame = Info(parser).frame;
    for (unsigned long i = 0;; ++i) {
        OptText text = ValueAt(Element(parser), i);
        if (!text) break;
        frame.validFields |= FrameInfo::kWindowExplanations;
        // The same rule as for widths: explanations beyond the last window are passed over.
        if (frame.windowExplanationCount >= frame.windows.size()) continue;
        frame.windows[frame.windowExplanationCount++].explanation = std::move(text);
    }
}

void OnVoiLutFunction(CDicomTagParser2& parser) {
    if (OptText value = FirstValue(parser)) {
        Info(parser).frame.voiLutFunction = std::move(value);
        Info(parser).frame.validFields |= FrameInfo::kVoiLutFunction;
    }
}

// ---- palette tables ----

const char* const kPaletteNames[3] = {"blue", "green", "red"};

// Index 0 is blue, 1 green and 2 red, in kPaletteNames, in the palettes array and in the
// registration alike. All three places have to change together.
template <int Index>
void OnPaletteDescriptor(CDicomTagParser2& parser) {
    DcmElement* element = Element(parser);
    if (element == nullptr) return;
    Uint16 values[3] = {0, 0, 0};
    for (unsigned long i = 0; i < 3; ++i) {
        Uint16 u = 0;
        Sint16 s = 0;
        // The descriptor may be stored as US or SS. A signed value is kept by its bit pattern, so
        // an SS of -32768 is the unsigned 32768.
        if (element->getUint16(u, i).good())
            values[i] = u;
        else if (element->getSint16(s, i).good())
            values[i] = static_cast<Uint16>(s);
        else {
            Fault(Target(parser), std::string("palette descriptor (") + kPaletteNames[Index] +
                                      ") without its three values");
            return;
        }
    }
    SPaletteTable& palette = Target(parser).palettes[Index];
    palette.descriptorRead = true;
    // The count is a 16-bit number and cannot express 65536, so DICOM writes 0 for it. Taken
    // literally, a full palette would have no entries.
    palette.entryCount = values[0] == 0 ? 65536u : values[0];
    palette.bitDepth = values[2];
    // Entries read under an earlier descriptor would no longer match the new count and depth.
    palette.table.clear();
}

// Needs the descriptor of the same colour, whose tag sorts before the data. The table is filled
// completely or left empty, and an empty one comes with a fault, except when the element has no
// plain value at all.
template <int Index>
void OnPaletteData(CDicomTagParser2& parser) {
    SDicomParseTarget& target = Target(parser);
    SPaletteTable& palette = target.palettes[Index];
    DcmElement* element = Element(parser);
    const std::string name = kPaletteNames[Index];
    palette.table.clear();
    if (element != nullptr && palette.descriptorRead) {
        if (palette.bitDepth == 8) {
            Uint8* bytes = nullptr;
            const unsigned long count = element->getLength();
            // The length is compared before anything is copied, because the loop reads entryCount
            // bytes from a buffer that is as long as the element says. Longer data is accepted and
            // its tail ignored.
            if (element->getUint8Array(bytes).good() && bytes != nullptr && count >= palette.entryCount) {
                palette.table.resize(palette.entryCount);
                // Eight-bit entries are scaled to the 16-bit range of the table, so both depths
                // are read alike afterwards: 128 becomes 32768 and 255 becomes 65280.
                for (uint32_t i = 0; i < palette.entryCount; ++i)
                    palette.table[i] = static_cast<uint16_t>(bytes[i] * 256);
            } else {
                Fault(target, "palette data (" + name + ") holds " + std::to_string(count) + " bytes for " +
                                  std::to_string(palette.entryCount) + " entries");
            }
        } else if (palette.bitDepth == 16) {
            Uint16* words = nullptr;
            // getLength counts bytes and the descriptor counts entries, hence the division by two.
            const unsigned long count = element->getLength() / 2;
            if (element->getUint16Array(words).good() && words != nullptr && count >= palette.entryCount) {
                palette.table.assign(words, words + palette.entryCount);
            } else {
                Fault(target, "palette data (" + name + ") holds " + std::to_string(count) + " words for " +
                                  std::to_string(palette.entryCount) + " entries");
            }
        } else {
            Fault(target, "palette (" + name + ") of " + std::to_string(palette.bitDepth) + " bits");
        }
    } else if (element != nullptr) {
        Fault(target, "palette data (" + name + ") without descriptor");
    }
    // Runs on every path, accepted or refused. The call merely marks the element, and the table
    // holds its own copy of the values, so nothing points into the element when it goes.
    parser.RemoveCurrent();
}

// Only "01" counts as lossy; any other readable value, an empty one included, is stored as 0.
void OnLossyCompression(CDicomTagParser2& parser) {
    if (OptText value = FirstValue(parser)) Info(parser).lossyCompressed = *value == "01" ? 1 : 0;
}

// Bulk data met in the walk is recorded as a fault and neither read nor removed. The SOP Instance
// UID in the text comes from group 0008, so in a top-level walk it is known by the time these tags
// are reached.
void OnIllegalElement(CDicomTagParser2& parser, const char* caption) {
    const DicomObjectInfo& info = Info(parser);
    Fault(Target(parser), std::string(caption) + " " + info.sopInstanceUid.value_or(""));
}
void OnPixelData(CDicomTagParser2& parser) { OnIllegalElement(parser, "Illegal pixel data"); }
void OnEncapsulatedDocument(CDicomTagParser2& parser) { OnIllegalElement(parser, "Illegal encapsulated document"); }
void OnOverlayData(CDicomTagParser2& parser) { OnIllegalElement(parser, "Illegal overlay data"); }

void OnSliceVector(CDicomTagParser2& parser) {
    DcmElement* element = Element(parser);
    Uint16* values = nullptr;
    if (element == nullptr || element->getUint16Array(values).bad()) return;
    // An empty element may answer with a null pointer; the count is then 0 and an empty vector is
    // stored, which still differs from a tag that never came.
    const unsigned long count = values ? element->getLength() / 2 : 0;
    Info(parser).sliceVector = std::vector<uint16_t>(values, values + count);
}

void OnInterpretationAuthor(CDicomTagParser2& parser) {
    if (OptText value = AllValues(Element(parser))) Info(parser).interpretationAuthor = std::move(value);
}

// ---- sequences ----

void NestedParse(SDicomParseTarget& target, DcmItem* item) {
    // Runs the item through the full viewer list with the same target, so every registered tag in
    // the item counts as if it stood in the dataset itself: single fields are overwritten, lists
    // grow.
    if (item == nullptr) return;
    // The depth lives in the target because each nested parse has its own parser object. Counting
    // from 0, eight levels run and the ninth is refused with a fault, leaving the values read so
    // far in place.
    if (target.nestingDepth >= kMaxNestingDepth) {
        Fault(target, "sequence items nested deeper than " + std::to_string(kMaxNestingDepth) + " levels");
        return;
    }
    ++target.nestingDepth;
    ParseWithViewerList(target, item);
    --target.nestingDepth;
}

// Each call lengthens both lists by one, with an empty string for a UID that is not there, so the
// two entries of a pair are added in step.
void AppendReferencePair(DicomObjectInfo& info, const std::string& classUid, const std::string& instanceUid) {
    info.referencedInstanceUids.push_back(instanceUid);
    info.referencedClassUids.push_back(classUid);
}

void OnReferencedStudySequence(CDicomTagParser2& parser) {
    DcmSequenceOfItems* sequence = Sequence(parser);
    if (sequence == nullptr) return;
    for (unsigned long i = 0; i < sequence->card(); ++i) {
        DcmItem* item = sequence->getItem(i);
        if (item == nullptr) continue;
        const std::string classUid = FirstValueOf(*item, DCM_ReferencedSOPClassUID).value_or("");
        const std::string instanceUid = FirstValueOf(*item, DCM_ReferencedSOPInstanceUID).value_or("");
        // One UID is enough to keep the item; an item with neither would add a pair of empty
        // strings.
        if (!classUid.empty() || !instanceUid.empty()) AppendReferencePair(Info(parser), classUid, instanceUid);
    }
}

void OnReferencedImageSequence(CDicomTagParser2& parser) {
    DcmSequenceOfItems* sequence = Sequence(parser);
    if (sequence == nullptr) return;
    // All readable items end up in one registration record, unlike OnRegistrationSequence, which
    // makes a record per item. If no item is readable, no record is added.
    SpatialRegistrationInfo registration;
    for (unsigned long i = 0; i < sequence->card(); ++i) {
        DcmItem* item = sequence->getItem(i);
        ReferencedImagePair pair;
        if (item != nullptr && ReadReferencedImage(*item, pair)) registration.referencedImages.push_back(std::move(pair));
    }
    if (registration.referencedImages.empty()) return;
    registration.kind = SpatialRegistrationInfo::kReferencedImages;
    Info(parser).registrations.push_back(std::move(registration));
}

// Yields two results per item: the UID pair goes to the reference lists, and a link is added only
// when a derivation code marks the item as made by the viewer.
void OnSourceImageSequence(CDicomTagParser2& parser) {
    DcmSequenceOfItems* sequence = Sequence(parser);
    if (sequence == nullptr) return;
    SDicomParseTarget& target = Target(parser);
    for (unsigned long i = 0; i < sequence->card(); ++i) {
        DcmItem* item = sequence->getItem(i);
        if (item == nullptr) continue;
        std::string classUid, instanceUid, linkType;
        // -1 stays when the item names no frame; otherwise the first frame number counts.
        int32_t frameNumber = -1;
        bool derivedByViewer = false;
        for (DcmObject* object = item->nextInContainer(nullptr); object != nullptr;
             object = item->nextInContainer(object)) {
            const DcmTagKey key = object->getTag();
            // Either tag may carry the UID. If both are present, the referenced one wins, because
            // it sorts later in the item.
            if (key == DCM_SOPClassUID || key == DCM_ReferencedSOPClassUID) {
                if (OptText v = ValueAt(AsElement(object), 0)) classUid = *v;
            } else if (key == DCM_SOPInstanceUID || key == DCM_ReferencedSOPInstanceUID) {
                if (OptText v = ValueAt(AsElement(object), 0)) instanceUid = *v;
            } else if (key == DCM_ReferencedFrameNumber) {
                if (OptText v = ValueAt(AsElement(object), 0)) frameNumber = std::atoi(v->c_str());
            } else if (key == DCM_DerivationCodeSequence) {
                DcmSequenceOfItems* codes = AsSequence(object);
                for (unsigned long c = 0; codes != nullptr && c < codes->card(); ++c) {
                    // A fresh parser per code, so the scheme and value tested below belong to this
                    // item. It walks with the two-tag DCS list, not with the viewer list, and
                    // leaves the target's info unchanged.
                    CDicomTagParserDicomListenerDCS dcs;
                    dcs.Parse(codes->getItem(c), &target, DCSTagList());
                    if (dcs.codingSchemeDesignator != "BMQV") continue;
                    if (dcs.codeValue == "100101") derivedByViewer = true;
                    // Takes the link type from behind the three-character prefix: "Pl:AB" gives
                    // "AB". The size test asks for at least two characters there, and with several
                    // such codes the last one wins.
                    if (dcs.codeValue.size() > 4 && dcs.codeValue.compare(0, 3, "Pl:") == 0)
                        linkType = dcs.codeValue.substr(3);
                }
            }
        }
        if (!classUid.empty() || !instanceUid.empty()) AppendReferencePair(target.info, classUid, instanceUid);
        if (derivedByViewer)
            target.info.sourceImageLinks.push_back(SEnhancedROIData{1, linkType, instanceUid, frameNumber});
    }
}

// The code of one item as far as it has been walked; both texts are empty until their elements are
// met.
struct CodeItem {
    std::string value;
    std::string scheme;
};

// The patient orientation handlers take their codes under any of these three designators;
// OnAnatomicRegion accepts just the first two.
bool IsAnatomyScheme(const std::string& scheme) { return scheme == "SNM3" || scheme == "SRT" || scheme == "99SDM"; }

// Walks the first item of a code sequence; `onMeaning` runs when the code
// meaning is met (value and scheme are known by then), `onOther` for every
// other element, and `afterEach` after every element with the code read so far.
template <class OnMeaning, class OnOther, class AfterEach = void (*)(const CodeItem&)>
void WalkFirstCodeItem(CDicomTagParser2& parser, OnMeaning onMeaning, OnOther onOther,
                       AfterEach afterEach = [](const CodeItem&) {}) {
    // Items after the first are ignored. Without a Code Meaning element `onMeaning` never runs, so
    // the orientation handlers set nothing for such an item, whereas `afterEach` needs no meaning.
    DcmSequenceOfItems* sequence = Sequence(parser);
    DcmItem* item = sequence != nullptr && sequence->card() > 0 ? sequence->getItem(0) : nullptr;
    if (item == nullptr) return;
    CodeItem code;
    for (DcmObject* object = item->nextInContainer(nullptr); object != nullptr;
         object = item->nextInContainer(object)) {
        const DcmTagKey key = object->getTag();
        if (key == DCM_CodeValue) {
            if (OptText v = ValueAt(AsElement(object), 0)) code.value = *v;
        } else if (key == DCM_CodingSchemeDesignator) {
            if (OptText v = ValueAt(AsElement(object), 0)) code.scheme = *v;
        } else if (key == DCM_CodeMeaning) {
            onMeaning(code, *object);
        } else {
            onOther(*item, key);
        }
        afterEach(code);
    }
}

// Sets its own term from the code, then parses the same item once more so that the modifier and
// gantry sequences inside it reach their own handlers.
void OnPatientOrientationCode(CDicomTagParser2& parser) {
    DicomObjectInfo& info = Info(parser);
    bool nested = false;
    DcmItem* nestedItem = nullptr;
    WalkFirstCodeItem(
        parser,
        [&](const CodeItem& code, DcmObject&) {
            // The first accepted code wins; a repeated or nested sequence cannot replace it.
            if (IsEmpty(info.patientOrientationCode) && IsAnatomyScheme(code.scheme) && code.value == "F-10450")
                info.patientOrientationCode = "R";
        },
        [&](DcmItem& item, const DcmTagKey& key) {
            if (key == DCM_PatientOrientationModifierCodeSequence || key == DCM_PatientGantryRelationshipCodeSequence) {
                nested = true;
                // This is the code item that holds the nested sequence, not an item of that
                // sequence. The viewer list finds the sequence in it and dispatches it.
                nestedItem = &item;
            }
        });
    // Parsed once even when both nested sequences are present: a second
    // pass would only repeat what the first one did.
    if (nested) NestedParse(Target(parser), nestedItem);
}

void OnPatientOrientationModifierCode(CDicomTagParser2& parser) {
    DicomObjectInfo& info = Info(parser);
    DcmItem* nestedItem = nullptr;
    WalkFirstCodeItem(
        parser,
        [&](const CodeItem& code, DcmObject&) {
            if (!IsEmpty(info.patientOrientationModifierCode) || !IsAnatomyScheme(code.scheme)) return;
            static const std::pair<const char*, const char*> kCodes[] = {
                {"F-10310", "P"}, {"F-10340", "S"}, {"F-10317", "DR"}, {"F-10319", "DL"}};
            // A code outside the table leaves the field empty, so a later sequence can still
            // supply it.
            for (const auto& [value, term] : kCodes)
                if (code.value == value) info.patientOrientationModifierCode = term;
        },
        [&](DcmItem& item, const DcmTagKey& key) {
            if (key == DCM_PatientGantryRelationshipCodeSequence) nestedItem = &item;
        });
    // Needed when the gantry sequence sits inside the modifier item: nothing else would lead the
    // walk down to it.
    if (nestedItem != nullptr) NestedParse(Target(parser), nestedItem);
}

void OnPatientGantryRelationshipCode(CDicomTagParser2& parser) {
    DicomObjectInfo& info = Info(parser);
    WalkFirstCodeItem(
        parser,
        [&](const CodeItem& code, DcmObject&) {
            if (!IsEmpty(info.patientGantryRelationshipCode) || !IsAnatomyScheme(code.scheme)) return;
            // Two codes are accepted for each direction. Both tests can run in a row because a
            // code value matches at most one of them.
            if (code.value == "F-10470" || code.value == "G-5190") info.patientGantryRelationshipCode = "HF";
            if (code.value == "F-10480" || code.value == "G-5191") info.patientGantryRelationshipCode = "FF";
        },
        [](DcmItem&, const DcmTagKey&) {});
}

void OnAnatomicRegion(CDicomTagParser2& parser) {
    DicomObjectInfo& info = Info(parser);
    WalkFirstCodeItem(
        parser,
        [&](const CodeItem&, DcmObject& object) {
            if (OptText v = ValueAt(AsElement(&object), 0)) info.anatomicRegionMeaning = std::move(v);
        },
        [](DcmItem&, const DcmTagKey&) {},
        [&](const CodeItem& code) {
            // Runs after each element, so it takes effect once value and scheme are both known:
            // T-D3000 with SRT gives CHEST. It fills an empty field only, and Body Part Examined
            // (0018,0015), which sorts after this sequence, still replaces the derived term in the
            // same dataset.
            if (IsEmpty(info.bodyPartExamined) && (code.scheme == "SNM3" || code.scheme == "SRT"))
                if (const char* term = BodyPartOfAnatomicRegion(code.value)) info.bodyPartExamined = std::string(term);
        });
}

template <bool Modality>
void OnLUTSequence(CDicomTagParser2& parser) {
    DcmSequenceOfItems* sequence = Sequence(parser);
    if (sequence == nullptr) return;
    SDicomParseTarget& target = Target(parser);
    FrameInfo& frame = target.info.frame;
    for (unsigned long i = 0; i < sequence->card(); ++i) {
        DcmItem* item = sequence->getItem(i);
        if (item == nullptr) continue;
        LUTInfo lut;
        std::string why;
        // Pixel Representation (0028,0103) sorts before both LUT sequences, so its value is there
        // to be passed on. An item must be readable and usable; the text "incomplete" covers
        // refusals that come without a reason.
        if (!ReadLUTItem(*item, lut, target.info.pixelRepresentation == 1, &why) || !lut.IsUsable()) {
            Fault(target, std::string(Modality ? "modality" : "VOI") + " LUT item " + std::to_string(i + 1) +
                              " refused: " + (why.empty() ? "incomplete" : why));
            continue;
        }
        if (Modality) {
            // A frame has room for one modality LUT and the first usable one is kept; VOI LUTs are
            // all kept, in item order.
            if (frame.modalityLut) continue;
            frame.modalityLut = std::make_unique<LUTInfo>(std::move(lut));
            frame.validFields |= FrameInfo::kModalityLut;
        } else {
            frame.voiLuts.push_back(std::move(lut));
            frame.validFields |= FrameInfo::kVoiLuts;
        }
    }
}

// The elements of an item are gathered first and judged together afterwards, since no single one
// shows whether the region can be used. A refused region is left out and the others stay.
void OnUltrasoundRegions(CDicomTagParser2& parser) {
    DcmSequenceOfItems* sequence = Sequence(parser);
    if (sequence == nullptr) return;
    SDicomParseTarget& target = Target(parser);
    for (unsigned long i = 0; i < sequence->card(); ++i) {
        DcmItem* item = sequence->getItem(i);
        if (item == nullptr) continue;
        UltrasoundRegionInfo region;
        for (DcmObject* object = item->nextInContainer(nullptr); object != nullptr;
             object = item->nextInContainer(object))
            ReadUltrasoundRegionElement(*object, region);
        std::string why;
        if (IsUsableUltrasoundRegion(region, &why))
            target.info.ultrasoundRegions.push_back(region);
        else
            Fault(target, "ultrasound region " + std::to_string(i + 1) + " refused: " + why);
    }
}

template <int32_t Kind>
void OnRegistrationSequence(CDicomTagParser2& parser) {
    DcmSequenceOfItems* sequence = Sequence(parser);
    if (sequence == nullptr) return;
    SDicomParseTarget& target = Target(parser);
    for (unsigned long i = 0; i < sequence->card(); ++i) {
        DcmItem* item = sequence->getItem(i);
        if (item == nullptr) continue;
        SpatialRegistrationInfo registration;
        if (!ReadRegistration(*item, registration)) {
            Fault(target, "registration item " + std::to_string(i + 1) + " refused");
            continue;
        }
        // Set after the read, so the kind follows from the sequence the item came in, whatever
        // ReadRegistration left there.
        registration.kind = Kind;
        target.info.registrations.push_back(std::move(registration));
    }
}

void OnDetectorInformation(CDicomTagParser2& parser) {
    DcmSequenceOfItems* sequence = Sequence(parser);
    DcmItem* item = sequence != nullptr && sequence->card() > 0 ? sequence->getItem(0) : nullptr;
    if (item == nullptr) return;
    DcmElement* element = nullptr;
    // The item is parsed only when it directly holds a position or an orientation. The parse then
    // dispatches every other registered tag of the item as well, so a tag added to the viewer list
    // also applies here.
    if (item->findAndGetElement(DCM_ImagePositionPatient, element, OFFalse).good() ||
        item->findAndGetElement(DCM_ImageOrientationPatient, element, OFFalse).good())
        NestedParse(Target(parser), item);
}

// Writes to the object-level frame values, not to the per-frame records; only the first item is
// read.
void OnSharedFunctionalGroups(CDicomTagParser2& parser) {
    DcmSequenceOfItems* sequence = Sequence(parser);
    DcmItem* item = sequence != nullptr && sequence->card() > 0 ? sequence->getItem(0) : nullptr;
    if (item == nullptr) return;
    DicomObjectInfo& info = Info(parser);
    for (DcmObject* object = item->nextInContainer(nullptr); object != nullptr;
         object = item->nextInContainer(object))
        ReadFunctionalGroup(*object, info.frame, info);
}

void OnPerFrameFunctionalGroups(CDicomTagParser2& parser) {
    DcmSequenceOfItems* sequence = Sequence(parser);
    if (sequence == nullptr) return;
    SDicomParseTarget& target = Target(parser);
    DicomObjectInfo& info = target.info;
    // A mismatch is recorded but does not end the reading: with 3 items for 5 frames, frames 0 to
    // 2 are filled. If no valid Number of Frames came before, the count gives the loop nothing to
    // do.
    if (sequence->card() != info.frameCount)
        Fault(target, "per-frame functional groups hold " + std::to_string(sequence->card()) + " items for " +
                          std::to_string(info.frameCount) + " frames");
    for (unsigned long i = 0; i < sequence->card() && i < info.frameCount; ++i) {
        DcmItem* item = sequence->getItem(i);
        if (item == nullptr) continue;
        // Without a record for the frame, the values go to the object-level frame, where a later
        // item overwrites an earlier one.
        FrameInfo& frame = info.frames && i < info.frames->size() ? (*info.frames)[i] : info.frame;
        for (DcmObject* object = item->nextInContainer(nullptr); object != nullptr;
             object = item->nextInContainer(object))
            ReadFunctionalGroup(*object, frame, info);
    }
}

// ---- overlays ----

OverlayInfo* OverlayOfCurrent(CDicomTagParser2& parser) {
    // The handlers are registered once for all repeating groups, so the group of the current
    // element picks the plane: (6002,0010) belongs to the plane of 6002. Callers test the result
    // for null.
    return FindOrAddOverlay(Info(parser), parser.CurrentElement()->getGTag());
}

void OnOverlayRows(CDicomTagParser2& parser) {
    uint16_t value = 0;
    if (OverlayInfo* overlay = OverlayOfCurrent(parser); overlay != nullptr && ReadU16(parser, value))
        overlay->rows = value;
}

void OnOverlayColumns(CDicomTagParser2& parser) {
    uint16_t value = 0;
    if (OverlayInfo* overlay = OverlayOfCurrent(parser); overlay != nullptr && ReadU16(parser, value))
        overlay->columns = value;
}

void OnOverlayOrigin(CDicomTagParser2& parser) {
    OverlayInfo* overlay = OverlayOfCurrent(parser);
    DcmElement* element = Element(parser);
    if (overlay == nullptr || element == nullptr) return;
    Sint16 value = 0;
    // The origin is signed because a plane may begin above or left of the image. Row and column
    // are stored independently, each if it is readable.
    if (element->getSint16(value, 0).good()) overlay->originRow = value;
    if (element->getSint16(value, 1).good()) overlay->originColumn = value;
}

void OnOverlayActivationLayer(CDicomTagParser2& parser) { OverlayOfCurrent(parser); }

// ---- the viewer's private block ----

// Offset just behind the `count`-th backslash; none when there are fewer.
std::optional<size_t> BehindBackslash(const std::string& text, uint64_t count) {
    // With count 0 the text starts at offset 0. For "a\b\c" and count 2 the result is 4, the place
    // of the c. A backslash at the very end gives the text's length, a valid offset with nothing
    // behind it.
    if (count == 0) return 0;
    uint64_t seen = 0;
    for (size_t i = 0; i < text.size(); ++i)
        if (text[i] == '\\' && ++seen == count) return i + 1;
    return std::nullopt;
}

void SetBestValueOffsets(const OptText& text, uint32_t frameCount, std::optional<size_t>& first,
                         std::optional<size_t>& second) {
    // Cleared first, so offsets of an earlier text cannot outlive it. The text holds ten values
    // per frame and may then hold a second set: for 2 frames the second begins behind the 20th
    // backslash, and stays unset if there is none.
    first.reset();
    second.reset();
    if (!text) return;
    first = 0;
    // Widened before the multiplication, so ten times a large frame count does not wrap.
    second = BehindBackslash(*text, static_cast<uint64_t>(frameCount) * 10);
}

void OnBestWindow(CDicomTagParser2& parser) {
    DicomObjectInfo& info = Info(parser);
    OptText value = AllValues(Element(parser));
    if (!value) return;
    info.bestWindowText = std::move(value);
    // Uses the frame count known at this point; CheckParsedObject computes the offsets again once
    // the count is final.
    SetBestValueOffsets(info.bestWindowText, info.frameCount, info.bestWindowFirst, info.bestWindowSecond);
}

void OnBestLevel(CDicomTagParser2& parser) {
    DicomObjectInfo& info = Info(parser);
    OptText value = AllValues(Element(parser));
    if (!value) return;
    info.bestLevelText = std::move(value);
    SetBestValueOffsets(info.bestLevelText, info.frameCount, info.bestLevelFirst, info.bestLevelSecond);
}

// The length in bytes over the size of a value gives the number of values. CheckParsedObject later
// drops the list if it has fewer values than there are frames.
void ReadPixelRange(CDicomTagParser2& parser, std::optional<std::vector<int32_t>>& field) {
    DcmElement* element = Element(parser);
    Sint32* values = nullptr;
    if (element == nullptr || element->getSint32Array(values).bad()) return;
    const unsigned long count = values ? element->getLength() / sizeof(Sint32) : 0;
    field = std::vector<int32_t>(values, values + count);
}
void OnMinPixelValue(CDicomTagParser2& parser) { ReadPixelRange(parser, Info(parser).minPixelValue); }
void OnMaxPixelValue(CDicomTagParser2& parser) { ReadPixelRange(parser, Info(parser).maxPixelValue); }

void OnPixeldataReference(CDicomTagParser2& parser) {
    DicomObjectInfo& info = Info(parser);
    // Set before the value is looked at: the presence of the element alone makes the object this
    // kind, even if it lists no frames.
    info.objectKind = 5;
    info.frameNumberCount = 0;
    info.frameNumbers.clear();
    OptText value = AllValues(Element(parser));
    if (!value || value->empty()) return;
    // Values up to the first blank; those after it are not counted.
    const std::string& text = *value;
    size_t start = 0;
    // Runs one step past the last character so that the final value, which has no backslash behind
    // it, is stored too. "1\2\3 " gives 1, 2 and 3, the padding blank ending the list. Two
    // backslashes in a row give an empty entry, which is counted.
    for (size_t i = 0;; ++i) {
        const bool atEnd = i == text.size() || text[i] == ' ';
        if (atEnd || text[i] == '\\') {
            info.frameNumbers.push_back(text.substr(start, i - start));
            start = i + 1;
            if (atEnd) break;
        }
    }
    info.frameNumberCount = static_cast<uint32_t>(info.frameNumbers.size());
}

void OnActualBitsUsed(CDicomTagParser2& parser) {
    DcmElement* element = Element(parser);
    Uint16* values = nullptr;
    if (element == nullptr || element->getUint16Array(values).bad()) return;
    const unsigned long count = values ? element->getLength() / 2 : 0;
    Info(parser).actualBitsUsed = std::vector<uint16_t>(values, values + count);
}

// The import writes one item per overlay group in the order the groups come
// in the dataset (a group counts when it holds any overlay element the import
// reads), so item i belongs to the i-th such group, not always to 6000 + 2i:
// a plane in 6002 alone is the first item.
std::vector<int32_t> OverlayGroupsInOrder(DcmItem* dataset) {
    std::vector<int32_t> groups;
    if (dataset == nullptr) return groups;
    for (DcmObject* e = dataset->nextInContainer(nullptr); e != nullptr; e = dataset->nextInContainer(e)) {
        const Uint16 group = e->getGTag(), element = e->getETag();
        // Overlay groups are the even ones from 6000 to 60FF; odd groups in that range are
        // private.
        if (group < 0x6000 || group > 0x60FF || (group & 1) != 0) continue;
        if (element != 0x0010 && element != 0x0011 && element != 0x0040 && element != 0x0050 && element != 0x0100 &&
            element != 0x0102 && element != 0x3000)
            continue;
        // Comparing with the last entry is enough to avoid duplicates, because the elements of a
        // group stand next to each other in a sorted dataset.
        if (groups.empty() || groups.back() != group) groups.push_back(group);
    }
    return groups;
}

void OnOverlaySequence(CDicomTagParser2& parser) {
    DcmSequenceOfItems* sequence = Sequence(parser);
    if (sequence == nullptr) return;
    SDicomParseTarget& target = Target(parser);
    // The groups are taken from the item that contains this sequence, so planes and private items
    // are matched within the same level.
    const std::vector<int32_t> groups = OverlayGroupsInOrder(sequence->getParentItem());
    for (unsigned long i = 0; i < sequence->card(); ++i) {
        DcmItem* item = sequence->getItem(i);
        if (item == nullptr) continue;
        // Items without a counted group fall back to their position: if the dataset holds no
        // overlay group, the fourth item belongs to 6006.
        const int32_t group = i < groups.size() ? groups[i] : static_cast<int32_t>(0x6000 + 2 * i);
        // A plane of a repeating group beyond the sixteen DICOM names is left out.
        if (i < groups.size() && group > 0x601E) continue;
        OverlayInfo* overlay = FindOrAddOverlay(target.info, group);
        if (overlay == nullptr) {
            Fault(target, "private overlay sequence holds " + std::to_string(sequence->card()) +
                              " items; planes beyond 16 ignored");
            break;
        }
        // An unreadable item is noted and the loop goes on, while a refused plane above ends it.
        if (!ReadOverlayItem(*item, *overlay)) Fault(target, "private overlay item " + std::to_string(i + 1) + " unreadable");
    }
}

void OnAttachmentType(CDicomTagParser2& parser) {
    if (OptText value = AllValues(Element(parser))) Info(parser).attachmentName = std::move(*value);
}

// Notes are read only from objects whose SOP class is the organisation's root plus a fixed ending:
// root 1.2.3 asks for 1.2.3.1.0.1. An empty root switches this off, since the comparison would
// then be with the bare ending.
void OnNoteSequence(CDicomTagParser2& parser) {
    SDicomParseTarget& target = Target(parser);
    DicomObjectInfo& info = target.info;
    if (target.organisationUidRoot.empty() || !info.sopClassUid ||
        *info.sopClassUid != target.organisationUidRoot + ".1.0.1")
        return;
    DcmSequenceOfItems* sequence = Sequence(parser);
    if (sequence == nullptr) return;
    const CDisplayFormats* formats = target.formats;
    for (unsigned long i = 0; i < sequence->card(); ++i) {
        DcmItem* item = sequence->getItem(i);
        if (item == nullptr) continue;
        SQVNote note;
        for (DcmObject* object = item->nextInContainer(nullptr); object != nullptr;
             object = item->nextInContainer(object)) {
            const DcmTagKey key = object->getTag();
            if (key.getGroup() != 0x0040) continue;
            DcmElement* element = AsElement(object);
            if (key == DCM_Date) {
                // Without display formats the raw DICOM value is kept. With them, a value they
                // cannot format becomes an empty string and not the raw text.
                if (OptText v = ValueAt(element, 0))
                    note.date = formats ? formats->FormatDicomDate(*v).value_or("") : *v;
            } else if (key == DCM_Time) {
                if (OptText v = ValueAt(element, 0))
                    note.time = formats ? formats->FormatDicomTime(*v).value_or("") : *v;
            } else if (key == DCM_PersonName) {
                if (OptText v = AllValues(element))
                    note.author = formats ? formats->FormatPersonName(*v).value_or("") : *v;
            } else if (key == DCM_TextValue) {
                if (OptText v = AllValues(element)) note.text = *v;
            }
        }
        // Each item gives a note, even one in which no field was found, so the notes follow the
        // order of the items that could be fetched.
        info.notes.push_back(std::move(note));
    }
}

// ---- DCS list ----

CDicomTagParserDicomListenerDCS* AsDCS(CDicomTagParser2& parser) {
    // The DCS handlers write to members of the parser object and not to the target. Should their
    // list be run with another parser class, the cast gives null and they do nothing.
    return dynamic_cast<CDicomTagParserDicomListenerDCS*>(&parser);
}
void OnDCSCodeValue(CDicomTagParser2& parser) {
    if (auto* dcs = AsDCS(parser))
        if (OptText v = FirstValue(parser)) dcs->codeValue = *v;
}
void OnDCSScheme(CDicomTagParser2& parser) {
    if (auto* dcs = AsDCS(parser))
        if (OptText v = FirstValue(parser)) dcs->codingSchemeDesignator = *v;
}

// Searched from the top by BodyPartOfAnatomicRegion, so a code entered twice would answer with its
// first term. Several codes may share a term, as the two for JAW do.
const std::pair<const char*, const char*> kAnatomicRegions[] = {
    {"T-D4000", "ABDOMEN"},        {"R-FAB57", "ABDOMENPELVIS"},  {"T-B3000", "ADRENAL"},
    {"T-15750", "ANKLE"},          {"T-42000", "AORTA"},          {"T-D8200", "ARM"},
    {"T-D8100", "AXILLA"},         {"T-D2100", "BACK"},           {"T-74000", "BLADDER"},
    {"T-A0100", "BRAIN"},          {"T-04000", "BREAST"},         {"T-26000", "BRONCHUS"},
    {"T-D2600", "BUTTOCK"},        {"T-12770", "CALCANEUS"},      {"T-D9440", "CALF"},
    {"T-45010", "CAROTID"},        {"T-A6000", "CEREBELLUM"},     {"T-11501", "CSPINE"},
    {"T-D00F7", "CTSPINE"},        {"T-83200", "CERVIX"},         {"T-D1206", "CHEEK"},
    {"T-D3000", "CHEST"},          {"R-FAB55", "CHESTABDOMEN"},   {"R-FAB56", "CHESTABDPELVIS"},
    {"T-45526", "CIRCLEOFWILLIS"}, {"T-12310", "CLAVICLE"},       {"T-11BF0", "COCCYX"},
    {"T-59300", "COLON"},          {"T-AA200", "CORNEA"},         {"T-43000", "CORONARYARTERY"},
    {"T-58200", "DUODENUM"},       {"T-AB000", "EAR"},            {"T-D8300", "ELBOW"},
    {"T-D0010", "WHOLEBODY"},      {"T-56000", "ESOPHAGUS"},      {"T-D0300", "EXTREMITY"},
    {"T-AA000", "EYE"},            {"T-AA810", "EYELID"},         {"T-D1200", "FACE"},
    {"T-12710", "FEMUR"},          {"T-D8800", "FINGER"},         {"T-D9700", "FOOT"},
    {"T-63000", "GALLBLADDER"},    {"T-D8700", "HAND"},           {"T-D1100", "HEAD"},
    {"T-D1000", "HEADNECK"},       {"T-32000", "HEART"},          {"T-15710", "HIP"},
    {"T-12410", "HUMERUS"},        {"T-58600", "ILEUM"},          {"T-12340", "ILIUM"},
    {"T-AB959", "IAC"},            {"T-D1213", "JAW"},            {"T-58400", "JEJUNUM"},
    {"T-71000", "KIDNEY"},         {"T-D9200", "KNEE"},           {"T-24100", "LARYNX"},
    {"T-D9400", "LEG"},            {"T-62000", "LIVER"},          {"T-11503", "LSPINE"},
    {"T-D00F9", "LSSPINE"},        {"T-28000", "LUNG"},           {"T-11180", "JAW"},
    {"T-11170", "MAXILLA"},        {"T-D3300", "MEDIASTINUM"},    {"T-51000", "MOUTH"},
    {"T-D1600", "NECK"},           {"R-FAB52", "NECKCHEST"},      {"R-FAB53", "NECKCHESTABDOMEN"},
    {"R-FAB54", "NECKCHESTABDPELV"}, {"T-21000", "NOSE"},         {"T-D0801", "ORBIT"},
    {"T-87000", "OVARY"},          {"T-65000", "PANCREAS"},       {"T-61100", "PAROTID"},
    {"T-12730", "PATELLA"},        {"T-D6000", "PELVIS"},         {"T-91000", "PENIS"},
    {"T-55002", "PHARYNX"},        {"T-9200B", "PROSTATE"},       {"T-59600", "RECTUM"},
    {"T-11300", "RIB"},            {"T-11AD0", "SSPINE"},         {"T-D1160", "SCALP"},
    {"T-12280", "SCAPULA"},        {"T-AA110", "SCLERA"},         {"T-98000", "SCROTUM"},
    {"T-D2220", "SHOULDER"},       {"T-11100", "SKULL"},          {"T-D0146", "SPINE"},
    {"T-C3000", "SPLEEN"},         {"T-11210", "STERNUM"},        {"T-57000", "STOMACH"},
    {"T-61300", "SUBMANDIBULAR"},  {"T-15290", "TMJ"},            {"T-94000", "TESTIS"},
    {"T-D9100", "THIGH"},          {"T-11502", "TSPINE"},         {"T-D00F8", "TLSPINE"},
    {"T-D8810", "THUMB"},          {"T-C8000", "THYMUS"},         {"T-B6000", "THYROID"},
    {"T-D9800", "TOE"},            {"T-53000", "TONGUE"},         {"T-25000", "TRACHEA"},
    {"T-73800", "URETER"},         {"T-75000", "URETHRA"},        {"T-83000", "UTERUS"},
    {"T-82000", "VAGINA"},         {"T-81000", "VULVA"},          {"T-15460", "WRIST"},
    {"T-11167", "ZYGOMA"},
};

// Frames the pixel data of `dataset` holds, when it holds any and the record
// describes the image well enough to tell.
std::optional<uint32_t> FramesInPixelData(DcmItem& dataset, const DicomObjectInfo& info) {
    // Distinguishes "cannot tell" (nullopt: no pixel data, or no usable dimensions) from "holds
    // none" (0: compressed, but the fragments cannot be had). CheckParsedObject lowers the frame
    // count only when it gets a number.
    DcmElement* element = nullptr;
    if (dataset.findAndGetElement(DCM_PixelData, element, OFFalse).bad() || element == nullptr ||
        element->ident() != EVR_PixelData)
        return std::nullopt;
    auto* pixelData = static_cast<DcmPixelData*>(element);
    E_TransferSyntax xfer = EXS_Unknown;
    const DcmRepresentationParameter* parameter = nullptr;
    // Asks for the form in which the data was read. The same key must be used to fetch the
    // fragments below.
    pixelData->getOriginalRepresentationKey(xfer, parameter);
    if (DcmXfer(xfer).isEncapsulated()) {
        DcmPixelSequence* pixels = nullptr;
        if (pixelData->getEncapsulatedRepresentation(xfer, parameter, pixels).bad() || pixels == nullptr)
            return 0;
        // Every frame takes at least one fragment.
        return static_cast<uint32_t>(std::min<size_t>(FragmentCount(*pixels), UINT32_MAX));
    }
    // The cast makes the whole product 64 bits wide. All four factors are 16-bit numbers, so it
    // cannot overflow there, as it could in int.
    const uint64_t frameBits =
        static_cast<uint64_t>(info.rows) * info.columns * info.samplesPerPixel * info.bitsAllocated;
    // A dimension that never came is 0; stopping here also avoids the division by zero below.
    if (frameBits == 0) return std::nullopt;
    const uint64_t frameBytes = (frameBits + 7) / 8;
    // An incomplete last frame is not counted. With 512 x 512 pixels of 16 bits a frame takes
    // 524288 bytes, so 5242880 bytes hold 10 frames and one byte less holds 9.
    return static_cast<uint32_t>(std::min<uint64_t>(pixelData->getLength() / frameBytes, UINT32_MAX));
}

// One more than the number of backslashes, except that an empty text holds no value at all.
// "1\2\3" counts 3.
size_t ValueCount(const std::string& text) {
    return text.empty() ? 0 : static_cast<size_t>(std::count(text.begin(), text.end(), '\\')) + 1;
}

}  // namespace

// A case-sensitive substring search over the recorded texts; an empty `part` is found as soon as
// there is any fault.
bool SDicomParseTarget::HasFault(const std::string& part) const {
    for (const std::string& fault : faults)
        if (fault.find(part) != std::string::npos) return true;
    return false;
}

void CDicomTagParserDicomListener::BeginParse(DcmItem* container) {
    (void)container;
    // Relies on the walk having stored its user data before it calls BeginParse.
    m_target = static_cast<SDicomParseTarget*>(UserData());
}

// Clearing both texts lets one parser object read several code items without carrying a value over
// from an item to the next one that lacks it.
void CDicomTagParserDicomListenerDCS::BeginParse(DcmItem* container) {
    CDicomTagParserDicomListener::BeginParse(container);
    codingSchemeDesignator.clear();
    codeValue.clear();
}

// The returned text is a constant that stays valid for the whole run. Unknown codes give null, so
// the result must be tested before a string is made from it.
const char* BodyPartOfAnatomicRegion(const std::string& code) {
    for (const auto& [value, term] : kAnatomicRegions)
        if (code == value) return term;
    return nullptr;
}

void SDicomTagGroupListViewer::RegisterTags() {
    // Shorthand for a public tag: no private creator, and exactly one tag covered.
    auto add = [this](const DcmTagKey& tag, TagHandler handler) { AddTag(tag, handler, nullptr, kOneTag); };
    using I = DicomObjectInfo;
    add(DCM_TransferSyntaxUID, OnTransferSyntax);
    add(DCM_ImageType, CopyAll<&I::imageType>);
    add(DCM_SOPClassUID, CopyFirst<&I::sopClassUid>);
    add(DCM_SOPInstanceUID, CopyFirst<&I::sopInstanceUid>);
    add(DCM_StudyDate, CopyFirst<&I::studyDate>);
    add(DCM_SeriesDate, CopyFirst<&I::seriesDate>);
    add(DCM_ContentDate, CopyFirst<&I::contentDate>);
    add(DCM_StudyTime, CopyFirst<&I::studyTime>);
    add(DCM_SeriesTime, CopyFirst<&I::seriesTime>);
    add(DCM_ContentTime, CopyFirst<&I::contentTime>);
    add(DCM_AccessionNumber, CopyFirst<&I::accessionNumber>);
    add(DCM_Modality, CopyFirst<&I::modality>);
    add(DCM_PresentationIntentType, OnPresentationIntent);
    add(DCM_InstitutionName, CopyFirst<&I::institutionName>);
    add(DCM_ReferringPhysicianName, CopyAll<&I::referringPhysicianName>);
    add(DCM_StudyDescription, CopyAll<&I::studyDescription>);
    add(DCM_SeriesDescription, CopyAll<&I::seriesDescription>);
    add(DCM_ReferencedStudySequence, OnReferencedStudySequence);
    add(DCM_ReferencedImageSequence, OnReferencedImageSequence);
    // These two take UIDs that stand directly in the walked level. Those inside the study and
    // source image sequences are collected by the handlers of those sequences.
    add(DCM_ReferencedSOPClassUID, OnReferencedClassUid);
    add(DCM_ReferencedSOPInstanceUID, OnReferencedInstanceUid);
    add(DCM_SourceImageSequence, OnSourceImageSequence);
    add(DCM_AnatomicRegionSequence, OnAnatomicRegion);
    add(DCM_PatientName, CopyAll<&I::patientName>);
    add(DCM_PatientID, CopyFirst<&I::patientId>);
    add(DCM_PatientBirthDate, CopyFirst<&I::patientBirthDate>);
    add(DCM_PatientSex, CopyFirst<&I::patientSex>);
    add(DCM_BodyPartExamined, OnBodyPartExamined);
    add(DCM_SliceThickness, OnFrameDecimal<&FrameInfo::sliceThickness, FrameInfo::kSliceThickness>);
    add(DCM_SpacingBetweenSlices, OnFrameDecimal<&FrameInfo::spacingBetweenSlices, FrameInfo::kSpacingBetweenSlices>);
    add(DCM_SecondaryCaptureDeviceManufacturerModelName, OnDeviceModel);
    add(DCM_SecondaryCaptureDeviceSoftwareVersions, OnDeviceSoftware);
    add(DCM_EstimatedRadiographicMagnificationFactor, OnMagnification);
    add(DCM_ImagerPixelSpacing, OnSpacingPair<&FrameInfo::imagerPixelSpacingY, &FrameInfo::imagerPixelSpacingX>);
    add(DCM_NominalScannedPixelSpacing,
        OnSpacingPair<&FrameInfo::nominalPixelSpacingY, &FrameInfo::nominalPixelSpacingX>);
    add(DCM_PatientPosition, CopyFirst<&I::patientPosition>);
    add(DCM_SequenceOfUltrasoundRegions, OnUltrasoundRegions);
    add(DCM_StudyInstanceUID, OnStudyInstanceUid);
    add(DCM_SeriesInstanceUID, CopyFirst<&I::seriesInstanceUid>);
    add(DCM_StudyID, CopyFirst<&I::studyId>);
    add(DCM_SeriesNumber, CopyFirst<&I::seriesNumber>);
    add(DCM_InstanceNumber, CopyFirst<&I::instanceNumber>);
    add(DCM_PatientOrientation, OnPatientOrientation);
    add(DCM_ImagePositionPatient, OnImagePosition);
    add(DCM_ImageOrientationPatient, OnImageOrientation);
    add(DCM_FrameOfReferenceUID, CopyFirst<&I::frameOfReferenceUid>);
    add(DCM_SamplesPerPixel, ReadUnsigned16<&I::samplesPerPixel>);
    add(DCM_PhotometricInterpretation, OnPhotometric);
    // Registered next to the photometric interpretation but met much later in a dataset, as its
    // group is 2050; OnPresentationShape is written for that order.
    add(DCM_PresentationLUTShape, OnPresentationShape);
    add(DCM_PlanarConfiguration, ReadUnsigned16<&I::planarConfiguration>);
    add(DCM_NumberOfFrames, OnNumberOfFrames);
    add(DCM_Rows, ReadUnsigned16<&I::rows>);
    add(DCM_Columns, ReadUnsigned16<&I::columns>);
    add(DCM_PixelSpacing, OnPixelSpacing);
    add(DCM_BitsAllocated, ReadUnsigned16<&I::bitsAllocated>);
    add(DCM_BitsStored, ReadUnsigned16<&I::bitsStored>);
    add(DCM_HighBit, ReadUnsigned16<&I::highBit>);
    add(DCM_PixelRepresentation, ReadUnsigned16<&I::pixelRepresentation>);
    add(DCM_LargestImagePixelValue, ReadUnsigned16<&I::largestPixelValue>);
    add(DCM_PixelPaddingValue, OnPixelPaddingValue);
    add(DCM_PixelPaddingRangeLimit, OnPixelPaddingRangeLimit);
    add(DCM_WindowCenter, OnWindowCenter);
    add(DCM_WindowWidth, OnWindowWidth);
    add(DCM_RescaleIntercept, OnFrameDecimal<&FrameInfo::rescaleIntercept, FrameInfo::kRescaleIntercept>);
    add(DCM_RescaleSlope, OnFrameDecimal<&FrameInfo::rescaleSlope, FrameInfo::kRescaleSlope>);
    add(DCM_WindowCenterWidthExplanation, OnWindowExplanation);
    add(DCM_VOILUTFunction, OnVoiLutFunction);
    // The number is the index into the palettes: red 2, green 1, blue 0. Descriptor and data of a
    // colour must use the same one.
    add(DCM_RedPaletteColorLookupTableDescriptor, OnPaletteDescriptor<2>);
    add(DCM_GreenPaletteColorLookupTableDescriptor, OnPaletteDescriptor<1>);
    add(DCM_BluePaletteColorLookupTableDescriptor, OnPaletteDescriptor<0>);
    add(DCM_RedPaletteColorLookupTableData, OnPaletteData<2>);
    add(DCM_GreenPaletteColorLookupTableData, OnPaletteData<1>);
    add(DCM_BluePaletteColorLookupTableData, OnPaletteData<0>);
    add(DCM_LossyImageCompression, OnLossyCompression);
    add(DCM_ModalityLUTSequence, OnLUTSequence<true>);
    add(DCM_VOILUTSequence, OnLUTSequence<false>);
    add(DCM_EncapsulatedDocument, OnEncapsulatedDocument);
    add(DCM_DetectorInformationSequence, OnDetectorInformation);
    add(DCM_SliceVector, OnSliceVector);
    add(DCM_NumberOfSlices, ReadUnsigned16<&I::numberOfSlices>);
    add(DCM_PatientOrientationCodeSequence, OnPatientOrientationCode);
    add(DCM_PatientOrientationModifierCodeSequence, OnPatientOrientationModifierCode);
    add(DCM_PatientGantryRelationshipCodeSequence, OnPatientGantryRelationshipCode);
    add(DCM_DeformableRegistrationSequence, OnRegistrationSequence<SpatialRegistrationInfo::kDeformable>);
    add(DCM_RegistrationSequence, OnRegistrationSequence<SpatialRegistrationInfo::kRigid>);
    add(DCM_IconImageSequence, RemoveCurrentHandler);
    add(DcmTagKey(0x4008, 0x010C), OnInterpretationAuthor);  // Interpretation Author (retired)
    add(DCM_SharedFunctionalGroupsSequence, OnSharedFunctionalGroups);
    add(DCM_PerFrameFunctionalGroupsSequence, OnPerFrameFunctionalGroups);
    // Overlay planes: one registration spans the repeating groups 6000-60FF.
    const uint32_t overlays = kOverlayGroups;
    // The tag names the first group only and the span covers the rest, so these handlers also run
    // for 6002, 6004 and so on, and must take the group from the current element.
    AddTag(DcmTagKey(0x6000, 0x0010), OnOverlayRows, nullptr, overlays);
    AddTag(DcmTagKey(0x6000, 0x0011), OnOverlayColumns, nullptr, overlays);
    AddTag(DcmTagKey(0x6000, 0x0050), OnOverlayOrigin, nullptr, overlays);
    AddTag(DcmTagKey(0x6000, 0x1001), OnOverlayActivationLayer, nullptr, overlays);
    AddTag(DcmTagKey(0x6000, 0x3000), OnOverlayData, nullptr, overlays);
    add(DCM_PixelData, OnPixelData);
    // Private elements are registered with their creator, because an element number in a private
    // group means something only together with the creator that reserved its block.
    auto own = [this](uint16_t element, TagHandler handler) {
        AddTag(DcmTagKey(kQVPrivateGroup, element), handler, kQVPrivateCreator, kOneTag);
    };
    own(QVElement::kBestWindow, OnBestWindow);
    own(QVElement::kBestLevel, OnBestLevel);
    own(QVElement::kMinPixelValue, OnMinPixelValue);
    own(QVElement::kMaxPixelValue, OnMaxPixelValue);
    own(QVElement::kPixeldataReference, OnPixeldataReference);
    own(QVElement::kActualBitsUsed, OnActualBitsUsed);
    own(QVElement::kOverlaySequence, OnOverlaySequence);
    own(QVElement::kAttachmentType, OnAttachmentType);
    own(QVElement::kNoteSequence, OnNoteSequence);
}

void SDicomTagGroupDCS::RegisterTags() {
    AddTag(DCM_CodeValue, OnDCSCodeValue, nullptr, kOneTag);
    AddTag(DCM_CodingSchemeDesignator, OnDCSScheme, nullptr, kOneTag);
}

// Built once, on the first call, and shared read-only by all viewer parses, nested ones included.
// It is never deleted, so it remains usable while the program shuts down. The tags are registered
// before the pointer is handed out, so no caller sees a half-filled list.
const SDicomTagGroupList& ViewerTagList() {
    static const SDicomTagGroupListViewer* list = [] {
        auto* made = new SDicomTagGroupListViewer();
        made->RegisterTags();
        return made;
    }();
    return *list;
}

// Built and kept like the viewer list, but with the two code tags alone, so a code item read
// through it cannot touch the object's own fields.
const SDicomTagGroupList& DCSTagList() {
    static const SDicomTagGroupDCS* list = [] {
        auto* made = new SDicomTagGroupDCS();
        made->RegisterTags();
        return made;
    }();
    return *list;
}

// Each call has its own listener. A nested parse can therefore run from inside a handler without
// disturbing the current element, index or removal mark of the outer walk; results meet in the
// target.
void ParseWithViewerList(SDicomParseTarget& target, DcmItem* container) {
    CDicomTagParserDicomListener listener;
    listener.Parse(container, &target, ViewerTagList());
}

// Must run after the whole dataset has been walked, since it needs the final dimensions and frame
// count. What does not hold enough data is dropped with a fault, so later readers can index by
// frame.
void CheckParsedObject(SDicomParseTarget& target, DcmItem* dataset) {
    DicomObjectInfo& info = target.info;
    std::optional<uint32_t> present = target.framesPresent;
    // A count supplied by the caller goes before one worked out from the pixel data.
    if (!present && dataset != nullptr) present = FramesInPixelData(*dataset, info);
    // The count is only ever lowered: 100 frames stated and 60 held gives 60, while 60 stated and
    // 100 held stays 60. The frame records are cut to the same number.
    if (present && info.frameCount > *present) {
        Fault(target, "Number of Frames " + std::to_string(info.frameCount) + " but the pixel data holds " +
                          std::to_string(*present));
        info.frameCount = *present;
        if (info.frames) info.frames->resize(*present);
    }
    // The second set begins after ten values per frame, so its offset depends on the count that
    // may just have changed.
    SetBestValueOffsets(info.bestWindowText, info.frameCount, info.bestWindowFirst, info.bestWindowSecond);
    SetBestValueOffsets(info.bestLevelText, info.frameCount, info.bestLevelFirst, info.bestLevelSecond);
    // Readers take ten values per frame, and one pixel range per frame.
    const uint64_t perFrame = static_cast<uint64_t>(info.frameCount) * 10;
    auto checkBest = [&](OptText& text, std::optional<size_t>& first, std::optional<size_t>& second,
                         const char* name) {
        // One full set is required: 60 frames need 600 values. A second set is optional, and
        // without it the second offset is simply unset.
        if (!text || ValueCount(*text) >= perFrame) return;
        Fault(target, std::string(name) + " holds " + std::to_string(ValueCount(*text)) + " values for " +
                          std::to_string(info.frameCount) + " frames");
        // The offsets point into this text and have to go with it.
        text.reset();
        first.reset();
        second.reset();
    };
    checkBest(info.bestWindowText, info.bestWindowFirst, info.bestWindowSecond, "BestWindow");
    checkBest(info.bestLevelText, info.bestLevelFirst, info.bestLevelSecond, "BestLevel");
    auto checkRange = [&](std::optional<std::vector<int32_t>>& values, const char* name) {
        // More values than frames are accepted; the surplus stays in the list.
        if (!values || values->size() >= info.frameCount) return;
        Fault(target, std::string(name) + " holds " + std::to_string(values->size()) + " values for " +
                          std::to_string(info.frameCount) + " frames");
        values.reset();
    };
    checkRange(info.minPixelValue, "QVMinPixelValue");
    checkRange(info.maxPixelValue, "QVMaxPixelValue");
    // Uncompressed overlay planes hold one bit per pixel.
    for (OverlayInfo& overlay : info.overlays) {
        // The size of compressed data says nothing about the dimensions, so those planes are not
        // measured.
        if (overlay.data.empty() || overlay.compression) continue;
        // Negative dimensions count as 0. A plane that has data but no area then fails the next
        // test and loses its data as well.
        const uint64_t bits = static_cast<uint64_t>(std::max(overlay.rows, 0)) * std::max(overlay.columns, 0);
        // Rounded up to whole bytes: 10 x 10 pixels are 100 bits and need 13 bytes. Longer data,
        // such as a padding byte, passes.
        if (bits > 0 && overlay.data.size() >= (bits + 7) / 8) continue;
        Fault(target, "overlay " + std::to_string(overlay.group - 0x6000) + " of " + std::to_string(overlay.rows) +
                          " x " + std::to_string(overlay.columns) + " holds " + std::to_string(overlay.data.size()) +
                          " bytes");
        // Data and length are cleared together so that they keep agreeing; the overlay record
        // itself remains with its other values.
        overlay.data.clear();
        overlay.dataLength = 0;
    }
}

// Fails only for a null dataset. Everything else ends in EC_Normal, so a caller has to look at the
// target's faults to learn what was refused.
OFCondition ParseDicomObject(SDicomParseTarget& target, DcmItem* metaInfo, DcmItem* dataset) {
    if (dataset == nullptr) return EC_IllegalCall;
    // Comes before the walk because the handlers copy the text as it stands; the dataset itself is
    // changed by it.
    OFCondition converted = dataset->convertToUTF8();
    // DCMTK over the C library's iconv has no ISO 2022 Japanese; that case
    // is decoded here.
    OFString charset;
    if (converted.bad() && dataset->findAndGetOFStringArray(DCM_SpecificCharacterSet, charset, OFFalse).good() &&
        IsJapaneseIso2022(charset.c_str()))
        converted = ConvertJapaneseToUTF8(*dataset);
    // A failed conversion is recorded and the parse still runs, so numbers, UIDs and plain ASCII
    // text remain available.
    if (converted.bad()) Fault(target, std::string("text not converted to UTF-8: ") + converted.text());
    // The meta information is optional and goes first, as it carries the transfer syntax. Both
    // walks fill the same target.
    if (metaInfo != nullptr) ParseWithViewerList(target, metaInfo);
    ParseWithViewerList(target, dataset);
    CheckParsedObject(target, dataset);
    return EC_Normal;
}
