#pragma once
// The overlay tags a corner-text template is made of: text tags (a DICOM
// element, a fixed text, a live value such as window or zoom), format tags
// (face, size, colour, opacity, bold, italic, underline, strikethrough, each
// switched on and reset) and the line break. Each tag is stored as one
// element of the template's tag stream and in the older numeric token form
// ("1 16 16 " for Patient's Name, "2 3 abc" for a fixed text).
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "settings/DataStream.h"
#include "settings/DisplayPrecision.h"

class CTileImg;
class CDcvImage;
class CDcvGroup;
class CDcvStudy;
class ITagLookUpTable;

// The kinds of tag, by their element id in the tag stream.
enum ETagKind : int32_t {
    kTagEOL = 1,
    kTagBoldStart,
    kTagBoldStop,
    kTagColorStart,
    kTagColorStop,
    kTagItalicStart,
    kTagItalicStop,
    kTagSizeStart,
    kTagSizeStop,
    kTagStrikeStart,
    kTagStrikeStop,
    kTagTranspStart,
    kTagTranspStop,
    kTagUnderlineStart,
    kTagUnderlineStop,
    kTagTypeStart,
    kTagTypeStop,
    kTagAugmentation,
    kTagConst,
    kTagDicom,
    kTagImageIndex,
    kTagPriorStatus,
    kTagSeriesInfo,
    kTagSeriesSize,
    kTagCalc,
    kTagDens,
    kTagAnnotation,
    kTagCompletion,
    kTagCompression,
    kTagWindow,
    kTagLevel,
    kTagPacketSize,
    kTagZoom,
    kTagRenderer,
    kTagKindCount = 34,
};

// What a text is computed for; any part may be absent (printing has no tile).
class CLightSetting;

struct STagTextContext {
    CTileImg* tile = nullptr;
    CDcvImage* image = nullptr;
    CDcvGroup* group = nullptr;
    CDcvStudy* study = nullptr;
    // The tile's displayed zoom in x and y (0: none known).
    double zoomX = 0, zoomY = 0;
    // A figure drawn outside a tile (no tile): its window, and whether its
    // pixels are all there.
    const CLightSetting* figureLight = nullptr;
    bool figureComplete = false;
};

// A text format: the running format while a template's tags are read, and
// the format of each run of text.
struct STagTextFormat {
    std::string face;       // empty: the base face
    float size = 0;         // factor of the overlay font size; 0: the base size
    uint8_t bold = 0, italic = 0, underline = 0, strikethrough = 0;
    uint8_t outline = 1;
    int32_t colorIndex = -1;  // configurable colour; -1: use `color`
    int32_t row = 0;          // modality row whose colours apply
    int32_t color = -1;       // 0xRRGGBB; -1: the base colour
    uint8_t opacity = 255;
    int32_t precision = 0;    // decimal places of DICOM decimal values

    // The format of a run: the running format's values where it sets them,
    // the base format's elsewhere. `knownFace` tells whether a face is installed.
    static STagTextFormat Merge(const STagTextFormat& running, const STagTextFormat& base,
                                bool (*knownFace)(const std::string&));
};

// One flag per live value a template may show, in the order of the legacy
// codes 4-18: window, level, annotation, zoom, compression, completion,
// image index, series size, packet size, renderer, series info,
// augmentation, prior status, calcifications, density.
struct STagDependencies {
    int32_t flags[15]{};
};
inline constexpr int32_t kDependencyWindow = 0, kDependencyLevel = 1, kDependencyAnnotation = 2,
                         kDependencyZoom = 3, kDependencyCompletion = 5, kDependencyImageIndex = 6,
                         kDependencyPacketSize = 8, kDependencyRenderer = 9;

// The common table of tag element names (ids 1-34) and the DICOM tag's own
// (adds 35 "Key", 36 "Group", 37 "Element"). Built on first use, kept.
ITagLookUpTable& OverlayTagTable();
ITagLookUpTable& DicomTagTable();

class CTagString : public IDataReaderCallback, public IDataWriterCallback {
public:
    explicit CTagString(ETagKind kind) : m_kind(kind) {}
    virtual ~CTagString() = default;
    CTagString(const CTagString&) = default;
    CTagString& operator=(const CTagString&) = delete;

    ETagKind Kind() const { return m_kind; }
    // --- tag stream ---
    ITagLookUpTableBase* GetTable(int) override;
    void OnElement(IDataReader&, int32_t) override {}
    virtual void ReadValue(IDataReader&) {}
    void Write(IDataWriter& writer) override;

    // Applies a format tag to the running format: true for format tags and
    // the line break, false (nothing changed) for text tags.
    bool ApplyFormat(STagTextFormat& format) const;
    bool GeneratesText() const;
    // The tag's text (UTF-8); format tags give nothing, the line break "\n".
    virtual void GetText(bool showIdentity, const STagTextContext& context, std::string& out,
                         const STagTextFormat* format);
    virtual std::unique_ptr<CTagString> Clone() const { return std::make_unique<CTagString>(*this); }
    // Appends the numeric token form.
    virtual void WriteLegacy(std::string& out) const;
    int32_t GetLegacyCode() const;
    // The template editor's list text.
    virtual std::string Label() const;
    void MarkDependencies(STagDependencies& dependencies) const;
    // The dependency index of the live value the tag shows, or -1.
    int32_t DependencyIndex() const;

protected:
    virtual void WriteValue(IDataWriter&) {}

private:
    ETagKind m_kind;
};

// A DICOM element of the image.
class CDicomTag final : public CTagString {
public:
    CDicomTag() : CTagString(kTagDicom) {}
    CDicomTag(uint16_t group, uint16_t element);
    // From an editor label: "(0x0010, 0x0020)", "(16, 32)" or a dictionary
    // name; null when the text names no element.
    static std::unique_ptr<CDicomTag> FromText(std::string_view text);

    uint16_t Group() const { return m_group; }
    uint16_t Element() const { return m_element; }
    uint32_t Key() const { return static_cast<uint32_t>(m_group) << 16 | m_element; }
    const std::string& DisplayName() const { return m_name; }
    void SetKey(uint16_t group, uint16_t element);

    ITagLookUpTableBase* GetTable(int) override;
    void OnElement(IDataReader& reader, int32_t tag) override;
    void ReadValue(IDataReader& reader) override;
    void GetText(bool showIdentity, const STagTextContext& context, std::string& out,
                 const STagTextFormat* format) override;
    std::unique_ptr<CTagString> Clone() const override;
    void WriteLegacy(std::string& out) const override;
    std::string Label() const override { return m_name; }

protected:
    void WriteValue(IDataWriter& writer) override;

private:
    uint16_t m_group = 0xFFFF, m_element = 0xFFFF;
    std::string m_name;
    int32_t m_identity = 0;  // 0 undecided, 1 patient identity, 2 other
};

// A fixed text (UTF-8).
class CConstTag final : public CTagString {
public:
    explicit CConstTag(std::string text = {}) : CTagString(kTagConst), m_text(std::move(text)) {}
    const std::string& Text() const { return m_text; }
    void ReadValue(IDataReader& reader) override;
    void GetText(bool, const STagTextContext&, std::string& out, const STagTextFormat*) override { out = m_text; }
    std::unique_ptr<CTagString> Clone() const override { return std::make_unique<CConstTag>(*this); }
    void WriteLegacy(std::string& out) const override;
    std::string Label() const override { return "\"" + m_text + "\""; }

protected:
    void WriteValue(IDataWriter& writer) override;

private:
    std::string m_text;
};

class CFontTypeStartTag final : public CTagString {
public:
    explicit CFontTypeStartTag(std::string face = {}) : CTagString(kTagTypeStart), m_face(std::move(face)) {}
    const std::string& Face() const { return m_face; }
    void ReadValue(IDataReader& reader) override;
    std::unique_ptr<CTagString> Clone() const override { return std::make_unique<CFontTypeStartTag>(*this); }
    void WriteLegacy(std::string& out) const override;
    std::string Label() const override { return "<Font type: " + m_face + ">"; }

protected:
    void WriteValue(IDataWriter& writer) override;

private:
    std::string m_face;
};

// Size as a factor of the template's character size (-1 when made by id).
class CFontSizeStartTag final : public CTagString {
public:
    explicit CFontSizeStartTag(float size = -1.0f) : CTagString(kTagSizeStart), m_size(size) {}
    float Size() const { return m_size; }
    void ReadValue(IDataReader& reader) override;
    std::unique_ptr<CTagString> Clone() const override { return std::make_unique<CFontSizeStartTag>(*this); }
    void WriteLegacy(std::string& out) const override;
    std::string Label() const override;

protected:
    void WriteValue(IDataWriter& writer) override;

private:
    float m_size;
};

// Colour as a Windows colour value (red in the low byte).
class CFontColorStartTag final : public CTagString {
public:
    explicit CFontColorStartTag(uint32_t color = 0xFFFFFF) : CTagString(kTagColorStart), m_color(color) {}
    uint32_t Color() const { return m_color; }
    void ReadValue(IDataReader& reader) override;
    std::unique_ptr<CTagString> Clone() const override { return std::make_unique<CFontColorStartTag>(*this); }
    void WriteLegacy(std::string& out) const override;
    std::string Label() const override;

protected:
    void WriteValue(IDataWriter& writer) override;

private:
    uint32_t m_color;
};

// Opacity 0-255 (255 opaque); shown in percent.
class CFontTranspStartTag final : public CTagString {
public:
    explicit CFontTranspStartTag(uint8_t opacity = 255) : CTagString(kTagTranspStart), m_opacity(opacity) {}
    // "50%", "50%%" or "50": the opacity in percent; null when no number.
    static std::unique_ptr<CFontTranspStartTag> FromText(std::string_view text);
    uint8_t Opacity() const { return m_opacity; }
    void ReadValue(IDataReader& reader) override;
    std::unique_ptr<CTagString> Clone() const override { return std::make_unique<CFontTranspStartTag>(*this); }
    void WriteLegacy(std::string& out) const override;
    std::string Label() const override;

protected:
    void WriteValue(IDataWriter& writer) override;

private:
    uint8_t m_opacity;
};

// A tag of a kind with its initial values; null outside 1-34.
std::unique_ptr<CTagString> CreateTagOfKind(int32_t kind);
// Reads one tag of the numeric token form at the cursor (code, then data);
// null on an unknown code, a missing separator or a short text.
std::unique_ptr<CTagString> ParseLegacyTag(std::string_view& cursor);
// One number of the numeric token form: blanks skipped, a run of digits (none
// reads 0), then one blank or the end. False on anything else or overflow.
bool ReadLegacyNumber(std::string_view& cursor, uint32_t& value);
// A length-prefixed field: the length, then that many bytes.
bool ReadLegacyBytes(std::string_view& cursor, std::string& bytes);
void WriteLegacyNumber(std::string& out, long value);

// The display name of an element: the dictionary's name, else the key as
// "(0x0010, 0x0010)".
std::string DicomTagDisplayName(uint16_t group, uint16_t element);

// Number texts of DICOM values (13.111).
std::string NormalizeNumberText(std::string_view text, int places);
std::string RoundNumberText(std::string_view text, int places);
// "2", "1.33": floor(x * 100) / 100, whole numbers without decimals.
std::string ZoomNumberText(double x);
std::string ZoomText(double zoomX, double zoomY);
const char* RendererStatusText(int32_t status);
// The image's download completion in percent (100 once the tile's pixels are whole).
int CompletionPercent(const STagTextContext& context);
// A value with the decimals of GetDisplayPrecision (settings/DisplayPrecision.h).
std::string FormatMeasurement(double value, int decimals);

// Longest DICOM value text and most values formatted per element.
inline constexpr size_t kMaxValueLength = 256, kMaxValueCount = 64;
