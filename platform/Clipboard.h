#pragma once
// The clipboard. Headless it lives in the process; on X11 it is the
// CLIPBOARD selection shared with every other program: text goes out as
// UTF-8 (and Latin-1 STRING), images as PNG and BMP, and what others copy
// comes back in the same formats. Data is plain bytes, without global
// memory blocks.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/Types.h"

// Text formats hold UTF-8 (the layer's text everywhere); a terminating zero
// given with the data is dropped. CF_DIB holds a packed DIB
// (BITMAPINFOHEADER, colour table, rows). The "PNG" format holds a PNG file.
// Text in one text format can be read in the other, an image in either
// image format.
constexpr UINT CF_TEXT = 1, CF_DIB = 8, CF_UNICODETEXT = 13;
UINT ClipboardFormatPng();

// One thread at a time has the clipboard open; false while another has.
BOOL OpenClipboard(HWND owner);
BOOL CloseClipboard();
// Only while open: clears the content and makes this program its owner.
BOOL EmptyClipboard();
// Only while open and after EmptyClipboard.
BOOL SetClipboardData(UINT format, const void* data, size_t size);
// Only while open. False when the format is not there (or another program
// that owns the clipboard does not answer in time).
bool GetClipboardData(UINT format, std::vector<uint8_t>* out);
BOOL IsClipboardFormatAvailable(UINT format);
// Changes with each new content, ours or another program's.
DWORD GetClipboardSequenceNumber();
// The window gets WM_CLIPBOARDUPDATE (posted) on each change.
BOOL AddClipboardFormatListener(HWND hwnd);
BOOL RemoveClipboardFormatListener(HWND hwnd);

// Open, empty, set and close in one.
bool SetClipboardText(HWND owner, const std::string& utf8);
bool GetClipboardText(std::string* utf8);

namespace platform_detail {
// For the backend: what this program put on the clipboard (converted to
// the asked format), and the formats it put there.
bool LocalClipboardData(UINT format, std::vector<uint8_t>* out);
std::vector<UINT> LocalClipboardFormats();
}  // namespace platform_detail
