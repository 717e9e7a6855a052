#pragma once
// The body-part list of the user profile ("Config/BodyParts"): words of DICOM
// body-part texts and of study descriptions mapped to a few body-part classes,
// which decide, among others, how a series' slices are ordered.
//
//   <BodyPartList>
//     <BodyParts><Data><Name>Chest</Name><Part>body</Part></Data>...</BodyParts>
//     <BodyPartDescriptions><Data>...</Data></BodyPartDescriptions>
//   </BodyPartList>

#include <cstdint>
#include <map>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <utility>

#include "settings/DataStream.h"
#include "settings/TagLookUpTable.h"

class IPropertyManager;

// Body-part classes. 0: no text; 1: a text the list does not know.
enum : int32_t {
    kBodyPartNone = 0,
    kBodyPartUnknown = 1,
    kBodyPartHead = 2,
    kBodyPartBody = 3,
    kBodyPartBreast = 4,
    kBodyPartOther = 5,
};

// Upper-case word -> body-part class.
using BodyPartTable = std::map<std::string, int32_t>;

// Reads and writes the list's XML into two tables it does not own. Reading
// adds to the tables: a word already there takes the new class.
class SBodyPartParser final : public IDataReaderCallback, public IDataWriterCallback {
public:
    SBodyPartParser(BodyPartTable& parts, BodyPartTable& descriptions);

    ITagLookUpTableBase* GetTable(int) override { return &m_tags; }
    void OnElement(IDataReader& reader, int32_t tag) override;
    void Write(IDataWriter& writer) override;

    // The class of a built-in name (upper case), 1 for any other text.
    int32_t GetPartId(const std::string& upperName) const;
    // The built-in name of a class, empty for a class without one.
    std::string PartName(int32_t id) const;

    // Reads one list text; false when the text is not a readable list (what
    // it held up to the fault is kept).
    bool ReadText(std::string_view text);
    std::string WriteText();

private:
    void WriteTable(IDataWriter& writer, int32_t tag, const BodyPartTable& table);

    BodyPartTable& m_parts;
    BodyPartTable& m_descriptions;
    BodyPartTable* m_current = nullptr;
    std::pair<std::string, std::string>* m_entry = nullptr;
    std::map<int32_t, std::string> m_names;
    std::map<std::string, int32_t> m_ids;
    SStringTagLookUpTable m_tags;
};

// The application's two tables behind one lock: the profile loads them on the
// user-interface thread while import threads ask them for classes.
class CBodyPartLists {
public:
    // Adds the list in the profile's "Config/BodyParts"; an empty or missing
    // setting leaves the tables as they are. False for an unreadable list.
    bool Load(IPropertyManager& tree);
    bool LoadText(std::string_view text);

    // The class of a DICOM body-part text and of one word of a study
    // description: 0 for an empty text, 1 for one the list does not hold.
    int32_t BodyPartFromText(std::string_view text) const;
    int32_t BodyPartFromDescription(std::string_view text) const;

    std::string WriteText() const;

private:
    mutable std::shared_mutex m_lock;
    BodyPartTable m_parts;
    BodyPartTable m_descriptions;
};

// The reading step of the profile load: "Config/BodyParts" into the parser.
bool ReadBodyPartSetting(SBodyPartParser& parser, IPropertyManager& tree);

inline constexpr std::string_view kBodyPartsSetting = "Config/BodyParts";
