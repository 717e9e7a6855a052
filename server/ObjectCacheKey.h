#pragma once
// Cache keys and parts of the archive's object and study addresses.

#include <string>

// The key of an address in the cache: "http://" + host (a name resolved to
// its first IPv4 address) + path + the query without the parameters that
// name the session or the viewer's options. https gives the key of http.
std::string MakeObjectCacheKey(const std::string& address);

// The text in front of the endpoint ("/cases/kesto.jsp", "/cases/kes.cgi",
// "/cache/", or a file address's last backslash) and the request behind it.
// False (outputs untouched) when the address names none.
bool SplitAtEndpoint(const std::string& address, std::string& serverBase, std::string& requestRest);

// The address without the query parameter `name=value` (the others keep
// their order, "?" before the first, "&" between them).
std::string RemoveQueryParameter(const std::string& address, const std::string& parameter);

// The value of the study parameter "f" of an address's query; empty when none.
std::string GetStudyParameter(const std::string& address);
