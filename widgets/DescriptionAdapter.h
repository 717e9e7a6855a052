#pragma once
// A record seen through one of the kit's item interfaces: its description
// (name, tip, id, picture, size in units) passes through to the record, and
// an adapter of a kind adds that kind's parts (a drop list's rows, a number
// item's value).

#include <cstdint>
#include <string>

template <class Interface, class Record>
class CDescriptionAdapter : public Interface {
public:
    explicit CDescriptionAdapter(Record& record) : m_item(record) {}
    std::string GetName() const override { return m_item.GetName(); }
    std::string GetDescription() const override { return m_item.GetDescription(); }
    int32_t GetId() const override { return m_item.GetId(); }
    int32_t GetIconId() const override { return m_item.GetIconId(); }
    float GetWidth() const override { return m_item.GetWidth(); }
    float GetHeight() const override { return m_item.GetHeight(); }

protected:
    Record& m_item;
};
