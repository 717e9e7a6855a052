/*
 * Holds one clipboard for the whole process behind a single mutex, and turns to the display
 * backend while another program owns the content. A change runs through open, empty, set and
 * close, in that order and on one thread; the close tells the backend and posts the update message
 * to the listeners. Readers get the stored bytes or a conversion within the same kind, text or
 * image. The mutex is not recursive, so it is released before the backend is called or Notify
 * runs.
 */
#include "platform/Clipboard.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <thread>

#include "platform/ClipboardImage.h"
#include "platform/DisplayBackend.h"
#include "platform/MessageQueue.h"
#include "platform/Window.h"

namespace {

struct SClipboard {
    std::mutex m;
    DWORD openBy = 0;  // thread id, 0: closed
    // Cleared by each open and set by EmptyClipboard, so data can be set only after emptying
    // within the same open.
    bool emptied = false;
    // Stays set until the close, so several SetClipboardData calls in one open lead to a single
    // notification.
    bool changed = false;
    bool ownedHere = true;  // false while another program owns it (X11)
    std::map<UINT, std::vector<uint8_t>> data;
    DWORD sequence = 1;
    std::vector<HWND> listeners;
};
SClipboard& Clip() {
    static SClipboard c;
    return c;
}

bool IsText(UINT f) { return f == CF_TEXT || f == CF_UNICODETEXT; }
bool IsImage(UINT f) { return f == CF_DIB || f == ClipboardFormatPng(); }

// Converts between the formats of one kind; caller holds the lock.
bool ConvertLocked(const std::map<UINT, std::vector<uint8_t>>& data, UINT format, std::vector<uint8_t>* out) {
    if (auto it = data.find(format); it != data.end()) {
        *out = it->second;
        return true;
    }
    if (IsText(format)) {
        // Both text formats hold the same UTF-8 bytes, so the other format's entry is handed out
        // unconverted.
        for (UINT f : {CF_UNICODETEXT, CF_TEXT})
            if (auto it = data.find(f); it != data.end()) {
                *out = it->second;
                return true;
            }
        return false;
    }
    if (format == CF_DIB) {
        auto it = data.find(ClipboardFormatPng());
        if (it == data.end()) return false;
        auto s = SurfaceFromPng(it->second.data(), it->second.size());
        if (!s) return false;
        *out = DibFromSurface(*s);
        return true;
    }
    if (format == ClipboardFormatPng()) {
        auto it = data.find(CF_DIB);
        if (it == data.end()) return false;
        auto s = SurfaceFromDib(it->second.data(), it->second.size());
        if (!s) return false;
        *out = PngFromSurface(*s);
        return !out->empty();
    }
    return false;
}

void Notify() {
    std::vector<HWND> to;
    {
        std::lock_guard lock(Clip().m);
        ++Clip().sequence;
        to = Clip().listeners;
    }
    for (HWND h : to) PostMessage(h, WM_CLIPBOARDUPDATE, 0, 0);
}

}  // namespace

UINT ClipboardFormatPng() {
    static UINT f = RegisterWindowMessage("PNG");
    return f;
}

BOOL OpenClipboard(HWND) {
    std::lock_guard lock(Clip().m);
    DWORD me = GetCurrentThreadId();
    // The thread that has it open may open it again, but opens are not counted: the first close
    // ends them all.
    if (Clip().openBy && Clip().openBy != me) return FALSE;
    Clip().openBy = me;
    Clip().emptied = false;
    return TRUE;
}

BOOL CloseClipboard() {
    bool changed;
    {
        std::lock_guard lock(Clip().m);
        if (Clip().openBy != GetCurrentThreadId()) return FALSE;
        Clip().openBy = 0;
        changed = Clip().changed;
        Clip().changed = false;
    }
    if (changed) {
        // LocalClipboardData and LocalClipboardFormats take the same mutex, so a backend that
        // asked for the content during this call would deadlock if the lock were still held.
        if (auto* b = platform_detail::Backend()) b->ClipboardClaimed();
        Notify();
    }
    return TRUE;
}

BOOL EmptyClipboard() {
    std::lock_guard lock(Clip().m);
    if (Clip().openBy != GetCurrentThreadId()) return FALSE;
    Clip().data.clear();
    Clip().emptied = true;
    Clip().changed = true;
    Clip().ownedHere = true;
    return TRUE;
}

BOOL SetClipboardData(UINT format, const void* data, size_t size) {
    // Null data is accepted with size zero and stores an empty entry under the format.
    if (!format || (!data && size)) return FALSE;
    std::lock_guard lock(Clip().m);
    if (Clip().openBy != GetCurrentThreadId() || !Clip().emptied) return FALSE;
    const auto* p = static_cast<const uint8_t*>(data);
    std::vector<uint8_t> bytes(p, p + size);
    // Text "ab" handed over as four bytes, the last two zero, is stored as two bytes.
    if (IsText(format))
        while (!bytes.empty() && bytes.back() == 0) bytes.pop_back();
    Clip().data[format] = std::move(bytes);
    Clip().changed = true;
    return TRUE;
}

bool GetClipboardData(UINT format, std::vector<uint8_t>* out) {
    if (!out) return false;
    {
        std::lock_guard lock(Clip().m);
        if (Clip().openBy != GetCurrentThreadId()) return false;
        if (Clip().ownedHere) return ConvertLocked(Clip().data, format, out);
    }
    auto* b = platform_detail::Backend();
    return b && b->ClipboardReadElsewhere(format, *out);
}

BOOL IsClipboardFormatAvailable(UINT format) {
    {
        std::lock_guard lock(Clip().m);
        if (Clip().ownedHere) {
            // Only kinds are compared and nothing is converted, so TRUE for an image does not
            // promise that GetClipboardData can decode it.
            for (auto& [f, bytes] : Clip().data)
                if (f == format || (IsText(f) && IsText(format)) || (IsImage(f) && IsImage(format))) return TRUE;
            return FALSE;
        }
    }
    auto* b = platform_detail::Backend();
    if (!b) return FALSE;
    auto formats = b->ClipboardFormatsElsewhere();
    return std::find(formats.begin(), formats.end(), format) != formats.end();
}

DWORD GetClipboardSequenceNumber() {
    std::lock_guard lock(Clip().m);
    return Clip().sequence;
}

BOOL AddClipboardFormatListener(HWND hwnd) {
    if (!IsWindow(hwnd)) return FALSE;
    std::lock_guard lock(Clip().m);
    auto& l = Clip().listeners;
    // Windows that went away without removing themselves are dropped here, which keeps the list
    // from growing with dead handles.
    std::erase_if(l, [](HWND h) { return !IsWindow(h); });
    if (std::find(l.begin(), l.end(), hwnd) == l.end()) l.push_back(hwnd);
    return TRUE;
}

BOOL RemoveClipboardFormatListener(HWND hwnd) {
    std::lock_guard lock(Clip().m);
    return std::erase(Clip().listeners, hwnd) > 0;
}

bool SetClipboardText(HWND owner, const std::string& utf8) {
    if (!OpenClipboard(owner)) return false;
    bool ok = EmptyClipboard() && SetClipboardData(CF_UNICODETEXT, utf8.data(), utf8.size());
    CloseClipboard();
    return ok;
}

bool GetClipboardText(std::string* utf8) {
    if (!utf8 || !OpenClipboard(nullptr)) return false;
    std::vector<uint8_t> bytes;
    bool ok = GetClipboardData(CF_UNICODETEXT, &bytes);
    CloseClipboard();
    // The caller's string keeps its old value when the read fails.
    if (ok) utf8->assign(bytes.begin(), bytes.end());
    return ok;
}

namespace platform_detail {

bool LocalClipboardData(UINT format, std::vector<uint8_t>* out) {
    std::lock_guard lock(Clip().m);
    return Clip().ownedHere && ConvertLocked(Clip().data, format, out);
}

std::vector<UINT> LocalClipboardFormats() {
    std::lock_guard lock(Clip().m);
    std::vector<UINT> out;
    if (!Clip().ownedHere) return out;
    for (auto& [f, bytes] : Clip().data) {
        if (IsText(f)) out.insert(out.end(), {CF_UNICODETEXT, CF_TEXT});
        else if (IsImage(f)) out.insert(out.end(), {CF_DIB, ClipboardFormatPng()});
        else out.push_back(f);
    }
    // Text stored under both formats adds each of them twice; sorting first lets unique reduce 1,
    // 1, 13, 13 to 1, 13.
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

void ClipboardChangedElsewhere() {
    {
        std::lock_guard lock(Clip().m);
        Clip().ownedHere = false;
        // Our old bytes go as well, so they cannot come back as current content; EmptyClipboard is
        // what makes this program the owner again.
        Clip().data.clear();
    }
    Notify();
}

}  // namespace platform_detail
