#pragma once
// hpElements::CHangingProtocol: a hanging protocol (a stored screen layout)
// as the layout grid builds and applies it: an ordered list of virtual
// screens, each with one layout string per monitor page. Stored layout
// texts come in three forms: the XML tag form (begins with "<"), the tree
// form (a bracketed text whose first item is 5) and the legacy token form
// (levels 1-4); all three are read here, the XML form is written.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "settings/DataStream.h"

class CSeriesDescriptorMatcher;
class LayoutItemMap;

namespace hpElements {

class CHangingProtocol;

// One monitor page of one screen: its layout string.
struct SMonitorLayoutData {
    std::string layout;
    std::string rebuildPS;  // read and dropped
};

class CVirtualHPData : public IDataReaderCallback, public IDataWriterCallback {
public:
    explicit CVirtualHPData(int32_t index = 0);
    virtual ~CVirtualHPData();

    ITagLookUpTableBase* GetTable(int which) override;
    void OnElement(IDataReader& reader, int32_t tag) override;
    void Write(IDataWriter& writer) override;

    int32_t index;
    std::string Name;
    // Slots may be empty.
    std::vector<std::unique_ptr<SMonitorLayoutData>> monitors;
    std::string Script;
    int32_t ActiveMonID = 0;
    int32_t ShowAllLocalizer = -1;
    int32_t ShowAllHasmark = -1;
    std::string SmartLink;
    std::string ScreenLink;

private:
    friend class CHangingProtocol;
    CHangingProtocol* m_owner = nullptr;
    SMonitorLayoutData* m_monitor = nullptr;  // while a Monitor element is read
};

class CHangingProtocol : public IDataReaderCallback, public IDataWriterCallback {
public:
    CHangingProtocol();
    virtual ~CHangingProtocol();
    CHangingProtocol(const CHangingProtocol&) = delete;
    CHangingProtocol& operator=(const CHangingProtocol&) = delete;

    ITagLookUpTableBase* GetTable(int which) override;
    void OnElement(IDataReader& reader, int32_t tag) override;
    void Write(IDataWriter& writer) override;

    // Level 5, no screens, ActiveHP 0, open-all-studies off; Detailed and Modality stay.
    void Clear();
    void AddMonitorData(int32_t screen, int32_t monitor, const std::string& layout);
    std::string GetMonitorData(int32_t screen, int32_t monitor) const;
    // Every layout string of the screen (-1: of every screen) into the map.
    void ParseMonitorData(LayoutItemMap& map, int32_t screen, CSeriesDescriptorMatcher* matcher = nullptr) const;
    // XML when the text is empty or begins with "<", else the short forms.
    void LoadFromText(std::string_view name, std::string_view text);
    std::string ToXmlText();

    // The screen at an index, created (with its name) when missing.
    CVirtualHPData& ScreenAt(int32_t index);
    CVirtualHPData* GetScreen(int32_t index) const;

    int32_t level = 5;
    std::vector<std::unique_ptr<CVirtualHPData>> screens;
    int32_t ActiveHP = 0;
    int32_t Detailed = -1;
    std::string Modality;
    // The grid's open-all-studies mode the tree form names: 0 off, 1 all
    // studies, 2 with presentation states, 3 linked, 4 both.
    int32_t OpenAllStudies = 0;
};

// The short forms. ParseShortForm tells the tree form (first number 5)
// from the legacy token form (1-4); anything else reads nothing.
void ParseShortForm(CHangingProtocol& record, std::string_view text);
void ParseLegacyForm(CHangingProtocol& record, std::string_view text);
// "(a b  c)" -> "a", "b", "c": the brackets off, split at runs of whitespace.
std::vector<std::string> SplitBracketedWords(std::string_view text);

// Screens may not exceed this many slots, nor monitors per screen: the
// layout grid never uses more, and stored text must not make it allocate
// without bound.
inline constexpr int32_t kMaxScreens = 64;
inline constexpr int32_t kMaxMonitors = 64;

}  // namespace hpElements
