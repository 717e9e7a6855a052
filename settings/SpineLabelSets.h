#pragma once
// The spine label sets in the settings tree under "Settings/SpnLabel": the
// first set as separate keys (the single-set keys) and every set as a
// numbered one-line record "Starts/Spn0", "Starts/Spn1", ... Built-in sets
// sit in the default layer; a set equal to its built-in or reference form is
// never written, so the user layer holds only what the user changed.
//
// Record: name, keywords ("|"-joined, "*" for none), label type, start
// index, 0, four flags, four prefixes, twelve sizes ("%f"), four plane
// flags, each followed by one blank. Texts are percent-encoded (letters,
// digits and "." kept, blank as "+", other bytes "%xx").

#include <string>
#include <string_view>
#include <vector>

class IPropertyManager;

// The label texts of a set: the prefixes of the vertebra numbers.
struct SCTLS {
    std::string texts[4] = {"C", "T", "L", "S"};  // cervical, thoracic, lumbar, sacral
    std::string& operator[](size_t i) { return texts[i]; }
    const std::string& operator[](size_t i) const { return texts[i]; }
    std::string* begin() { return texts; }
    std::string* end() { return texts + 4; }
    const std::string* begin() const { return texts; }
    const std::string* end() const { return texts + 4; }
    bool operator==(const SCTLS& other) const = default;
};

// The box sizes of a set's labels (millimetres), H and V of each kind:
// CervicalH/V, ThoracicH/V, LumbarH/V, SacralH/V, CCInterH/V, OtherInterH/V.
struct SSpnSizes {
    float values[12] = {};
    float& operator[](size_t i) { return values[i]; }
    const float& operator[](size_t i) const { return values[i]; }
    float* begin() { return values; }
    float* end() { return values + 12; }
    const float* begin() const { return values; }
    const float* end() const { return values + 12; }
    const float* data() const { return values; }
    bool operator==(const SSpnSizes& other) const = default;
};

struct SSpineLabelSet {
    std::string name;
    std::vector<std::string> keywords;
    int32_t labelType = 0;   // 0 vertebrae, 1 interspaces
    int32_t startIndex = 0;
    bool includeL6 = false, reverse = false, showLines = false, hideAuto = false;
    SCTLS prefixes;
    SSpnSizes sizes{{30, 15, 45, 30, 60, 45, 45, 45, 30, 12, 60, 24}};
    bool axial = true, sagittal = true, coronal = true, applied = false;

    // Bit 0 axial, 1 sagittal, 2 coronal, 3 applied plane.
    int PlaneMask() const;
    // The keywords as one line: joined by "|", "*" for none. Setting it
    // cuts at every "|" and keeps each non-empty piece normalised as a name
    // (letters and digits, lower-case, single blanks), at most
    // kMaxSpineKeywords of them.
    std::string GetKeywordText() const;
    void SetKeywordText(std::string_view text);
    // What outside input may not carry: a label type other than 0 or 1, a
    // start index outside 0-29, a size not finite or not above 0 take their
    // defaults; keywords and texts are capped.
    void MakeSane();
    bool operator==(const SSpineLabelSet& other) const = default;
};

using SpineLabelSetList = std::vector<SSpineLabelSet>;

inline constexpr size_t kMaxSpineKeywords = 64, kMaxSpineTextLength = 256;
// The name of the set the labelling uses when no set's keywords fit.
inline constexpr const char* kDefaultSpineSetName = "Default";

// The tagged element form of the sets (the value "Settings/SpineLabels"
// a profile may carry): "Set" elements, each with "Name", "Type",
// "Keywords" ("Word" ...), "Vertebra", the eight switches, "Labels" and
// "Sizes"; a built-in set the user deleted is a "Set" with its "Name" and
// an empty "DeleteDefault".
std::string WriteSpineLabelSetElements(const SpineLabelSetList& list, const std::vector<std::string>& deleted = {});
// Reads the element form over `list`: a set replaces the listed set of its
// name (or is appended), a deletion marker removes the listed set of its
// name. False when the text does not read as elements (the list keeps what
// was read up to there).
bool ReadSpineLabelSetElements(std::string_view text, SpineLabelSetList& list);

std::string EncodeSpineLabelText(std::string_view text);
std::string DecodeSpineLabelText(std::string_view text);

// The set's record; empty when it equals one of `references` (when given).
std::string FormatSpineLabelSetRecord(const SSpineLabelSet& set, const std::vector<std::string>* references = nullptr);
// A full record (29 fields; 25 or more take the missing plane flags from
// `planeMask`) gives a new set and drops the same-named set of
// `references`; a shorter one names a set of `references`, which is taken
// out and returned. False when nothing is returned.
bool ParseSpineLabelSetRecord(std::string_view record, SpineLabelSetList& references, int planeMask,
                              SSpineLabelSet& out);

// The single-set defaults and the four built-in records, in the default layer.
void RegisterSpineLabelDefaults(IPropertyManager& tree);
// "Default" from the single-set keys (which set `planeMask`) at the head of
// `list`, then the built-in sets.
void ReadReferenceSpineLabelSets(IPropertyManager& tree, SpineLabelSetList& list, int& planeMask);
// Fills `list` from the records (with `defaultsOnly`, appends the default
// layer's records only).
void LoadSpineLabelSets(IPropertyManager& tree, SpineLabelSetList& list, bool defaultsOnly, int& planeMask);
// Writes the first set to the single-set keys and each changed set as its
// record (user layer); record nodes past the list are removed.
void SaveSpineLabelSets(IPropertyManager& tree, const SpineLabelSetList& list, int& planeMask);
