#pragma once
// The sending side of the inter-process XML messages as the partner-command
// handling sees it: replies and notifications go out as a command name with
// name/value attributes, or as a whole element. Implementations queue what
// they send and may be called from any thread.

#include <string>
#include <vector>

#include "server/IPCTagData.h"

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
