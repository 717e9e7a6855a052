#pragma once
// Coercion rules: lines of "lvalue=expression" that the archive configures to
// change DICOM objects before they are parsed into the study model. This file
// holds the parsed form and the parser; malformed lines are reported and
// skipped, each costing only itself.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

struct FunctionDef;
struct ApplyContext;
class Value;
using FunctionArgs = std::vector<std::shared_ptr<Value>>;
using FunctionEval = std::shared_ptr<Value> (*)(ApplyContext& context, const FunctionArgs& args);

// One node of a right-hand side: a literal, a call, or empty (both absent,
// which evaluates to the empty text).
struct Expression {
    bool hasLiteral = false;
    std::string literal;
    const FunctionDef* function = nullptr;
    std::vector<std::unique_ptr<Expression>> arguments;
};

struct FunctionDef {
    const char* name;
    bool (*arityOk)(size_t count);
    FunctionEval evaluate;
};

// The function table, found by exact name; the implicit root of every
// right-hand side is not found by name.
const FunctionDef* FindCoercionFunction(std::string_view name);
const FunctionDef& AssignToLvalueFunction();

class LVObject {
public:
    virtual ~LVObject() = default;
};

// An element of the dataset itself.
class LVDicomTag : public LVObject {
public:
    LVDicomTag(uint16_t group, uint16_t element) : group(group), element(element) {}
    uint16_t group;
    uint16_t element;
};

// An element inside a sequence item: the path holds group, element, item index
// for every sequence on the way, then the group and element of the target.
class LVSeqDicomTag : public LVDicomTag {
public:
    explicit LVSeqDicomTag(std::vector<int32_t> path)
        : LVDicomTag(static_cast<uint16_t>(path[path.size() - 2]), static_cast<uint16_t>(path.back())),
          path(std::move(path)) {}
    std::vector<int32_t> path;
};

// A custom field of the viewer's private block.
class LVCustomField : public LVObject {
public:
    explicit LVCustomField(std::string name) : name(std::move(name)) {}
    std::string name;
};

// A variable that lives while the rules run over one dataset.
class LVTempVar : public LVObject {
public:
    explicit LVTempVar(std::string name) : name(std::move(name)) {}
    std::string name;
};

struct Assignment {
    std::unique_ptr<LVObject> lvalue;
    std::unique_ptr<Expression> expression;
};

// The parsed rule list, in text order.
struct Mapping {
    std::vector<Assignment> assignments;
};

// Receives each diagnostic exactly as it is written to the error stream.
using CoercionReport = std::function<void(const std::string&)>;
// Writes to the standard error stream, one write per report, flushed, and
// hands the same text to the log.
void ReportToStandardError(const std::string& text);

// Parses the rule text; bad lines are reported and skipped.
std::unique_ptr<Mapping> BuildMapping(std::string_view text, const CoercionReport& report = ReportToStandardError);

// The two halves of a rule, exposed for tests. Both report through `report`.
std::unique_ptr<LVObject> ParseLvalue(std::string_view text, const CoercionReport& report);
std::unique_ptr<Expression> ParseRightHandSide(std::string_view text, const CoercionReport& report);
