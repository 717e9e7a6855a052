#pragma once
// Argument objects of commands and the labels that describe their values.
// An argument object is reference counted (count 0 when made); whoever keeps
// or uses one holds a counted reference (CommandDataPtr). Labels name the
// values in order, with a type code that tells the text converters of macro
// steps and log lines how to write and read them.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>

#include "platform/Types.h"
#include "settings/ReferenceCounted.h"

namespace Corvane {

class ICommandData : public CReferenceCounted {
public:
    // A copy with count 0, or null when the class cannot be copied.
    virtual ICommandData* Clone() const = 0;
};

using CommandDataPtr = CRefPtr<ICommandData>;

// Type codes of labels.
enum : int32_t {
    kLabelText = 1,        // narrow text
    kLabelWideText = 2,    // wide text (UTF-8 here)
    kLabelSecret = 3,      // narrow text kept out of text forms
    kLabelDouble = 4,
    kLabelFloat = 5,
    kLabelInt8 = 6,
    kLabelUInt8 = 7,
    kLabelInt16 = 8,
    kLabelUInt16 = 9,
    kLabelInt32 = 10,
    kLabelUInt32 = 11,
    kLabelInt64 = 12,
    kLabelUInt64 = 13,
    kLabelPointer = 15,
    kLabelBool = 16,
};

// Whether values of type F may carry the type code.
template <class F>
constexpr bool LabelTypeFits(int32_t code) {
    if constexpr (std::is_same_v<F, std::string>) return code == kLabelText || code == kLabelWideText || code == kLabelSecret;
    else if constexpr (std::is_same_v<F, double>) return code == kLabelDouble;
    else if constexpr (std::is_same_v<F, float>) return code == kLabelFloat;
    else if constexpr (std::is_same_v<F, int8_t>) return code == kLabelInt8;
    else if constexpr (std::is_same_v<F, uint8_t>) return code == kLabelUInt8;
    else if constexpr (std::is_same_v<F, int16_t>) return code == kLabelInt16;
    else if constexpr (std::is_same_v<F, uint16_t>) return code == kLabelUInt16;
    else if constexpr (std::is_same_v<F, int32_t>) return code == kLabelInt32;
    else if constexpr (std::is_same_v<F, uint32_t>) return code == kLabelUInt32;
    else if constexpr (std::is_same_v<F, int64_t>) return code == kLabelInt64;
    else if constexpr (std::is_same_v<F, uint64_t>) return code == kLabelUInt64;
    else if constexpr (std::is_same_v<F, bool>) return code == kLabelBool;
    else if constexpr (std::is_same_v<F, void*>) return code == kLabelPointer;
    else return false;
}

struct SDataLabel {
    std::string name;
    int32_t index = 0;  // from 1, set when added to a command
    int32_t type = 0;
    // The value inside an argument object, or null when the object is of
    // another kind (the label then reads and writes nothing).
    std::function<void*(ICommandData*)> locate;

    void* Locate(ICommandData* data) const { return data && locate ? locate(data) : nullptr; }
};

// A label on the value that `field` picks out of an argument object of class D.
template <class D, class Field>
std::unique_ptr<SDataLabel> MakeLabel(std::string name, int32_t type, Field field) {
    using F = std::remove_pointer_t<std::invoke_result_t<Field, D&>>;
    auto label = std::make_unique<SDataLabel>();
    label->name = std::move(name);
    label->type = type;
    if (LabelTypeFits<F>(type))
        label->locate = [field](ICommandData* data) -> void* {
            D* typed = dynamic_cast<D*>(data);
            return typed ? static_cast<void*>(field(*typed)) : nullptr;
        };
    return label;
}

template <class T>
class CCD_Data final : public ICommandData {
public:
    CCD_Data() = default;
    explicit CCD_Data(T v) : value(std::move(v)) {}
    ICommandData* Clone() const override { return new CCD_Data(value); }
    T value{};
};

template <class A, class B>
class CCD_Data2 final : public ICommandData {
public:
    CCD_Data2() = default;
    CCD_Data2(A a, B b) : first(a), second(b) {}
    ICommandData* Clone() const override { return new CCD_Data2(first, second); }
    A first{};
    B second{};
};

struct SGridModeData {
    int32_t x = 0;
    int32_t y = 0;
    int32_t mode = 0;
    friend bool operator==(const SGridModeData&, const SGridModeData&) = default;
};

using CSize = SIZE;

// Appends the text of one argument.
class IDataConverter {
public:
    virtual void Convert(const SDataLabel& label, ICommandData* data) = 0;

protected:
    ~IDataConverter() = default;
};

// Reads one argument.
class IDataParser {
public:
    virtual void Parse(const SDataLabel& label, ICommandData* data) = 0;

protected:
    ~IDataParser() = default;
};

// The next token of text from pos, as MFC's Tokenize cuts: delimiters at pos
// are skipped, the token runs to the next delimiter, pos moves just past it;
// pos becomes -1 when no token is left. *delimiter receives the character
// that ended the token (0 at the end of the text).
std::string_view NextToken(std::string_view text, std::string_view delimiters, int64_t& pos, char* delimiter = nullptr);

// Text values of step text: written between double quotation marks with
// "&", "," and ")" as references, so that they read back whole.
std::string EncodeStepText(std::string_view value);
// Decodes references and the five XML entities (another entity becomes a
// blank); invalid UTF-8, and references to no character, give U+FFFD.
std::string DecodeStepText(std::string_view raw);

// Writes the arguments of a macro step: a blank before the first written
// value, ", " before the others. Values kept out of text forms (secrets,
// 8- and 16-bit numbers, pointers) write nothing at all.
class SArgConverterData2Str : public IDataConverter {
public:
    explicit SArgConverterData2Str(std::string& out) : m_out(out) {}
    void Convert(const SDataLabel& label, ICommandData* data) override;

private:
    std::string& m_out;
    bool m_first = true;
};

// Reads the arguments of a macro step from text, sharing the read position
// with the step parser. Labels whose values are kept out of text take no
// token.
class SArgConverterStr2Data : public IDataParser {
public:
    SArgConverterStr2Data(std::string_view text, int64_t& pos) : m_text(text), m_pos(pos) {}
    void Parse(const SDataLabel& label, ICommandData* data) override;

    bool m_ended = false;
    bool m_error = false;

private:
    std::string_view m_text;
    int64_t& m_pos;
};

// Whether the step text writes and reads values of the type code.
bool IsStepTextType(int32_t type);
// The value of one label as a "Cmd:" log line shows it (with quotes for text);
// empty for what the log leaves out.
std::string FormatLogValue(const SDataLabel& label, ICommandData* data, bool* written);

}  // namespace Corvane
