#pragma once
// Inside the X11 backend only.
#ifdef QV_HAVE_X11
#include <X11/Xlib.h>

#include <mutex>
#include <string>
#include <vector>

#include "platform/Types.h"

namespace platform_detail {

// Reads the CLIPBOARD selection that another client owns, on a connection
// of its own: the caller waits for the owner's answer there, so the
// backend's event thread (and every window thread) keeps running meanwhile.
class CX11SelectionReader {
public:
    ~CX11SelectionReader();
    // False when the server cannot be reached.
    bool Open(const char* displayName);
    // The targets the owner offers (atom names).
    std::vector<std::string> Targets();
    // The data of one target; false on refusal, timeout or more than the
    // size limit. Large transfers (INCR) are taken in pieces.
    bool Read(const char* target, std::vector<uint8_t>& out, std::string* type = nullptr);
    // The same of another selection (a drag's), as it stood at `time`.
    bool ReadSelection(const char* selection, const char* target, unsigned long time, std::vector<uint8_t>& out);

private:
    bool Convert(Atom target, std::vector<uint8_t>& out, Atom* type, Atom selection = 0, Time time = CurrentTime);
    bool WaitFor(int eventType, Atom property, XEvent& out, int timeoutMs);

    std::mutex m_mutex;
    Display* m_dpy = nullptr;
    Window m_window = 0;
    Atom m_clipboard = 0, m_property = 0, m_incr = 0;
};

// Target names that carry each of the layer's formats, best first.
std::vector<const char*> X11TargetsFor(UINT format);
// Turns what a target delivered into the layer's format (text to UTF-8,
// BMP or PNG to a DIB or PNG). False when the data is malformed.
bool X11ConvertIncoming(UINT format, const std::string& target, const std::vector<uint8_t>& in,
                        std::vector<uint8_t>& out);
// And the other way, for a client asking this program; empty: refused.
std::vector<uint8_t> X11ConvertOutgoing(const std::string& target, std::string* type);

}  // namespace platform_detail
#endif
