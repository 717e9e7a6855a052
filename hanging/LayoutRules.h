#pragma once
// Layout rules: when a study opens, the first rule whose condition holds
// names the layout to apply. A rule is a name, a condition in the rule
// condition language (RuleCondition.h) and a layout name; conditions speak
// of eleven properties of the opened document and of the workstation.
//
// Result codes of every rule operation: 2 true (or a value produced),
// 1 false (no value), 0 error.
//
// Stored form ("HangingProtocol/Rules"): per rule "%d %s%d %s%d %s" (name,
// condition, layout, each its byte length, a blank and the bytes), nothing
// between records. A record whose condition fails the syntax check is kept
// (listed and saved, never true); text that cannot be read as records is
// kept verbatim and written back after the rules.
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/Types.h"

class CDcvStudy;
class IPropertyManager;

// What the properties read of the viewer: the document being opened, the
// current per-modality settings index and the monitors.
class IRuleContext {
public:
    // The studies of the current document in study-list order (none: no document).
    virtual std::vector<CDcvStudy*> GetStudies() const = 0;
    virtual int GetCurrentModalityIndex() const = 0;
    // The number of main frames the viewer made (one per used monitor).
    virtual int GetMonitorCount() const = 0;
    // The screen rectangle of the first monitor; false when there is none.
    virtual bool GetFirstMonitorRect(RECT& rect) const = 0;

protected:
    ~IRuleContext() = default;
};

class CSimpleRule {
public:
    virtual ~CSimpleRule() = default;
    virtual int Equal(std::string_view a, std::string_view b) const;
    virtual int Contains(std::string_view a, std::string_view b) const;
    virtual int Less(std::string_view a, std::string_view b) const;
    virtual int Greater(std::string_view a, std::string_view b) const { return Less(b, a); }
};

class CPropertyRule : public CSimpleRule {
public:
    CPropertyRule(std::string keyword, int maxArguments) : keyword(std::move(keyword)), maxArguments(maxArguments) {}
    virtual int GetValue(std::string& value, const std::vector<int>& arguments) const = 0;
    virtual void GetDescription(std::string& text, const std::vector<std::string>& arguments) const = 0;

    const std::string keyword;
    const int maxArguments;
    const IRuleContext* context = nullptr;
};

class CPropertyRuleCollection {
public:
    // The eleven properties in their fixed order, reading through the context.
    explicit CPropertyRuleCollection(const IRuleContext& context);
    // The property whose key word is the whole name, ignoring case.
    const CPropertyRule* FindProperty(std::string_view name) const;
    const std::vector<std::unique_ptr<CPropertyRule>>& Properties() const { return m_properties; }

    // The property's value for the arguments (its GetValue); while a
    // CValueScope stands, each property and arguments are read once.
    int ValueOf(const CPropertyRule& property, std::string& value, const std::vector<int>& arguments) const;

    // One pass over the rules, in which the document does not change: the
    // values read are kept until the scope ends. One scope at a time, on the
    // thread that evaluates.
    class CValueScope {
    public:
        explicit CValueScope(const CPropertyRuleCollection& properties);
        ~CValueScope();
        CValueScope(const CValueScope&) = delete;
        CValueScope& operator=(const CValueScope&) = delete;

    private:
        const CPropertyRuleCollection& m_properties;
        std::map<std::pair<const CPropertyRule*, std::vector<int>>, std::pair<int, std::string>> m_values;
        friend class CPropertyRuleCollection;
    };

private:
    std::vector<std::unique_ptr<CPropertyRule>> m_properties;
    mutable CValueScope* m_scope = nullptr;
};

class CCompRuleCollection;

class CComposedRule : public CSimpleRule {
public:
    explicit CComposedRule(CCompRuleCollection* owner) : owner(owner) {}
    CComposedRule(CCompRuleCollection* owner, std::string name, std::string condition, std::string layout)
        : owner(owner), name(std::move(name)), condition(std::move(condition)), layout(std::move(layout)) {}
    // The condition is not empty and passes the syntax check (checked again
    // only when the condition changed).
    bool IsValid() const;
    std::string FormatRecord() const;
    // "If\r\n", the indented condition, "then apply layout " and the layout.
    bool Describe(std::string& text) const;
    // What the rule editor's OK stores: the layout and the name trimmed,
    // the condition as typed. False with the string-table id of the last
    // failing check (layout, condition, name in that order) when the edit
    // is refused; the rule is then left as it was.
    bool SetFromEditor(const std::string& newName, const std::string& newCondition, const std::string& newLayout,
                       int& message);
    static constexpr int kNoLayoutText = 41689, kBadConditionText = 41690, kNoNameText = 41691;

    CCompRuleCollection* owner;
    std::string name;
    std::string condition;
    std::string layout;

private:
    mutable std::string m_checkedCondition;
    mutable const CCompRuleCollection* m_checkedOwner = nullptr;
    mutable bool m_checkedValid = false;
};

class CCompRuleCollection {
public:
    explicit CCompRuleCollection(const CPropertyRuleCollection& properties) : m_properties(properties) {}

    void Load(IPropertyManager& settings);
    void Save(IPropertyManager& settings) const;
    // True when the text read as records to its end.
    bool ParseRules(std::string_view text);
    std::string FormatRules() const;
    void RemoveAllRules();
    // The rule list's edits, by row: the dialogs act on the row the user
    // chose, so two rules of one name are never confused.
    CComposedRule& InsertFirst(std::unique_ptr<CComposedRule> rule);
    CComposedRule& Append(std::unique_ptr<CComposedRule> rule);
    bool RemoveAt(size_t row);
    // Swaps the row with the one before (-1) or after (+1); false at an end.
    bool MoveRule(size_t row, int direction);
    CComposedRule* RuleAt(size_t row) const { return row < m_rules.size() ? m_rules[row].get() : nullptr; }
    // Drops the rules whose condition holds '$mod="<modality>"' exactly, as
    // learning writes it (the caller passes the lower-cased code); all rules
    // for an empty code. Returns how many went.
    size_t RemoveModalityRules(std::string_view modality);
    // The layout of the first rule whose condition is true.
    bool FindLayout(std::string& layout) const;
    const std::vector<std::unique_ptr<CComposedRule>>& Rules() const { return m_rules; }
    // What could not be read as records, kept to be written back.
    const std::string& UnreadRest() const { return m_unread; }
    const CPropertyRuleCollection& Properties() const { return m_properties; }

private:
    const CPropertyRuleCollection& m_properties;
    std::vector<std::unique_ptr<CComposedRule>> m_rules;
    std::string m_unread;
};

// The setting that holds the rules.
inline constexpr const char* kRulesSetting = "HangingProtocol/Rules";
