#pragma once
// Conversions between UTF-8, UTF-16 and the 8-bit code pages the stored
// formats use, through iconv. The "ANSI" code page of the program's narrow
// texts is Windows-1252.

#include <string>
#include <string_view>

constexpr const char* kAnsiCodePage = "WINDOWS-1252";

// False for input that is not valid in its encoding; the output is then empty.
bool Utf8ToUtf16(std::string_view text, std::u16string& out);
bool Utf16ToUtf8(std::u16string_view text, std::string& out);
bool CodePageToUtf16(std::string_view text, const char* codePage, std::u16string& out);
// Characters the code page cannot show become "?" (as the Windows conversion
// does by default); false only for invalid UTF-16 or an unknown code page.
bool Utf16ToCodePage(std::u16string_view text, const char* codePage, std::string& out);
