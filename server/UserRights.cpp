/*
 * Turns a rights text into two bit words, one character at a time, and lets a launch text replace
 * the connection's text. Nothing decoded is kept here, so ConnectionRights works from the
 * connection's current text and version on each call.
 */
#include "server/UserRights.h"

#include "server/ServerConnection.h"

namespace {

// Case matters: 'a' gives 0, like any other character without a case here, and so adds no right.
uint32_t LetterBit(char c) {
    switch (c) {
        case 'A': return 0x1;
        case 'S': return 0x2;
        case 'B': return 0x4;
        case 'Q': return 0x8;
        case 'D': return 0x10;
        case 'F': return 0x40;
        case 'O': return 0x80;
        case 'R': return 0x100;
        case 'T': return 0x200;
        case 'G': return 0x400;
        case 'P': return 0x800;
        case 'H': return 0x1000;
        case '@': return 0x2000;
        case 'J': return 0x4000;
        case 'K': return 0x8000;
        case 'U': return 0x10000;
        default: return 0;
    }
}

}  // namespace

SUserRights DecodeUserRights(std::string_view text, int32_t serverVersion) {
    if (text == "?") return {kUnknownRightsWord, kAllExtraRights};
    if (text.size() > kMaxRightsText) text = text.substr(0, kMaxRightsText);
    const bool digits = serverVersion >= kRightsDigitsVersion;
    SUserRights rights{0, digits ? 0u : kAllExtraRights};
    for (const char c : text) {
        rights.word |= LetterBit(c);
        // '3' shifts by 2 and sets 0x4; a repeated character changes nothing, since bits are only
        // ORed in.
        if (digits && c >= '1' && c <= '6') rights.extra |= 1u << (c - '1');
    }
    return rights;
}

SUserRights ConnectionRights(const CServerConnection& connection) {
    const int32_t readAs = connection.RightsVersion();
    return DecodeUserRights(connection.Rights(), readAs != 0 ? readAs : connection.ServerVersion());
}

bool ApplyLaunchRights(CServerConnection& connection, const std::string& user, const std::string& rights,
                       int32_t readAs) {
    // Leaving before SetRights keeps the connection's own text when the names differ.
    if (user != connection.UserName()) return false;
    connection.SetRights(rights.substr(0, kMaxRightsText), readAs);
    return true;
}
