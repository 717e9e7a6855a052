#include "settingsui/SettingsDefinition.h"

#include <cstdlib>

#include "settings/ModalityTable.h"
#include "settings/TagLookUpTable.h"
#include "settings/TextCase.h"
#include "settings/XMLDataReader.h"

namespace {

// Tag ids of the folder and page tables.
enum : int32_t { kFolderSettings = 1, kFolderName = 2, kFolderFolder = 3, kFolderPage = 4 };
enum : int32_t {
    kPageName = 1,
    kPageModality = 2,
    kPageOnOff = 3,
    kPageNumeric = 4,
    kPageNumericInt = 5,
    kPageTextInput = 6,
    kPageDropList = 7,
    kPageStringDropList = 8,
    kPageHeader = 9,
    kPageSpace = 10,
    kPageLink = 11,
    kPageHPList = 12,
    kPageScript = 13,
};
constexpr int32_t kVisibility = 1, kEnabled = 2;

bool Contains(const std::string& text, const std::u16string& lowered) {
    return FoldCase(text).find(lowered) != std::u16string::npos;
}

float ReadFloat(IDataReader& reader) { return static_cast<float>(reader.ReadDouble()); }

// A condition element's expression; an element without one evaluates false.
std::unique_ptr<CDataConditionParser> ReadConditionElement(IDataReader& reader) {
    auto parser = std::make_unique<CDataConditionParser>();
    if (!reader.AtEnd()) parser->Parse(reader);
    return parser;
}

}  // namespace

// --- items -------------------------------------------------------------------------

ITagLookUpTableBase* SSettingData::GetTable(int) {
    // The "HPList" record reads no children.
    static SStringTagLookUpTable table;
    return &table;
}

void SSettingData::OnElement(IDataReader& reader, int32_t tag) { ReadCondition(reader, tag); }

bool SSettingData::ReadCondition(IDataReader& reader, int32_t tag) {
    if (tag == kVisibility) m_visibility = ReadConditionElement(reader);
    else if (tag == kEnabled) m_enabled = ReadConditionElement(reader);
    else return false;
    return true;
}

bool SSettingData::MatchesText(const std::u16string&) const { return false; }

bool SSettingData::IsVisible(ISettingsPageTransformer& page) const {
    return !m_visibility || m_visibility->IsTrue(page);
}

bool SSettingDataWithLabelAndText::MatchesText(const std::u16string& lowered) const {
    return Contains(m_label, lowered) || Contains(m_text, lowered);
}

ITagLookUpTableBase* SCheckSettingData::GetTable(int) {
    static SStringTagLookUpTable table{{1, "Visibility"}, {2, "Enabled"}, {3, "Label"}, {4, "Text"}, {5, "Property"}};
    return &table;
}

void SCheckSettingData::OnElement(IDataReader& reader, int32_t tag) {
    if (ReadCondition(reader, tag)) return;
    switch (tag) {
        case 3: m_label = reader.ReadTextToken(); break;
        case 4: m_text = reader.ReadTextToken(); break;
        case 5: m_property = reader.ReadTextToken(); break;
        default: break;
    }
}

ITagLookUpTableBase* SNumericSettingData::GetTable(int) {
    static SStringTagLookUpTable table{{1, "Visibility"}, {2, "Enabled"}, {3, "Label"},        {4, "Text"},
                                       {5, "Default"},    {6, "Min"},     {7, "Max"},          {8, "DisableName"},
                                       {9, "Width"},      {10, "Property"}};
    return &table;
}

double SNumericSettingData::ReadBound(IDataReader& reader) const {
    const std::string& text = reader.ReadTextToken();
    if (Kind() == ESettingKind::kNumericInt) return static_cast<double>(static_cast<int32_t>(std::strtol(text.c_str(), nullptr, 10)));
    // The bounds are held at single precision: a Min of 0.01 is 0.0099999998.
    return static_cast<double>(std::strtof(text.c_str(), nullptr));
}

void SNumericSettingData::OnElement(IDataReader& reader, int32_t tag) {
    if (ReadCondition(reader, tag)) return;
    switch (tag) {
        case 3: m_label = reader.ReadTextToken(); break;
        case 4: m_text = reader.ReadTextToken(); break;
        case 5: m_default = ReadBound(reader); break;
        case 6: m_min = ReadBound(reader); break;
        case 7: m_max = ReadBound(reader); break;
        case 8: m_disableName = reader.ReadTextToken(); break;
        case 9: m_width = ReadFloat(reader); break;
        case 10: m_property = reader.ReadTextToken(); break;
        default: break;
    }
}

ITagLookUpTableBase* STextSettingData::GetTable(int) {
    static SStringTagLookUpTable table{{1, "Visibility"}, {2, "Enabled"},  {3, "Label"},    {4, "Text"},
                                       {5, "Width"},      {6, "Property"}, {7, "Password"}, {8, "ForbiddenCharacters"}};
    return &table;
}

void STextSettingData::OnElement(IDataReader& reader, int32_t tag) {
    if (ReadCondition(reader, tag)) return;
    switch (tag) {
        case 3: m_label = reader.ReadTextToken(); break;
        case 4: m_text = reader.ReadTextToken(); break;
        case 5: m_width = ReadFloat(reader); break;
        case 6: m_property = reader.ReadTextToken(); break;
        case 7: m_password = true; break;
        case 8: m_forbidden = reader.ReadTextToken(); break;
        default: break;
    }
}

ITagLookUpTableBase* SDropListSettingItemData::GetTable(int) {
    static SStringTagLookUpTable table{{1, "Name"}, {2, "Id"}, {3, "Visibility"}, {4, "Define"}};
    return &table;
}

void SDropListSettingItemData::OnElement(IDataReader& reader, int32_t tag) {
    switch (tag) {
        case 1: m_name = reader.ReadTextToken(); break;
        case 2: m_id = std::atoi(reader.ReadTextToken().c_str()); break;
        case 3: m_visibility = ReadConditionElement(reader); break;
        case 4: m_define = reader.ReadTextToken(); break;
        default: break;
    }
}

bool SDropListSettingItemData::IsVisible(ISettingsPageTransformer& page) const {
    return !m_visibility || m_visibility->IsTrue(page);
}

ITagLookUpTableBase* SDropListSettingData::GetTable(int) {
    static SStringTagLookUpTable table{{1, "Visibility"}, {2, "Enabled"},       {3, "Label"},  {4, "Text"},
                                       {5, "Width"},      {6, "Item"},          {7, "Property"}, {8, "Source"},
                                       {9, "UpdateScript"}, {10, "Define"},     {11, "ReloadPageAtChanging"}};
    return &table;
}

void SDropListSettingData::OnElement(IDataReader& reader, int32_t tag) {
    if (ReadCondition(reader, tag)) return;
    switch (tag) {
        case 3: m_label = reader.ReadTextToken(); break;
        case 4: m_text = reader.ReadTextToken(); break;
        case 5: m_width = ReadFloat(reader); break;
        case 6: {
            auto entry = std::make_unique<SDropListSettingItemData>();
            reader.ReadChildren(entry.get());
            m_entries.push_back(std::move(entry));
            break;
        }
        case 7: m_property = reader.ReadTextToken(); break;
        case 8: m_source = reader.ReadTextToken(); break;
        case 9: m_updateScript = reader.ReadTextToken(); break;
        case 10: m_define = reader.ReadTextToken(); break;
        case 11: m_changeMode = 3; break;
        default: break;
    }
}

ITagLookUpTableBase* SHeaderSettingData::GetTable(int) {
    static SStringTagLookUpTable table{{1, "Visibility"}, {2, "Enabled"}, {3, "Height"}, {4, "Text"}};
    return &table;
}

void SHeaderSettingData::OnElement(IDataReader& reader, int32_t tag) {
    if (ReadCondition(reader, tag)) return;
    if (tag == 3) m_height = ReadFloat(reader);
    else if (tag == 4) m_text = reader.ReadTextToken();
}

bool SHeaderSettingData::MatchesText(const std::u16string& lowered) const { return Contains(m_text, lowered); }

ITagLookUpTableBase* SSpaceSettingData::GetTable(int) {
    static SStringTagLookUpTable table{{1, "Visibility"}, {2, "Enabled"}, {3, "Height"}};
    return &table;
}

void SSpaceSettingData::OnElement(IDataReader& reader, int32_t tag) {
    if (ReadCondition(reader, tag)) return;
    if (tag == 3) m_height = ReadFloat(reader);
}

ITagLookUpTableBase* SLinkSettingData::GetTable(int) {
    static SStringTagLookUpTable table{{1, "Visibility"}, {2, "Enabled"}, {3, "Text"}, {4, "Path"}};
    return &table;
}

void SLinkSettingData::OnElement(IDataReader& reader, int32_t tag) {
    if (ReadCondition(reader, tag)) return;
    if (tag == 3) m_text = reader.ReadTextToken();
    else if (tag == 4) m_path = reader.ReadTextToken();
}

bool SLinkSettingData::MatchesText(const std::u16string& lowered) const { return Contains(m_text, lowered); }

ITagLookUpTableBase* SScriptSettingData::GetTable(int) {
    static SStringTagLookUpTable table{{1, "Visibility"}, {2, "Enabled"}, {3, "Label"}, {4, "Text"},
                                       {5, "Button"},     {6, "Width"},   {7, "Script"}};
    return &table;
}

void SScriptSettingData::OnElement(IDataReader& reader, int32_t tag) {
    if (ReadCondition(reader, tag)) return;
    switch (tag) {
        case 3: m_label = reader.ReadTextToken(); break;
        case 4: m_text = reader.ReadTextToken(); break;
        case 5: m_button = reader.ReadTextToken(); break;
        case 6: m_width = ReadFloat(reader); break;
        case 7: m_script = reader.ReadTextToken(); break;
        default: break;
    }
}

// --- pages and folders ---------------------------------------------------------------

int ModalityIndexOfText(std::string_view text, int actual) {
    if (text == "Actual") return actual;
    for (int i = 0; i < kModalityCount; ++i)
        if (text == ModalityName(i)) return i;
    return -1;
}

ITagLookUpTableBase* SSettingPage::GetTable(int) {
    static SStringTagLookUpTable table{{kPageName, "Name"},         {kPageModality, "Modality"},
                                       {kPageOnOff, "OnOff"},       {kPageNumeric, "Numeric"},
                                       {kPageNumericInt, "NumericInt"}, {kPageTextInput, "TextInput"},
                                       {kPageDropList, "DropList"}, {kPageStringDropList, "StringDropList"},
                                       {kPageHeader, "Header"},     {kPageSpace, "Space"},
                                       {kPageLink, "Link"},         {kPageHPList, "HPList"},
                                       {kPageScript, "Script"}};
    return &table;
}

void SSettingPage::OnElement(IDataReader& reader, int32_t tag) {
    std::unique_ptr<SSettingData> item;
    switch (tag) {
        case kPageName: m_name = reader.ReadTextToken(); return;
        case kPageModality: m_modality = ModalityIndexOfText(reader.ReadTextToken(), m_actualModality); return;
        case kPageOnOff: item = std::make_unique<SCheckSettingData>(); break;
        case kPageNumeric: item = std::make_unique<SNumericSettingData>(false); break;
        case kPageNumericInt: item = std::make_unique<SNumericSettingData>(true); break;
        case kPageTextInput: item = std::make_unique<STextSettingData>(); break;
        case kPageDropList: item = std::make_unique<SDropListSettingData>(false); break;
        case kPageStringDropList: item = std::make_unique<SDropListSettingData>(true); break;
        case kPageHeader: item = std::make_unique<SHeaderSettingData>(); break;
        case kPageSpace: item = std::make_unique<SSpaceSettingData>(); break;
        case kPageLink: item = std::make_unique<SLinkSettingData>(); break;
        case kPageHPList: item = std::make_unique<SSettingData>(ESettingKind::kHPList); break;
        case kPageScript: item = std::make_unique<SScriptSettingData>(); break;
        default: return;
    }
    // The bare "HPList" record reads nothing: its children are skipped.
    if (item->Kind() != ESettingKind::kHPList) reader.ReadChildren(item.get());
    m_items.push_back(std::move(item));
}

bool SSettingPage::FilterByText(const std::u16string& lowered, bool force) {
    if (!force && m_hidden) return true;
    bool visible = Contains(m_name, lowered);
    for (size_t i = 0; !visible && i < m_items.size(); ++i) visible = m_items[i]->MatchesText(lowered);
    m_hidden = !visible;
    return m_hidden;
}

ITagLookUpTableBase* SSettingFolder::GetTable(int) {
    static SStringTagLookUpTable table{
        {kFolderSettings, "Settings"}, {kFolderName, "Name"}, {kFolderFolder, "Folder"}, {kFolderPage, "Page"}};
    return &table;
}

void SSettingFolder::OnElement(IDataReader& reader, int32_t tag) {
    switch (tag) {
        case kFolderSettings: reader.ReadChildren(this); break;
        case kFolderName: m_name = reader.ReadTextToken(); break;
        case kFolderFolder:
        case kFolderPage: {
            std::unique_ptr<SSettingPage> child;
            if (tag == kFolderFolder) child = std::make_unique<SSettingFolder>(m_actualModality);
            else child = std::make_unique<SSettingPage>(m_actualModality);
            reader.ReadChildren(child.get());
            AddLinkToChild(child->m_name);
            m_children.push_back(std::move(child));
            break;
        }
        default: break;
    }
}

void SSettingFolder::AddLinkToChild(const std::string& name) {
    // A folder shown as a page lists its children under its own name.
    if (m_items.empty()) {
        auto header = std::make_unique<SHeaderSettingData>();
        header->m_text = m_name;
        header->m_height = 1.5f;
        m_items.push_back(std::move(header));
    }
    auto link = std::make_unique<SLinkSettingData>();
    link->m_text = name;
    link->m_path = "./" + name;
    m_items.push_back(std::move(link));
}

SSettingPage* SSettingFolder::FindChild(std::string_view name) const {
    for (const auto& child : m_children)
        if (child->m_name == name) return child.get();
    return nullptr;
}

void SSettingFolder::SetHidden(bool hidden) {
    m_hidden = hidden;
    for (const auto& child : m_children) child->SetHidden(hidden);
}

bool SSettingFolder::FilterByText(const std::u16string& lowered, bool force) {
    if (!force && m_hidden) return true;
    if (Contains(m_name, lowered)) {
        SetHidden(false);
        return false;
    }
    m_hidden = true;
    for (const auto& child : m_children)
        if (!child->FilterByText(lowered, force)) m_hidden = false;
    return m_hidden;
}

std::unique_ptr<SSettingFolder> ReadSettingsDefinition(std::string_view text, int actualModality) {
    auto root = std::make_unique<SSettingFolder>(actualModality);
    root->m_name = "Settings";
    CXMLDataReader reader(text);
    reader.ReadElement(root.get());
    // The root keeps its own name whatever the text's "Name" says.
    root->m_name = "Settings";
    return root;
}
