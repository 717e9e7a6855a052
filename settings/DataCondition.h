#pragma once
// Data conditions: small integer expressions over settings, written as nested
// XML elements ("Valid", "Int", "Const", "Not", "Or", "And", "Equal", "Less",
// "LessEqual"), that decide whether a settings item is shown or enabled.

#include <cstdint>
#include <memory>
#include <string>

#include "settings/DataStream.h"

class CPropertyManager;
class IDataConditionParser;

// The environment of an evaluation: maps a condition's path to the path to
// look up, and gives the settings tree to ask.
class ISettingsPageTransformer {
public:
    virtual ~ISettingsPageTransformer() = default;
    virtual std::string MapPath(const std::string& path) = 0;
    virtual CPropertyManager& PropertyManager() = 0;
};

class IDataCondition {
public:
    virtual ~IDataCondition() = default;
    virtual int32_t Evaluate(ISettingsPageTransformer& environment) = 0;
    virtual void Read(IDataReader& reader, IDataConditionParser& parser) = 0;
};

class IDataConditionParser {
public:
    // Reads the next element as a node; null when it is not a condition.
    virtual std::unique_ptr<IDataCondition> ParseOne(IDataReader& reader) = 0;

protected:
    ~IDataConditionParser() = default;
};

class IPropertyCondition {
public:
    virtual ~IPropertyCondition() = default;
    virtual bool IsTrue(ISettingsPageTransformer& environment) = 0;
};

class CDataConditionPath : public IDataCondition {
public:
    void Read(IDataReader& reader, IDataConditionParser& parser) override;
    const std::string& Path() const { return m_path; }

protected:
    std::string m_path;
};

class CDataConditionValid final : public CDataConditionPath {
public:
    int32_t Evaluate(ISettingsPageTransformer& environment) override;
};

class CDataConditionInt final : public CDataConditionPath {
public:
    int32_t Evaluate(ISettingsPageTransformer& environment) override;
};

class CDataConditionConst final : public IDataCondition {
public:
    int32_t Evaluate(ISettingsPageTransformer&) override { return m_value; }
    void Read(IDataReader& reader, IDataConditionParser& parser) override;

private:
    int32_t m_value = 0;
};

class CDataConditionNot final : public IDataCondition {
public:
    int32_t Evaluate(ISettingsPageTransformer& environment) override;
    void Read(IDataReader& reader, IDataConditionParser& parser) override;

private:
    std::unique_ptr<IDataCondition> m_operand;
};

// Two operands; an empty operand evaluates as 0.
class CDataConditionOp : public IDataCondition {
public:
    void Read(IDataReader& reader, IDataConditionParser& parser) override;

protected:
    int32_t First(ISettingsPageTransformer& environment);
    int32_t Second(ISettingsPageTransformer& environment);
    std::unique_ptr<IDataCondition> m_first;
    std::unique_ptr<IDataCondition> m_second;
};

class CDataConditionOr final : public CDataConditionOp {
public:
    int32_t Evaluate(ISettingsPageTransformer& environment) override;
};
class CDataConditionAnd final : public CDataConditionOp {
public:
    int32_t Evaluate(ISettingsPageTransformer& environment) override;
};
class CDataConditionEqual final : public CDataConditionOp {
public:
    int32_t Evaluate(ISettingsPageTransformer& environment) override;
};
class CDataConditionLess final : public CDataConditionOp {
public:
    int32_t Evaluate(ISettingsPageTransformer& environment) override;
};
class CDataConditionLessEqual final : public CDataConditionOp {
public:
    int32_t Evaluate(ISettingsPageTransformer& environment) override;
};

class CDataConditionParser final : public IDataReaderCallback, public IDataConditionParser, public IPropertyCondition {
public:
    ITagLookUpTableBase* GetTable(int which) override;
    void OnElement(IDataReader& reader, int32_t tag) override;
    std::unique_ptr<IDataCondition> ParseOne(IDataReader& reader) override;
    bool IsTrue(ISettingsPageTransformer& environment) override;

    // Reads the next element of the reader as the root of this condition.
    void Parse(IDataReader& reader);
    bool HasRoot() const { return m_root != nullptr; }

private:
    std::unique_ptr<IDataCondition> m_root;
};
