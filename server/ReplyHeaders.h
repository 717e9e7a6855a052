#pragma once
// Readers of what the archive server puts in its reply headers: the session
// id of "BMSet-Cookie", the presence of a keyword header and the server
// version text. Replies are outside input, so every reader bounds and checks.

#include <cstdint>
#include <string>

// The value of "BMSet-Cookie" when it names the session: the id after
// "sessionid=", cut at ';', trimmed; empty when the header names another
// cookie or the id is no printable token.
std::string SessionIdFromCookie(const std::string& value);

// Session ids go into cookie headers and the browser's cookie store:
// printable characters of a cookie value only, at most 256 of them.
bool IsSessionToken(const std::string& id);

// Whether raw reply headers ("Name: value" lines) carry the header at all,
// with any value; the name is compared without case.
bool HasReplyHeader(const std::string& rawHeaders, const std::string& name);

// The integer form of a server version text: "a.b.c.d" gives
// a*1000000 + b*100000 + c*1000 + d, a text beginning with '7' gives 7200000,
// and an empty text keeps `previous`.
int32_t ParseServerVersion(const std::string& text, int32_t previous);

// "Content-Range: bytes first-last/total" of a ranged reply: true only for
// decimal counts with first <= last < total <= 0xFFFFFFFF (a cache object
// counts in 32 bits); "*" totals and anything else are refused.
bool ParseContentRange(const std::string& value, uint64_t& first, uint64_t& last, uint64_t& total);

// What the reader and the log are told of a reply whose status is no
// success: "The archive answered 500 Internal Server Error at <when>" (the
// number alone for a status HTTP names no reason for).
std::string DescribeArchiveStatus(int status, const std::string& when);
