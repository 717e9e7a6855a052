#pragma once
// Running coercion rules against one DICOM dataset: each rule's expression is
// evaluated to a value (or to NULL, the absence of a value) and written to its
// target: an element, an element inside a sequence item, a custom field of the
// viewer's private block, or a variable that lives for this dataset only.

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "dicom/CoercionRules.h"

class DcmItem;
class DcmElement;

// A result of an evaluation. Values are shared between the functions that
// pass an argument through; the text of an element is read once, when needed.
class Value {
public:
    virtual ~Value() = default;
    const std::string& Text();
    // The element a tag value stands for; null for texts.
    virtual DcmElement* Element() const { return nullptr; }

protected:
    virtual void Compute(std::string& text) = 0;

private:
    bool m_computed = false;
    std::string m_text;
};
using ValuePtr = std::shared_ptr<Value>;

class StringValue final : public Value {
public:
    explicit StringValue(std::string text = {}) : m_fixed(std::move(text)) {}

protected:
    void Compute(std::string& text) override { text = m_fixed; }

private:
    std::string m_fixed;
};

class TagValue final : public Value {
public:
    explicit TagValue(DcmElement* element) : m_element(element) {}
    DcmElement* Element() const override { return m_element; }

protected:
    // String value representations give their values joined by backslashes;
    // every other representation the empty text.
    void Compute(std::string& text) override;

private:
    DcmElement* m_element;
};

// What the rules reach of the viewer's private block on the dataset.
class ICoercionPrivateBlock {
public:
    virtual ~ICoercionPrivateBlock() = default;
    virtual bool GetCustomField(const std::string& name, std::string& value) = 0;
    // A null value removes the field.
    virtual void SetCustomField(const std::string& name, const std::string* value) = 0;
    // Creates a private element (group F215, element 0x1000 and up) in the
    // item, writing the block's creator first; null when it cannot.
    virtual DcmElement* InsertPrivateElement(DcmItem& item, uint16_t group, uint16_t element) = 0;
};

// The pseudonymisation of "codenumber": a multiplier that shares no factor
// with 2, 3 or 5, and an addend. This is pseudonymisation, not
// de-identification: anyone who knows both can reverse it.
struct SCoercionKey {
    uint32_t multiplier = 7919;
    uint32_t addend = 4231;
};

class CPropertyManager;
// The key from the settings "Server/CoercionMultiplier" and
// "Server/CoercionAddend" (unsigned); the built-in values where a setting is
// missing, and for a multiplier with a factor 2, 3 or 5, which would make two
// numbers share one code.
SCoercionKey ReadCoercionKey(CPropertyManager& settings);

struct ApplyContext {
    DcmItem& dataset;
    ICoercionPrivateBlock* privateBlock;
    std::map<std::string, std::string> variables;
    const CoercionReport& report;
    SCoercionKey key;
    bool failed = false;  // a function of the current rule reported a failure
};

// Runs every rule on the dataset, in order. A rule whose function fails keeps
// its target as it was (the failure is reported); an explicit NULL removes it.
int ApplyMapping(const Mapping& mapping, DcmItem& dataset, ICoercionPrivateBlock* privateBlock,
                 const CoercionReport& report = ReportToStandardError, SCoercionKey key = {});

ValuePtr EvaluateExpression(const Expression& expression, ApplyContext& context);

// The rule set currently configured. Replacing it never frees a set that an
// import is still applying: each import holds its own reference.
class CCoercionRuleSet {
public:
    // Builds a new set when the text differs from the last one (an empty text
    // clears it). Returns whether the set changed.
    bool Update(const std::string& text, const CoercionReport& report = ReportToStandardError);
    std::shared_ptr<const Mapping> Current() const;

private:
    mutable std::mutex m_mutex;
    std::string m_text;
    std::shared_ptr<const Mapping> m_mapping;
};

// Helpers of the functions, exposed for tests.
std::string CodeNumberText(const std::string& text, const SCoercionKey& key, bool& ok);
std::string CodeStringText(const std::string& text, const std::string& excluded);
