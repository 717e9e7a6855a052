#pragma once
// The "WindowPos" text of a frame's profile section: ten numbers (flags, show
// command, minimised point, maximised point, normal rectangle) separated by a
// comma and a blank. The text comes from the profile, also the server's, so
// a reading is taken only when it is whole and sane.

#include <string>
#include <string_view>

#include "platform/Messages.h"

class CProfileAccess;

constexpr const char* kWindowPosEntry = "WindowPos";

// "%u, %u, %d, %d, %d, %d, %d, %d, %d, %d".
std::string FormatWindowPlacement(const WINDOWPLACEMENT& placement);
// True and `out` filled (length set) when the text gives all ten numbers, a
// known show command (0-11), points and a normal rectangle inside the window
// coordinate range, and a rectangle that is not inverted; otherwise `out` is
// left as it was.
bool ParseWindowPlacement(std::string_view text, WINDOWPLACEMENT& out);
bool ReadWindowPlacement(CProfileAccess& profile, std::string_view section, WINDOWPLACEMENT& out);
bool WriteWindowPlacement(CProfileAccess& profile, std::string_view section, const WINDOWPLACEMENT& placement);

// The rectangle, size unchanged, with its centre moved to the centre of
// `work` when its centre is not inside `work` (whose height is first raised
// to the rectangle's when smaller).
RECT KeepRectOnWorkArea(const RECT& rect, const RECT& work);
