#include "settings/DataCondition.h"

#include "settings/PropertyManager.h"
#include "settings/TagLookUpTable.h"

namespace {
enum EConditionTag : int32_t {
    kValid = 1, kInt = 2, kConst = 3, kNot = 4, kOr = 5, kAnd = 6, kEqual = 7, kLess = 8, kLessEqual = 9,
};

ITagLookUpTable& ConditionTable() {
    static auto* table = new SStringTagLookUpTable{{kValid, "Valid"}, {kInt, "Int"},     {kConst, "Const"},
                                                   {kNot, "Not"},     {kOr, "Or"},       {kAnd, "And"},
                                                   {kEqual, "Equal"}, {kLess, "Less"},   {kLessEqual, "LessEqual"}};
    return *table;
}

std::unique_ptr<IDataCondition> CreateCondition(int32_t tag) {
    switch (tag) {
        case kValid: return std::make_unique<CDataConditionValid>();
        case kInt: return std::make_unique<CDataConditionInt>();
        case kConst: return std::make_unique<CDataConditionConst>();
        case kNot: return std::make_unique<CDataConditionNot>();
        case kOr: return std::make_unique<CDataConditionOr>();
        case kAnd: return std::make_unique<CDataConditionAnd>();
        case kEqual: return std::make_unique<CDataConditionEqual>();
        case kLess: return std::make_unique<CDataConditionLess>();
        case kLessEqual: return std::make_unique<CDataConditionLessEqual>();
        default: return nullptr;
    }
}

int32_t EvaluateOr0(const std::unique_ptr<IDataCondition>& node, ISettingsPageTransformer& environment) {
    return node ? node->Evaluate(environment) : 0;
}
}  // namespace

void CDataConditionPath::Read(IDataReader& reader, IDataConditionParser&) { m_path = reader.ReadTextToken(); }

int32_t CDataConditionValid::Evaluate(ISettingsPageTransformer& environment) {
    const std::string path = environment.MapPath(m_path);
    return environment.PropertyManager().HasValue(path) ? 1 : 0;
}

int32_t CDataConditionInt::Evaluate(ISettingsPageTransformer& environment) {
    const std::string path = environment.MapPath(m_path);
    int32_t value = 0;
    return environment.PropertyManager().GetInt(path, value, false) ? value : 0;
}

void CDataConditionConst::Read(IDataReader& reader, IDataConditionParser&) { m_value = reader.ReadInt32(); }

int32_t CDataConditionNot::Evaluate(ISettingsPageTransformer& environment) {
    return EvaluateOr0(m_operand, environment) == 0 ? 1 : 0;
}

void CDataConditionNot::Read(IDataReader& reader, IDataConditionParser& parser) { m_operand = parser.ParseOne(reader); }

void CDataConditionOp::Read(IDataReader& reader, IDataConditionParser& parser) {
    m_first = parser.ParseOne(reader);
    m_second = parser.ParseOne(reader);
}

int32_t CDataConditionOp::First(ISettingsPageTransformer& environment) { return EvaluateOr0(m_first, environment); }
int32_t CDataConditionOp::Second(ISettingsPageTransformer& environment) { return EvaluateOr0(m_second, environment); }

int32_t CDataConditionOr::Evaluate(ISettingsPageTransformer& environment) {
    return (First(environment) != 0 || Second(environment) != 0) ? 1 : 0;
}

int32_t CDataConditionAnd::Evaluate(ISettingsPageTransformer& environment) {
    return (First(environment) != 0 && Second(environment) != 0) ? 1 : 0;
}

int32_t CDataConditionEqual::Evaluate(ISettingsPageTransformer& environment) {
    const int32_t a = First(environment);
    return a == Second(environment) ? 1 : 0;
}

int32_t CDataConditionLess::Evaluate(ISettingsPageTransformer& environment) {
    const int32_t a = First(environment);
    return a < Second(environment) ? 1 : 0;
}

int32_t CDataConditionLessEqual::Evaluate(ISettingsPageTransformer& environment) {
    const int32_t a = First(environment);
    return a <= Second(environment) ? 1 : 0;
}

ITagLookUpTableBase* CDataConditionParser::GetTable(int) { return &ConditionTable(); }

void CDataConditionParser::OnElement(IDataReader& reader, int32_t tag) {
    if (tag <= 0) return;
    auto node = CreateCondition(tag);
    if (!node) return;
    IDataCondition* raw = node.get();
    *static_cast<std::unique_ptr<IDataCondition>*>(reader.TopContext()) = std::move(node);
    raw->Read(reader, *this);
}

std::unique_ptr<IDataCondition> CDataConditionParser::ParseOne(IDataReader& reader) {
    std::unique_ptr<IDataCondition> node;
    reader.PushContext(&node);
    reader.ReadElement(this);
    reader.PopContext();
    return node;
}

void CDataConditionParser::Parse(IDataReader& reader) { m_root = ParseOne(reader); }

bool CDataConditionParser::IsTrue(ISettingsPageTransformer& environment) {
    return m_root && m_root->Evaluate(environment) != 0;
}
