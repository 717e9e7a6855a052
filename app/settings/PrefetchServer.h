#pragma once
// The prefetch server as the machine-local setting "Local/Prefetch/Server"
// gives it: "[scheme://]host[(:|/)port][/...]". The text comes from the
// user or a profile file, so it is checked: a host, and a port 1-65535.

#include <string>
#include <string_view>

struct SPrefetchServer {
    std::string scheme = "http";  // "https" only when written exactly so
    std::string host;
    int port = 80;
};

// False, with a reason in `error`, for text that names no usable server;
// `out` is then unchanged.
bool ParsePrefetchServer(std::string_view text, SPrefetchServer& out, std::string& error);
// "scheme://host:port", the form the setting is rewritten in.
std::string FormatPrefetchServer(const SPrefetchServer& server);
