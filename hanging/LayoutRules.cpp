/*
 * Picks a layout for the open study by testing an ordered list of rules, each a name, a condition
 * and a layout name. Conditions draw on properties, small classes that compute a text such as the
 * modality or an image count from the rule context. Values and comparisons share one scale: 2 for
 * a value or true, 1 for no value or false, 0 for arguments or operands that do not fit.
 * FindLayout evaluates the valid rules in order and stops at the first that gives 2. The rules are
 * stored as length-prefixed fields, and text that cannot be parsed is kept and written back.
 */
#include "hanging/LayoutRules.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "dicom/DcvGroup.h"
#include "dicom/DcvImage.h"
#include "dicom/DcvStudy.h"
#include "dicom/ModalityTable.h"
#include "hanging/RuleCondition.h"
#include "settings/LogWriter.h"
#include "settings/PropertyManager.h"
#include "settings/TextCase.h"

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

bool EqualAsciiNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return LowerAscii(x) == LowerAscii(y);
           });
}

std::string Number(int64_t value) { return std::to_string(value); }

// The groups that count: not virtual (a key-image or presentation-state group has a label).
std::vector<CDcvGroup*> Counted(CDcvStudy* study) {
    // Series numbers in rule arguments index this filtered list: with groups A, a virtual one and
    // B, series 2 is B.
    std::vector<CDcvGroup*> groups;
    for (CDcvGroup* group : study->Groups())
        if (!group->IsVirtual()) groups.push_back(group);
    return groups;
}

CDcvImage* FirstImage(CDcvGroup* group) {
    const std::vector<CDcvImage*> images = group->GetImages();
    return images.empty() ? nullptr : images.front();
}

constexpr uint32_t kBodyPartExamined = 0x00180015;
constexpr uint32_t kStudyDescription = 0x00081030;
constexpr uint32_t kInstitutionName = 0x00080080;

// Base of the built-in properties. The argument count given to the constructor is an upper limit:
// GetValue returns 0 when it gets more, while fewer arguments widen the selection.
class CProperty : public CPropertyRule {
public:
    CProperty(std::string key, int arguments, const char* description)
        : CPropertyRule(std::move(key), arguments), m_description(description) {}
    void GetDescription(std::string& text, const std::vector<std::string>&) const override { text = m_description; }

protected:
    std::vector<CDcvStudy*> Studies() const { return context->GetStudies(); }
    const char* m_description;
};

class CModalityProperty final : public CProperty {
public:
    CModalityProperty() : CProperty("mod", 0, "the modality") {}
    int GetValue(std::string& value, const std::vector<int>& args) const override {
        if (!args.empty()) return 0;
        value = GetModalityName(context->GetCurrentModalityIndex());
        return 2;
    }
};

class CStudyNumberProperty final : public CProperty {
public:
    CStudyNumberProperty() : CProperty("studynumber", 0, "the number of studies") {}
    int GetValue(std::string& value, const std::vector<int>& args) const override {
        if (!args.empty()) return 0;
        value = Number(static_cast<int64_t>(Studies().size()));
        return 2;
    }
};

class CSeriesNumberProperty final : public CProperty {
public:
    CSeriesNumberProperty() : CProperty("seriesnumber", 1, "the number of series") {}
    // Without an argument the counted groups of all studies are summed; with one, only that study
    // counts, numbered from 1. Studies of 3 and 2 series give "5", argument 2 gives "2", and
    // argument 3 finds no study and returns 1. A selected study without counted groups still gives
    // "0".
    int GetValue(std::string& value, const std::vector<int>& args) const override {
        if (args.size() > 1) return 0;
        const std::vector<CDcvStudy*> studies = Studies();
        int64_t sum = 0;
        bool taken = false;
        for (size_t i = 0; i < studies.size(); ++i) {
            if (!args.empty() && static_cast<int64_t>(i) + 1 != args[0]) continue;
            taken = true;
            sum += static_cast<int64_t>(Counted(studies[i]).size());
        }
        if (!taken) return 1;
        value = Number(sum);
        return 2;
    }
    void GetDescription(std::string& text, const std::vector<std::string>& args) const override {
        text = m_description;
        if (args.size() == 1) text += " in study[" + args[0] + "]";
    }
};

class CMonitorNumberProperty final : public CProperty {
public:
    CMonitorNumberProperty() : CProperty("monitornumber", 0, "the number of monitors") {}
    int GetValue(std::string& value, const std::vector<int>& args) const override {
        if (!args.empty()) return 0;
        value = Number(context->GetMonitorCount());
        return 2;
    }
};

class CMonitorTypeProperty final : public CProperty {
public:
    CMonitorTypeProperty() : CProperty("monitortype", 0, "the type of the monitor") {}
    int GetValue(std::string& value, const std::vector<int>& args) const override {
        if (!args.empty()) return 0;
        RECT r{};
        // Only a height above the width is portrait, 1200 by 1920 for example. A square screen, or
        // a rectangle that cannot be had, reads as landscape.
        const bool portrait = context->GetFirstMonitorRect(r) && r.bottom - r.top > r.right - r.left;
        value = portrait ? "portrait" : "landscape";
        return 2;
    }
};

class CStudyTypeProperty final : public CProperty {
public:
    CStudyTypeProperty() : CProperty("studytype", 0, "the type of the study") {}
    int GetValue(std::string& value, const std::vector<int>& args) const override {
        if (!args.empty()) return 0;
        value.clear();
        for (CDcvStudy* study : Studies()) {
            // One character per counted group, 1 for a single image and 0 for any other count,
            // then an e that closes the study. A study with groups of 1 and 24 images followed by
            // one with a single image gives "10e1e". No studies give an empty text with result 2.
            for (CDcvGroup* group : Counted(study)) value += group->GetImages().size() == 1 ? '1' : '0';
            value += 'e';
        }
        return 2;
    }
};

class CBodyPartProperty final : public CProperty {
public:
    CBodyPartProperty() : CProperty("bodypart", 0, "the bodypart") {}
    int GetValue(std::string& value, const std::vector<int>& args) const override {
        if (!args.empty()) return 0;
        const std::vector<CDcvStudy*> studies = Studies();
        if (studies.empty()) return 1;
        // This takes the unfiltered groups and looks at the very first one: when that is virtual
        // there is no value, even if a later group holds images. The study description, by
        // contrast, passes over virtual groups.
        const std::vector<CDcvGroup*> groups = studies.front()->Groups();
        if (groups.empty() || groups.front()->IsVirtual()) return 1;
        CDcvImage* image = FirstImage(groups.front());
        return image && image->GetTagString(kBodyPartExamined, value) ? 2 : 1;
    }
};

class CStudyDescriptionProperty final : public CProperty {
public:
    CStudyDescriptionProperty() : CProperty("studydescription", 0, "the study description") {}
    int GetValue(std::string& value, const std::vector<int>& args) const override {
        if (!args.empty()) return 0;
        const std::vector<CDcvStudy*> studies = Studies();
        if (studies.empty()) return 1;
        value.clear();
        // The first counted group that has an image settles it: when that image yields no
        // description, the result is 1 and no later group is asked.
        for (CDcvGroup* group : Counted(studies.front()))
            if (CDcvImage* image = FirstImage(group)) return image->GetTagString(kStudyDescription, value) ? 2 : 1;
        return 1;
    }
};

class CImageNumberProperty final : public CProperty {
public:
    CImageNumberProperty() : CProperty("imagenumber", 2, "the number of images") {}
    // The arguments are study and then series, both from 1. With series of 10 and 20 images in
    // study 1 and one of 5 in study 2, no argument gives "35", (1) gives "30", (1,2) gives "20"
    // and (2,2) returns 1. Unlike the series count, a study without counted groups gives no value
    // rather than "0".
    int GetValue(std::string& value, const std::vector<int>& args) const override {
        if (args.size() > 2) return 0;
        const std::vector<CDcvStudy*> studies = Studies();
        int64_t total = 0;
        bool selected = false;
        for (size_t s = 0; s < studies.size(); ++s) {
            if (!args.empty() && static_cast<int64_t>(s) + 1 != args[0]) continue;
            const std::vector<CDcvGroup*> groups = Counted(studies[s]);
            for (size_t g = 0; g < groups.size(); ++g) {
                if (args.size() > 1 && static_cast<int64_t>(g) + 1 != args[1]) continue;
                selected = true;
                total += static_cast<int64_t>(groups[g]->GetImages().size());
            }
        }
        if (!selected) return 1;
        value = Number(total);
        return 2;
    }
    void GetDescription(std::string& text, const std::vector<std::string>& args) const override {
        text = m_description;
        if (args.size() == 1) text += " in study[" + args[0] + "]";
        if (args.size() == 2) text += " in series[" + args[1] + "] of study[" + args[0] + "]";
    }
};

class CPresIntTypeProperty final : public CProperty {
public:
    CPresIntTypeProperty() : CProperty("presinttype", 0, "the presentation intent type") {}
    int GetValue(std::string& value, const std::vector<int>& args) const override {
        if (!args.empty()) return 0;
        value.clear();
        bool any = false;
        for (CDcvStudy* study : Studies()) {
            for (CDcvGroup* group : Counted(study)) {
                // The clamp keeps each group to one digit, so that a position in the text stays
                // tied to its group; a two-digit value would read as two groups.
                const int32_t intent = std::clamp(group->GetCombinedIntent(), 0, 3);
                any = any || intent != 0;
                value += Number(intent);
            }
            value += 'e';
        }
        // When every intent is 0 the text is filled, "00e" for two groups, yet the result is 1, no
        // value.
        return any ? 2 : 1;
    }
};

class CInstitutionNameProperty final : public CProperty {
public:
    CInstitutionNameProperty() : CProperty("institutionname", 0, "the institution name") {}
    int GetValue(std::string& value, const std::vector<int>& args) const override {
        if (!args.empty()) return 0;
        const std::vector<CDcvStudy*> studies = Studies();
        if (studies.empty()) return 1;
        value.clear();
        for (CDcvGroup* group : Counted(studies.front()))
            if (CDcvImage* image = FirstImage(group)) {
                image->GetTagString(kInstitutionName, value);
                break;
            }
        return value.empty() ? 1 : 2;
    }
};

// The counted field: digits, one blank, that many bytes.
bool ReadCountedString(std::string_view text, size_t& cursor, std::string& out) {
    // Working on a copy, the caller's cursor and out change only on success. In "5 hello" the
    // length ends at the blank and the cursor moves from 0 to 7; "0 " is a valid empty field. The
    // length counts bytes, so a field may itself hold digits, blanks or quotes.
    size_t i = cursor;
    if (i >= text.size() || !IsDigit(text[i])) return false;
    // The writer never puts a zero before a length: such a record is not one
    // of ours and stays unread (kept as it is), so a save gives back every byte.
    if (text[i] == '0' && i + 1 < text.size() && IsDigit(text[i + 1])) return false;
    uint64_t n = 0;
    while (i < text.size() && IsDigit(text[i])) {
        n = n * 10 + static_cast<uint64_t>(text[i++] - '0');
        // Tested after every digit, so n stays near the text size and a long run of digits cannot
        // overflow it.
        if (n > text.size()) return false;  // longer than the whole text: cannot be there
    }
    if (i >= text.size() || text[i] != ' ') return false;
    ++i;
    if (n > text.size() - i) return false;
    out.assign(text.substr(i, static_cast<size_t>(n)));
    cursor = i + static_cast<size_t>(n);
    return true;
}

void AppendCounted(std::string& out, const std::string& field) {
    out += std::to_string(field.size());
    out += ' ';
    out += field;
}

}  // namespace

// ---- comparisons

int CSimpleRule::Equal(std::string_view a, std::string_view b) const { return EqualAsciiNoCase(a, b) ? 2 : 1; }

// An empty b is found at the start of any text and gives 2. Both sides are lowered by the UTF-8
// helper, while Equal folds only A to Z.
int CSimpleRule::Contains(std::string_view a, std::string_view b) const {
    return LowerCaseUtf8(a).find(LowerCaseUtf8(b)) != std::string::npos ? 2 : 1;
}

// Compares the digits each text starts with and ignores the rest: "9 mm" against "12" is 9 < 12
// and gives 2, though as text it would sort after. A side that is empty or starts with anything
// but a digit, a minus or blank included, gives 0.
int CSimpleRule::Less(std::string_view a, std::string_view b) const {
    if (a.empty() || b.empty() || !IsDigit(a.front()) || !IsDigit(b.front())) return 0;
    auto leading = [](std::string_view t) {
        uint32_t v = 0;
        for (char c : t) {
            if (!IsDigit(c)) break;
            v = v * 10u + static_cast<uint32_t>(c - '0');
        }
        return v;
    };
    return leading(a) < leading(b) ? 2 : 1;
}

// ---- properties

CPropertyRuleCollection::CPropertyRuleCollection(const IRuleContext& context) {
    m_properties.push_back(std::make_unique<CModalityProperty>());
    m_properties.push_back(std::make_unique<CStudyNumberProperty>());
    m_properties.push_back(std::make_unique<CSeriesNumberProperty>());
    m_properties.push_back(std::make_unique<CMonitorNumberProperty>());
    m_properties.push_back(std::make_unique<CMonitorTypeProperty>());
    m_properties.push_back(std::make_unique<CStudyTypeProperty>());
    m_properties.push_back(std::make_unique<CBodyPartProperty>());
    m_properties.push_back(std::make_unique<CStudyDescriptionProperty>());
    m_properties.push_back(std::make_unique<CImageNumberProperty>());
    m_properties.push_back(std::make_unique<CPresIntTypeProperty>());
    m_properties.push_back(std::make_unique<CInstitutionNameProperty>());
    // The address is kept, not a copy, so the context must outlive this collection.
    // CHangingProtocols meets this by declaring m_context before m_properties.
    for (auto& property : m_properties) property->context = &context;
}

const CPropertyRule* CPropertyRuleCollection::FindProperty(std::string_view name) const {
    for (const auto& property : m_properties)
        if (EqualAsciiNoCase(property->keyword, name)) return property.get();
    return nullptr;
}

int CPropertyRuleCollection::ValueOf(const CPropertyRule& property, std::string& value,
                                     const std::vector<int>& arguments) const {
    // Without a scope every call computes afresh. Inside one, the text and result code are kept
    // per property and argument list, results 0 and 1 included, so imagenumber with (1) and with
    // (1,2) are two entries.
    if (!m_scope) return property.GetValue(value, arguments);
    auto key = std::make_pair(&property, arguments);
    if (auto kept = m_scope->m_values.find(key); kept != m_scope->m_values.end()) {
        value = kept->second.second;
        return kept->second.first;
    }
    const int result = property.GetValue(value, arguments);
    m_scope->m_values.emplace(std::move(key), std::make_pair(result, value));
    return result;
}

CPropertyRuleCollection::CValueScope::CValueScope(const CPropertyRuleCollection& properties)
    : m_properties(properties) {
    // Only the outermost scope installs itself. An inner one leaves it in place, and the
    // comparison in the destructor keeps the inner one from ending it early. Values would go stale
    // if the studies changed while a scope lives.
    if (!m_properties.m_scope) m_properties.m_scope = this;
}

CPropertyRuleCollection::CValueScope::~CValueScope() {
    if (m_properties.m_scope == this) m_properties.m_scope = nullptr;
}

// ---- rules

bool CComposedRule::IsValid() const {
    if (condition.empty() || !owner) return false;
    // The verdict is kept with the condition text and owner it was made for, so repeated calls
    // skip the check. Editing the condition or giving the rule another owner makes a comparison
    // fail, and the check runs again.
    if (m_checkedOwner != owner || m_checkedCondition != condition) {
        m_checkedValid = CheckCondition(owner->Properties(), condition, ERuleKind::Condition);
        m_checkedCondition = condition;
        m_checkedOwner = owner;
    }
    return m_checkedValid;
}

// Name "CT", condition '$mod="ct"' and layout "A" give '2 CT9 $mod="ct"1 A'. Nothing separates the
// fields but their lengths, and their order has to match the reads in ParseRules.
std::string CComposedRule::FormatRecord() const {
    std::string out;
    AppendCounted(out, name);
    AppendCounted(out, condition);
    AppendCounted(out, layout);
    return out;
}

bool CComposedRule::Describe(std::string& text) const {
    std::string description;
    if (condition.empty() || !owner || !DescribeCondition(owner->Properties(), condition, description)) return false;
    text = "If\r\n" + description + "then apply layout " + layout;
    return true;
}

// ---- the collection

bool CComposedRule::SetFromEditor(const std::string& newName, const std::string& newCondition,
                                  const std::string& newLayout, int& message) {
    auto trim = [](std::string text) {
        const size_t first = text.find_first_not_of(" \t\r\n");
        if (first == std::string::npos) return std::string();
        const size_t last = text.find_last_not_of(" \t\r\n");
        return text.substr(first, last - first + 1);
    };
    const std::string trimmedLayout = trim(newLayout), trimmedName = trim(newName);
    // All three fields are tested before any is stored, so a refused edit leaves the rule as it
    // was. Each failure overwrites message, hence the last one wins: with layout and name both
    // blank it ends as kNoNameText. The condition is stored untrimmed.
    bool ok = true;
    if (trimmedLayout.empty()) {
        message = kNoLayoutText;
        ok = false;
    }
    const bool conditionOk = !newCondition.empty() && owner &&
                             CheckCondition(owner->Properties(), newCondition, ERuleKind::Condition);
    if (!conditionOk) {
        message = kBadConditionText;
        ok = false;
    }
    if (trimmedName.empty()) {
        message = kNoNameText;
        ok = false;
    }
    if (!ok) return false;
    name = trimmedName;
    condition = newCondition;
    layout = trimmedLayout;
    return true;
}

CComposedRule& CCompRuleCollection::InsertFirst(std::unique_ptr<CComposedRule> rule) {
    // IsValid fails for a rule without an owner, so it is set on entry. The front has the highest
    // priority, since FindLayout stops at the first true rule. The returned reference holds until
    // the rule is removed, because the list moves only pointers.
    rule->owner = this;
    m_rules.insert(m_rules.begin(), std::move(rule));
    return *m_rules.front();
}

CComposedRule& CCompRuleCollection::Append(std::unique_ptr<CComposedRule> rule) {
    rule->owner = this;
    m_rules.push_back(std::move(rule));
    return *m_rules.back();
}

bool CCompRuleCollection::RemoveAt(size_t row) {
    if (row >= m_rules.size()) return false;
    m_rules.erase(m_rules.begin() + static_cast<std::ptrdiff_t>(row));
    return true;
}

bool CCompRuleCollection::MoveRule(size_t row, int direction) {
    if (row >= m_rules.size() || (direction < 0 && row == 0) || (direction > 0 && row + 1 >= m_rules.size()) ||
        direction == 0)
        return false;
    // Only the sign of direction counts: -3 moves the rule up one row. The swap also changes which
    // rule is tried first.
    std::swap(m_rules[row], m_rules[direction < 0 ? row - 1 : row + 1]);
    return true;
}

size_t CCompRuleCollection::RemoveModalityRules(std::string_view modality) {
    const size_t before = m_rules.size();
    // An empty code removes every rule but leaves the unread text, which RemoveAllRules drops as
    // well.
    if (modality.empty()) {
        m_rules.clear();
        return before;
    }
    // Learned rules name the modality as '$mod="ct"'; the caller passes the
    // code in that case. Only that exact comparison goes: a condition that
    // names the modality otherwise ('$mod="CT"', '$mod = "ct"', '$mod!="ct"')
    // or mentions the code elsewhere was written by hand and stays.
    const std::string search = "$mod=\"" + std::string(modality) + "\"";
    std::erase_if(m_rules, [&](const std::unique_ptr<CComposedRule>& rule) {
        return rule->condition.find(search) != std::string::npos;
    });
    return before - m_rules.size();
}

void CCompRuleCollection::RemoveAllRules() {
    m_rules.clear();
    m_unread.clear();
}

bool CCompRuleCollection::ParseRules(std::string_view text) {
    RemoveAllRules();
    size_t cursor = 0;
    size_t invalid = 0;
    while (cursor < text.size()) {
        auto rule = std::make_unique<CComposedRule>(this);
        // The reads advance a copy, so a record that breaks off in its second or third field is
        // kept from its first byte. In '1 A05 x' the name "A" is read, the length 05 is refused,
        // and all of '1 A05 x' goes to the unread text.
        size_t at = cursor;
        if (!ReadCountedString(text, at, rule->name) || !ReadCountedString(text, at, rule->condition) ||
            !ReadCountedString(text, at, rule->layout)) {
            // What cannot be read stays as it is and is written back after
            // the rules, so that no later rule is lost at the next save.
            m_unread.assign(text.substr(cursor));
            LogPerfEvent(("Layout rules: unreadable rest kept, " + std::to_string(m_unread.size()) + " bytes").c_str());
            break;
        }
        cursor = at;
        // A rule whose condition fails the check stays listed and saved but is never true.
        if (!rule->IsValid()) ++invalid;
        m_rules.push_back(std::move(rule));
    }
    if (invalid > 0) LogPerfEvent(("Layout rules: conditions that fail the check: " + std::to_string(invalid)).c_str());
    return m_unread.empty();
}

std::string CCompRuleCollection::FormatRules() const {
    std::string out;
    for (const auto& rule : m_rules) out += rule->FormatRecord();
    // The unread text has to come last: parsing stops where it begins, so a rule written behind it
    // would become part of the unread rest at the next load.
    return out + m_unread;
}

void CCompRuleCollection::Load(IPropertyManager& settings) {
    std::string text;
    // A setting that cannot be read parses as empty text, which clears the rules of the profile
    // loaded before.
    if (!settings.GetString(kRulesSetting, text, false)) text.clear();
    ParseRules(text);
}

void CCompRuleCollection::Save(IPropertyManager& settings) const { settings.SetString(kRulesSetting, FormatRules(), false); }

bool CCompRuleCollection::FindLayout(std::string& layout) const {
    // The document stands still while the rules are read: each value once.
    const CPropertyRuleCollection::CValueScope values(m_properties);
    for (const auto& rule : m_rules) {
        if (!rule->IsValid()) continue;
        // Only 2 counts; a 0 is passed over like a false condition. Whether the layout exists is
        // left to the caller, whose text stays unchanged when no rule is true.
        if (EvaluateRuleCondition(*rule, m_properties, rule->condition) == 2) {
            layout = rule->layout;
            return true;
        }
    }
    return false;
}
