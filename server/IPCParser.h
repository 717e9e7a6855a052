#pragma once
// The sending side of the inter-process XML messages as the partner-command
// handling sees it: replies and notifications go out as a command name with
// name/value attributes, or as a whole element. Implementations queue what
// they send and may be called from any thread.

#include <cstddef>
#include <string>
#include <vector>

#include "server/IPCTagData.h"

// Read access to the attributes of the command element being handed to a
// handler; valid only during that call. Values are the UTF-8 the message
// carried.
class IIPCParserElementAttrData {
public:
    virtual ~IIPCParserElementAttrData() = default;
    virtual size_t GetCount() const = 0;
    // false when the index is out of range.
    virtual bool GetName(size_t index, std::string& name) const = 0;
    // The value of the first attribute of exactly that name; false (and the
    // out text untouched) when there is none.
    virtual bool GetValue(const std::string& name, std::string& value) const = 0;
    virtual bool GetValueAt(size_t index, std::string& value) const = 0;
};

// The accessor over an attribute list.
class CIPCParserElementAttrData final : public IIPCParserElementAttrData {
public:
    explicit CIPCParserElementAttrData(const std::vector<SIPCAttributeData>& attributes) : m_attributes(attributes) {}
    size_t GetCount() const override { return m_attributes.size(); }
    bool GetName(size_t index, std::string& name) const override {
        if (index >= m_attributes.size()) return false;
        name = m_attributes[index].name;
        return true;
    }
    bool GetValue(const std::string& name, std::string& value) const override {
        for (const SIPCAttributeData& attribute : m_attributes)
            if (attribute.name == name) {
                value = attribute.value;
                return true;
            }
        return false;
    }
    bool GetValueAt(size_t index, std::string& value) const override {
        if (index >= m_attributes.size()) return false;
        value = m_attributes[index].value;
        return true;
    }
    const std::vector<SIPCAttributeData>& Attributes() const { return m_attributes; }

private:
    const std::vector<SIPCAttributeData>& m_attributes;
};

// A handler of received commands, registered for each command name it
// takes. partner: the partner that sent the message.
class IIPCCallback {
public:
    virtual ~IIPCCallback() = default;
    virtual void OnCommand(int partner, const std::string& transaction, const std::string& command,
                           const IIPCParserElementAttrData& attributes) = 0;
};

class IIPCParser {
public:
    static constexpr int kAllPartners = -1;
    virtual ~IIPCParser() = default;
    // Whether a partner program is registered at all.
    virtual bool HasPartner() = 0;
    // partner: the id of the partner that sent the request, or kAllPartners.
    virtual void Send(int partner, const std::string& transaction, const std::string& name,
                      const std::vector<SIPCAttributeData>& attributes) = 0;
    virtual void Broadcast(int partner, const std::string& transaction, const SIPCTagDataSubItem& element) = 0;
};
