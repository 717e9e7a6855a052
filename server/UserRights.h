#pragma once
// The signed-in user's rights as the archive hands them over (the
// "BMRegRights" header, a launch text's "UserRights"): letters anywhere in
// the text set bits of the rights word; from server version 7100000 on, the
// digits 1-6 set bits 0x1-0x20 of the extra word (below it the extra word is
// 31). "?" means the rights are not known and gives the usual reader's
// rights: O, R, T, G, P and U (0x10F80), extra 31.

#include <cstdint>
#include <string>
#include <string_view>

class CServerConnection;

struct SUserRights {
    uint32_t word = 0;
    uint32_t extra = 0;
    bool operator==(const SUserRights&) const = default;
};

inline constexpr int32_t kRightsDigitsVersion = 7100000;
inline constexpr uint32_t kUnknownRightsWord = 0x10F80;
inline constexpr uint32_t kAllExtraRights = 31;
// Only this much of a rights text is read.
inline constexpr size_t kMaxRightsText = 256;

SUserRights DecodeUserRights(std::string_view text, int32_t serverVersion);

SUserRights ConnectionRights(const CServerConnection& connection);
// The signed-in user's words: the connection's rights text, decoded with the
// server version it knows, or with the version the text was set to follow.
// A launch text's rights count only for the user signed in (the names
// compared as they are written): then they become the connection's rights
// text, read as server version `readAs` follows it (0: the connected
// server's). True when taken.
bool ApplyLaunchRights(CServerConnection& connection, const std::string& user, const std::string& rights,
                       int32_t readAs = 0);
