#pragma once
// hpElements::CHangingProtocol: a hanging protocol (a stored screen layout)
// as the layout grid builds and applies it: an ordered list of virtual
// screens, each with one layout string per monitor page. This is the
// record's XML tag form; the older short forms are read through a parser the
// hanging-protocol subsystem installs (IShortFormParser).
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "settings/DataStream.h"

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

    // Level 5, no screens, ActiveHP 0; Detailed and Modality stay.
    void Clear();
    void AddMonitorData(int32_t screen, int32_t monitor, const std::string& layout);
    std::string GetMonitorData(int32_t screen, int32_t monitor) const;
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
};

// The short string forms (tree and legacy token forms) of stored layouts.
class IShortFormParser {
public:
    virtual void Parse(CHangingProtocol& record, std::string_view text) = 0;

protected:
    ~IShortFormParser() = default;
};
void SetShortFormParser(IShortFormParser* parser);

// Screens may not exceed this many slots, nor monitors per screen: the
// layout grid never uses more, and stored text must not make it allocate
// without bound.
inline constexpr int32_t kMaxScreens = 64;
inline constexpr int32_t kMaxMonitors = 64;

}  // namespace hpElements
