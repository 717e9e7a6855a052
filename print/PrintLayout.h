#pragma once
// Print layouts: named, stored sets of print settings the print window
// applies with one choice. A Windows page layout (images per page as rows by
// columns, header size, overlay and display switches) prints on a printer of
// the machine; a DICOM film layout carries the film session, film box and
// image box attributes the DICOM print client takes as options.
//
// Each layout reads and writes its own elements; the enclosing "Windows" or
// "DICOM" element, which tells the kind, belongs to the list
// (print/PrintLayoutList.h).

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "settings/DataStream.h"
#include "settings/ModalityTable.h"

enum EPrinterKind : int { kPrinterDICOM = 1, kPrinterWindows = 2 };

// Element ids shared by both layout tables.
enum : int32_t {
    kLayoutPrinterType = 1,  // in the tables; no layout writes or reads it
    kLayoutName = 2,
    kLayoutDefault = 3,
    kLayoutModality = 4,
    kLayoutDefaultFor = 5,
    kLayoutOrientation = 6,
    kLayoutOverlayZoom = 7,
    kLayoutInvertGrayscale = 8,
    kLayoutShowOverlays = 9,
    kLayoutShowOrientationInfo = 10,
    kLayoutShowOrientationCube = 11,
    kLayoutShowScales = 12,
    kLayoutShowAnnotations = 13,
    kLayoutShowImageInfo = 14,
    // Windows layout.
    kLayoutRows = 15,
    kLayoutCols = 16,
    kLayoutHeaderSize = 17,
    // DICOM layout: text attributes 15-33, numeric attributes 34-43.
    kDicomFirstText = 15,
    kDicomPrinter = 15,
    kDicomLayout = 16,
    kDicomFilmSize = 22,
    kDicomLastText = 33,
    kDicomFirstNumber = 34,
    kDicomTrim = 34,
    kDicomCopies = 40,
    kDicomPrependPrinterName = 42,
    kDicomLastNumber = 43,
};

// The limits the print window's Windows tab holds its inputs to; a stored
// layout is outside input and is read into them.
inline constexpr int kMaxLayoutRows = 8, kMaxLayoutCols = 8;
inline constexpr double kMinOverlayZoom = -2.0, kMaxOverlayZoom = 2.0;
inline constexpr double kMinHeaderSize = 0.0, kMaxHeaderSize = 4.0;

// The name of the default layout (string 42807, "Default").
std::string DefaultLayoutName();

class CPrintLayout : public IDataReaderCallback, public IDataWriterCallback {
public:
    virtual ~CPrintLayout() = default;

    int PrinterKind() const { return m_kind; }

    // Reads one element by its id; other ids are skipped.
    void OnElement(IDataReader& reader, int32_t tag) override;
    // Writes the layout's elements (not the enclosing one).
    void Write(IDataWriter& writer) override;

    // True when the name equals the default name exactly (case counts).
    bool IsDefaultName() const;
    // Set while reading when the layout carried the "Default" element; the
    // list takes and clears the mark after reading the layout.
    bool TakeDefaultMark();
    // Whether Write gives the "Default" element. The list sets it on its
    // default layout alone: marking by name would turn a listed layout named
    // "Default" into the default at the next read (dropping the one there),
    // and a default layout of another name would come back listed.
    void SetWriteDefaultMark(bool mark) { m_writeDefaultMark = mark; }

    virtual std::unique_ptr<CPrintLayout> Clone() const = 0;
    // Same kind and the same value in every field.
    virtual bool Equals(const CPrintLayout& other) const;

    std::string name;
    CModalityList modalities;
    CModalityList defaultFor;
    int orientation = 0;  // 0 portrait, 1 landscape
    double overlayZoom = 0.0;  // the overlay text scale is 2 to this power
    bool invertGrayscale = false;
    bool showOverlays = true;
    bool showOrientationInfo = true;
    bool showOrientationCube = true;
    bool showScales = true;
    bool showAnnotations = true;
    bool showImageInfo = true;

protected:
    explicit CPrintLayout(int kind) : m_kind(kind) {}
    CPrintLayout(const CPrintLayout&) = default;
    CPrintLayout& operator=(const CPrintLayout&) = default;

private:
    int m_kind;
    bool m_defaultMark = false;
    bool m_writeDefaultMark = false;
};

class CWindowsPrintLayout final : public CPrintLayout {
public:
    CWindowsPrintLayout() : CPrintLayout(kPrinterWindows) {}
    CWindowsPrintLayout(const CWindowsPrintLayout&) = default;
    CWindowsPrintLayout& operator=(const CWindowsPrintLayout&) = default;

    ITagLookUpTableBase* GetTable(int) override;
    void OnElement(IDataReader& reader, int32_t tag) override;
    void Write(IDataWriter& writer) override;
    std::unique_ptr<CPrintLayout> Clone() const override { return std::make_unique<CWindowsPrintLayout>(*this); }
    bool Equals(const CPrintLayout& other) const override;

    int rows = 1;
    int columns = 1;
    double headerSize = 1.0;
};

class CDICOMPrintLayout final : public CPrintLayout {
public:
    CDICOMPrintLayout() : CPrintLayout(kPrinterDICOM) {}
    CDICOMPrintLayout(const CDICOMPrintLayout&) = default;
    CDICOMPrintLayout& operator=(const CDICOMPrintLayout&) = default;

    ITagLookUpTableBase* GetTable(int) override;
    void OnElement(IDataReader& reader, int32_t tag) override;
    void Write(IDataWriter& writer) override;
    std::unique_ptr<CPrintLayout> Clone() const override { return std::make_unique<CDICOMPrintLayout>(*this); }
    bool Equals(const CPrintLayout& other) const override;

    // Adds an attribute unless its id is present (the existing value stays);
    // ids outside their range are refused. False when nothing was added.
    bool SetTextAttribute(int32_t id, const std::string& text);
    bool SetNumberAttribute(int32_t id, int32_t value);
    // Whoever refills a layout clears both maps first.
    void ClearAttributes();

    const std::map<int32_t, std::string>& TextAttributes() const { return m_texts; }
    const std::map<int32_t, int32_t>& NumberAttributes() const { return m_numbers; }

private:
    std::map<int32_t, std::string> m_texts;
    std::map<int32_t, int32_t> m_numbers;
};

// Sorting order of layout lists: the default-named layout first, the rest by
// name without regard to case.
bool CompareLayouts(const CPrintLayout& a, const CPrintLayout& b);

// The modality codes of a "Modality" text: split at ",", each token trimmed
// and looked up with case counting; unknown names and "Default" are dropped,
// a code already listed is not added again.
void ReadModalityCodes(CModalityList& list, std::string_view text);
// A "DefaultFor" text: exactly "Default" gives code 0, else as above.
void ReadDefaultForCodes(CModalityList& list, std::string_view text);
// The names joined by "," ("Default" for code 0).
std::string JoinModalityCodes(const CModalityList& list);
