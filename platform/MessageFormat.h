#pragma once
// Message templates with numbered inserts: "%1" to "%99", each optionally with
// a printf-style text format between exclamation marks ("%1!.4s!"). "%%",
// "%.", "%!" and "% " give the character, "%n" a line break, "%t" a tab,
// "%r" a carriage return, "%b" a blank; "%0" ends the text.
//
// Templates may come from outside (a server's date format becomes one), so an
// insert number beyond the inserts given, or a format that is not a text
// format, is copied as literal text and never read.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

std::string FormatMessageTemplate(std::string_view pattern, const std::vector<std::string>& inserts);
