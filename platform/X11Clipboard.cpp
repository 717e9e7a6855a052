/*
 * Reads X11 selections and converts clipboard data between the platform's formats and X targets,
 * when QV_HAVE_X11 is defined. X11TargetsFor names the targets that suit a format,
 * CX11SelectionReader fetches the bytes over its own display connection, and X11ConvertIncoming
 * turns them into the format; X11ConvertOutgoing goes the other way, from the local clipboard.
 * Open must succeed before a read can return anything. Targets, Read and ReadSelection hold
 * m_mutex and share Convert with its one window and one property, so transfers run one at a time.
 */
#ifdef QV_HAVE_X11
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <poll.h>

#include <chrono>
#include <climits>
#include <cstring>

#include "platform/Clipboard.h"
#include "platform/ClipboardImage.h"
#include "platform/X11Internal.h"

namespace platform_detail {

namespace {
// Bounds a whole transfer, not one piece: out keeps growing through an incremental one.
constexpr size_t kMaxSelectionBytes = size_t{256} << 20;
// Applies to each wait separately, so a transfer in many pieces may take longer in total.
constexpr int kTimeoutMs = 2000;

// Latin-1 (STRING) to UTF-8 and back; characters outside Latin-1 become '?'.
std::vector<uint8_t> Latin1ToUtf8(const std::vector<uint8_t>& in) {
    std::vector<uint8_t> out;
    for (uint8_t c : in) {
        if (c < 0x80) {
            out.push_back(c);
        } else {
            // Two bytes cover the upper half of Latin-1: 0xE9 becomes 0xC3 0xA9.
            out.push_back(static_cast<uint8_t>(0xC0 | c >> 6));
            out.push_back(static_cast<uint8_t>(0x80 | (c & 0x3F)));
        }
    }
    return out;
}
std::vector<uint8_t> Utf8ToLatin1(const std::vector<uint8_t>& in) {
    std::vector<uint8_t> out;
    for (size_t i = 0; i < in.size();) {
        uint8_t c = in[i];
        // The lead byte gives the sequence length; a stray continuation byte counts as 1, so the
        // loop always moves on.
        int len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 1;
        if (len == 2 && i + 1 < in.size()) {
            // 0xC3 0xA9 gives 0xE9, which fits; 0xC4 0x80 gives 0x100, which becomes '?'.
            uint32_t cp = static_cast<uint32_t>(c & 0x1F) << 6 | (in[i + 1] & 0x3F);
            out.push_back(cp < 0x100 ? static_cast<uint8_t>(cp) : '?');
        } else {
            // A three or four byte character yields a single '?', as the whole sequence is skipped
            // below. A two byte one cut off at the end of the input lands here too.
            out.push_back(c < 0x80 ? c : '?');
        }
        i += static_cast<size_t>(len);
    }
    return out;
}
}  // namespace

std::vector<const char*> X11TargetsFor(UINT format) {
    // The UTF-8 names stand before STRING, which can carry only Latin-1.
    if (format == CF_TEXT || format == CF_UNICODETEXT)
        return {"UTF8_STRING", "text/plain;charset=utf-8", "STRING", "TEXT"};
    if (format == CF_DIB) return {"image/bmp", "image/png"};
    if (format == ClipboardFormatPng()) return {"image/png", "image/bmp"};
    return {};
}

bool X11ConvertIncoming(UINT format, const std::string& target, const std::vector<uint8_t>& in,
                        std::vector<uint8_t>& out) {
    if (format == CF_TEXT || format == CF_UNICODETEXT) {
        // Text is kept as UTF-8 for both text formats, so only STRING needs converting. Trailing
        // zeros that some owners send are dropped.
        out = target == "STRING" ? Latin1ToUtf8(in) : in;
        while (!out.empty() && out.back() == 0) out.pop_back();
        return true;
    }
    std::unique_ptr<CPixelSurface> image;
    if (target == "image/png") image = SurfaceFromPng(in.data(), in.size());
    else if (target == "image/bmp") image = SurfaceFromBmpFile(in.data(), in.size());
    if (!image) return false;
    // The picture is decoded and encoded again, so either image target can serve either image
    // format. An unknown target or undecodable data has already returned false.
    out = format == CF_DIB ? DibFromSurface(*image) : PngFromSurface(*image);
    return !out.empty();
}

std::vector<uint8_t> X11ConvertOutgoing(const std::string& target, std::string* type) {
    std::vector<uint8_t> data;
    // TEXT leaves the encoding to the owner, so the answer names the type actually sent,
    // UTF8_STRING. The type is written only once the local data was found.
    if (target == "UTF8_STRING" || target == "text/plain;charset=utf-8" || target == "TEXT") {
        if (!LocalClipboardData(CF_UNICODETEXT, &data)) return {};
        *type = target == "TEXT" ? "UTF8_STRING" : target;
        return data;
    }
    if (target == "STRING" || target == "text/plain") {
        if (!LocalClipboardData(CF_UNICODETEXT, &data)) return {};
        *type = target;
        return Utf8ToLatin1(data);
    }
    if (target == "image/png") {
        if (!LocalClipboardData(ClipboardFormatPng(), &data)) return {};
        *type = target;
        return data;
    }
    if (target == "image/bmp") {
        if (!LocalClipboardData(CF_DIB, &data)) return {};
        *type = target;
        return BmpFileFromDib(data);
    }
    return {};
}

CX11SelectionReader::~CX11SelectionReader() {
    if (m_dpy) XCloseDisplay(m_dpy);
}

bool CX11SelectionReader::Open(const char* displayName) {
    std::lock_guard lock(m_mutex);
    // A second call keeps the existing connection, whatever display name it gives.
    if (m_dpy) return true;
    m_dpy = XOpenDisplay(displayName);
    if (!m_dpy) return false;
    XSetWindowAttributes a{};
    a.event_mask = PropertyChangeMask;
    // This window is never mapped; it only receives the property. InputOnly requires border width
    // 0, and PropertyChangeMask is what lets WaitFor see the pieces of an incremental transfer.
    m_window = XCreateWindow(m_dpy, DefaultRootWindow(m_dpy), -10, -10, 1, 1, 0, CopyFromParent, InputOnly,
                             CopyFromParent, CWEventMask, &a);
    m_clipboard = XInternAtom(m_dpy, "CLIPBOARD", False);
    m_property = XInternAtom(m_dpy, "QV_SELECTION_IN", False);
    m_incr = XInternAtom(m_dpy, "INCR", False);
    return true;
}

bool CX11SelectionReader::WaitFor(int eventType, Atom property, XEvent& out, int timeoutMs) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        // Xlib may already have read events into its own queue, where poll would not notice them,
        // so the queue is emptied before sleeping. Events that do not match are discarded.
        while (XPending(m_dpy)) {
            XNextEvent(m_dpy, &out);
            if (out.type == eventType && out.xany.window == m_window) {
                if (eventType == SelectionNotify) return true;
                // Reading a property also deletes it, which raises a PropertyNotify of its own;
                // only PropertyNewValue means that data has arrived.
                if (eventType == PropertyNotify && out.xproperty.atom == property &&
                    out.xproperty.state == PropertyNewValue)
                    return true;
            }
        }
        // Measured against a fixed deadline, so unrelated events cannot prolong the wait.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd p{ConnectionNumber(m_dpy), POLLIN, 0};
        poll(&p, 1, static_cast<int>(left.count()));
    }
}

bool CX11SelectionReader::Convert(Atom target, std::vector<uint8_t>& out, Atom* type, Atom selection, Time time) {
    out.clear();
    // Clears leftovers of an earlier transfer, so what is read later belongs to this request.
    XDeleteProperty(m_dpy, m_window, m_property);
    XConvertSelection(m_dpy, selection ? selection : m_clipboard, target, m_property, m_window, time);
    XFlush(m_dpy);
    XEvent e;
    // A property of None is the owner's refusal, or means that the selection has no owner.
    if (!WaitFor(SelectionNotify, 0, e, kTimeoutMs) || e.xselection.property == None) return false;
    auto take = [&](Atom* gotType, int* gotFormat, bool* empty) {
        Atom t = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        // Reads the whole property and deletes it in one request. The length counts 32-bit units,
        // hence the division by 4.
        if (XGetWindowProperty(m_dpy, m_window, m_property, 0, LONG_MAX / 4, True, AnyPropertyType, &t, &format,
                               &count, &after, &data) != Success) {
            return false;
        }
        // Format 32 items sit in longs on the client side.
        size_t unit = format == 8 ? 1 : format == 16 ? sizeof(short) : format == 32 ? sizeof(long) : 0;
        size_t bytes = unit * count;
        bool ok = data != nullptr || count == 0;
        if (ok && t != m_incr) {
            if (out.size() + bytes > kMaxSelectionBytes) ok = false;
            else if (format == 32) {
                // Kept as 32-bit values, as the other side sent them.
                for (unsigned long i = 0; i < count; ++i) {
                    uint32_t v = static_cast<uint32_t>(reinterpret_cast<unsigned long*>(data)[i]);
                    const auto* p = reinterpret_cast<const uint8_t*>(&v);
                    out.insert(out.end(), p, p + 4);
                }
            } else if (bytes) {
                out.insert(out.end(), data, data + bytes);
            }
        }
        if (data) XFree(data);
        *gotType = t;
        *gotFormat = format;
        *empty = count == 0;
        return ok;
    };
    Atom t;
    int format;
    bool empty;
    if (!take(&t, &format, &empty)) return false;
    if (t == m_incr) {
        // Deleting the INCR property (done by the read) asks for the first piece.
        XFlush(m_dpy);
        for (;;) {
            // The event for the INCR property itself came before SelectionNotify and was discarded
            // by that wait, so the next one announces the first piece. On failure out may hold the
            // pieces received so far.
            if (!WaitFor(PropertyNotify, m_property, e, kTimeoutMs)) return false;
            Atom pieceType;
            if (!take(&pieceType, &format, &empty)) return false;
            XFlush(m_dpy);
            // A piece of zero length ends the transfer. The type is taken from the pieces with
            // data, so the caller does not get INCR for them.
            if (empty) break;
            t = pieceType;
        }
    }
    if (type) *type = t;
    return true;
}

std::vector<std::string> CX11SelectionReader::Targets() {
    std::lock_guard lock(m_mutex);
    std::vector<std::string> names;
    if (!m_dpy) return names;
    std::vector<uint8_t> raw;
    Atom type;
    // A refusal or a timeout gives an empty list, just like a missing connection.
    if (!Convert(XInternAtom(m_dpy, "TARGETS", False), raw, &type)) return names;
    // Each name is a round trip: an owner offering thousands is cut short.
    for (size_t i = 0; i + 4 <= raw.size() && names.size() < 256; i += 4) {
        uint32_t a;
        std::memcpy(&a, raw.data() + i, 4);
        if (a == 0) continue;
        // An atom that does not exist makes a protocol error, not a crash.
        char* n = XGetAtomName(m_dpy, a);
        if (n) {
            names.emplace_back(n);
            XFree(n);
        }
    }
    return names;
}

bool CX11SelectionReader::Read(const char* target, std::vector<uint8_t>& out, std::string* typeName) {
    std::lock_guard lock(m_mutex);
    if (!m_dpy) return false;
    Atom type = None;
    if (!Convert(XInternAtom(m_dpy, target, False), out, &type)) return false;
    if (typeName) {
        // Stays an empty string when the type has no name to report.
        char* n = type ? XGetAtomName(m_dpy, type) : nullptr;
        *typeName = n ? n : "";
        if (n) XFree(n);
    }
    return true;
}

bool CX11SelectionReader::ReadSelection(const char* selection, const char* target, unsigned long time,
                                        std::vector<uint8_t>& out) {
    std::lock_guard lock(m_mutex);
    if (!m_dpy) return false;
    Atom type = None;
    // Differs from Read in naming the selection and passing the caller's timestamp, which lets the
    // owner tell which ownership period is meant.
    return Convert(XInternAtom(m_dpy, target, False), out, &type, XInternAtom(m_dpy, selection, False), Time(time));
}

}  // namespace platform_detail
#endif
