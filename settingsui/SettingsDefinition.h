#pragma once
// The settings window's definition: an XML text (no attributes) of folders,
// pages and items that the window reads afresh each time it is built. Each
// item record names a property path and how it is edited; conditions
// ("Visibility", "Enabled") are data conditions over the settings tree.
// Elements the tables do not name are skipped whole, so the text may keep
// items the window does not show ("OnOffDummy").

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "settings/DataCondition.h"
#include "settings/DataStream.h"

enum class ESettingKind {
    kHPList,
    kCheck,
    kNumeric,
    kNumericInt,
    kText,
    kDropList,
    kStringDropList,
    kHeader,
    kSpace,
    kLink,
    kScript,
};

// One item of a page as the definition gives it.
class SSettingData : public IDataReaderCallback {
public:
    explicit SSettingData(ESettingKind kind) : m_kind(kind) {}
    virtual ~SSettingData() = default;
    ITagLookUpTableBase* GetTable(int) override;
    void OnElement(IDataReader& reader, int32_t tag) override;
    // The search text comes lower-cased; an empty text matches any record with text.
    virtual bool MatchesText(const std::u16string& lowered) const;
    ESettingKind Kind() const { return m_kind; }
    // False when a "Visibility" condition is present and false (an element
    // without an expression counts as false).
    bool IsVisible(ISettingsPageTransformer& page) const;
    const CDataConditionParser* Enabled() const { return m_enabled.get(); }
    CDataConditionParser* Enabled() { return m_enabled.get(); }

protected:
    // Tags 1 and 2 (the conditions); true when taken.
    bool ReadCondition(IDataReader& reader, int32_t tag);

private:
    ESettingKind m_kind;
    std::unique_ptr<CDataConditionParser> m_visibility;
    std::unique_ptr<CDataConditionParser> m_enabled;
};

class SSettingDataWithLabelAndText : public SSettingData {
public:
    using SSettingData::SSettingData;
    bool MatchesText(const std::u16string& lowered) const override;
    std::string m_label;
    std::string m_text;
};

class SCheckSettingData final : public SSettingDataWithLabelAndText {
public:
    SCheckSettingData() : SSettingDataWithLabelAndText(ESettingKind::kCheck) {}
    ITagLookUpTableBase* GetTable(int) override;
    void OnElement(IDataReader& reader, int32_t tag) override;
    std::string m_property;
};

// "Numeric" (bounds held at single precision) and "NumericInt".
class SNumericSettingData final : public SSettingDataWithLabelAndText {
public:
    explicit SNumericSettingData(bool integer)
        : SSettingDataWithLabelAndText(integer ? ESettingKind::kNumericInt : ESettingKind::kNumeric) {}
    ITagLookUpTableBase* GetTable(int) override;
    void OnElement(IDataReader& reader, int32_t tag) override;
    double m_default = 0, m_min = 0, m_max = 1;
    std::string m_disableName;
    float m_width = 4;
    std::string m_property;

private:
    double ReadBound(IDataReader& reader) const;
};

class STextSettingData final : public SSettingDataWithLabelAndText {
public:
    STextSettingData() : SSettingDataWithLabelAndText(ESettingKind::kText) {}
    ITagLookUpTableBase* GetTable(int) override;
    void OnElement(IDataReader& reader, int32_t tag) override;
    float m_width = 8;
    std::string m_property;
    bool m_password = false;
    std::string m_forbidden;
};

// One fixed entry of a drop list.
class SDropListSettingItemData final : public IDataReaderCallback {
public:
    ITagLookUpTableBase* GetTable(int) override;
    void OnElement(IDataReader& reader, int32_t tag) override;
    bool IsVisible(ISettingsPageTransformer& page) const;
    std::string m_name;
    int32_t m_id = -1;
    std::string m_define;

private:
    std::unique_ptr<CDataConditionParser> m_visibility;
};

class SDropListSettingData final : public SSettingDataWithLabelAndText {
public:
    explicit SDropListSettingData(bool byName)
        : SSettingDataWithLabelAndText(byName ? ESettingKind::kStringDropList : ESettingKind::kDropList) {}
    ITagLookUpTableBase* GetTable(int) override;
    void OnElement(IDataReader& reader, int32_t tag) override;
    std::vector<std::unique_ptr<SDropListSettingItemData>> m_entries;
    float m_width = 8;
    std::string m_property;
    std::string m_source;
    std::string m_updateScript;
    std::string m_define;
    // 1 the other items re-test their conditions after a change; 3 the page is rebuilt.
    int m_changeMode = 1;
};

class SHeaderSettingData final : public SSettingData {
public:
    SHeaderSettingData() : SSettingData(ESettingKind::kHeader) {}
    ITagLookUpTableBase* GetTable(int) override;
    void OnElement(IDataReader& reader, int32_t tag) override;
    bool MatchesText(const std::u16string& lowered) const override;
    std::string m_text;
    float m_height = 1;
};

class SSpaceSettingData final : public SSettingData {
public:
    SSpaceSettingData() : SSettingData(ESettingKind::kSpace) {}
    ITagLookUpTableBase* GetTable(int) override;
    void OnElement(IDataReader& reader, int32_t tag) override;
    float m_height = 1;
};

class SLinkSettingData final : public SSettingData {
public:
    SLinkSettingData() : SSettingData(ESettingKind::kLink) {}
    ITagLookUpTableBase* GetTable(int) override;
    void OnElement(IDataReader& reader, int32_t tag) override;
    bool MatchesText(const std::u16string& lowered) const override;
    std::string m_text;
    std::string m_path;
};

class SScriptSettingData final : public SSettingDataWithLabelAndText {
public:
    SScriptSettingData() : SSettingDataWithLabelAndText(ESettingKind::kScript) {}
    ITagLookUpTableBase* GetTable(int) override;
    void OnElement(IDataReader& reader, int32_t tag) override;
    std::string m_button;
    float m_width = 1;
    std::string m_script;
};

// A page; a folder is a page whose items are a header and a link per child.
class SSettingPage : public IDataReaderCallback {
public:
    // `actualModality`: what "Modality" "Actual" stands for at reading time.
    explicit SSettingPage(int actualModality) : m_actualModality(actualModality) {}
    virtual ~SSettingPage() = default;
    ITagLookUpTableBase* GetTable(int) override;
    void OnElement(IDataReader& reader, int32_t tag) override;
    virtual bool IsFolder() const { return false; }
    // Hides or shows the page by the lower-cased search text; answers the
    // new hidden flag. Without force a hidden page stays hidden.
    virtual bool FilterByText(const std::u16string& lowered, bool force);
    virtual void SetHidden(bool hidden) { m_hidden = hidden; }

    std::string m_name;
    std::vector<std::unique_ptr<SSettingData>> m_items;
    // -1 without a modality selector, else the modality table's index.
    int m_modality = -1;
    bool m_hidden = false;

protected:
    int m_actualModality;
};

class SSettingFolder final : public SSettingPage {
public:
    using SSettingPage::SSettingPage;
    ITagLookUpTableBase* GetTable(int) override;
    void OnElement(IDataReader& reader, int32_t tag) override;
    bool IsFolder() const override { return true; }
    bool FilterByText(const std::u16string& lowered, bool force) override;
    void SetHidden(bool hidden) override;
    // The child of exactly this name (the first of two), or null.
    SSettingPage* FindChild(std::string_view name) const;

    std::vector<std::unique_ptr<SSettingPage>> m_children;

private:
    void AddLinkToChild(const std::string& name);
};

// Reads a definition text into a root folder named "Settings". Malformed
// input gives what could be read; it never stops the window.
std::unique_ptr<SSettingFolder> ReadSettingsDefinition(std::string_view text, int actualModality);

// The modality index of a "Modality" text: "Actual" gives `actual`, a name
// of the modality table its index (case-sensitive), anything else -1.
int ModalityIndexOfText(std::string_view text, int actual);
