/*
 * Makes bare top-level windows that paint a colour and a label, and maps frame kinds to names and
 * context menu ids. CreateFrame passes a heap SPlainFrame through the creation parameter;
 * PlainFrameProc keeps it in the window's user data, paints from it and frees it when the window
 * ends. ApplySystemColours counts its calls per window handle, and ColourChanges reads that count
 * back.
 */
#include "app/frames/FrameFactory.h"

#include <algorithm>
#include <string>

#include "platform/Gdi.h"
#include "platform/Window.h"

namespace {

constexpr const char* kPlainFrameClass = "QVPlainFrame";

// What one window needs to paint itself, copied from the request so that the request need not
// outlive CreateFrame. The window's user data holds the pointer.
struct SPlainFrame {
    EFrameKind kind;
    int number;
    UINT dpi;
};

COLORREF KindColour(EFrameKind kind) {
    switch (kind) {
        case EFrameKind::kMasterFrame: return RGB(40, 70, 120);
        case EFrameKind::kSlaveFrame: return RGB(40, 100, 60);
        case EFrameKind::kInfoFrame: return RGB(120, 90, 30);
        case EFrameKind::kReportFrame: return RGB(110, 40, 90);
        case EFrameKind::kPatientFolderFrame: return RGB(90, 90, 90);
        case EFrameKind::kTranscribeFrame: return RGB(30, 100, 110);
        case EFrameKind::kMagnifier: return RGB(0, 0, 0);
    }
    // Reached only by a value outside the enumeration, since each enumerator returns above.
    return RGB(0, 0, 0);
}

LRESULT PlainFrameProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    // Null for messages that arrive before WM_NCCREATE has stored the pointer, hence the check in
    // WM_PAINT.
    auto* frame = reinterpret_cast<SPlainFrame*>(GetWindowLongPtr(hwnd, GWLP_USERDATA));
    switch (msg) {
        case WM_NCCREATE: {
            auto* cs = reinterpret_cast<CREATESTRUCT*>(lParam);
            // The case breaks instead of returning, so DefWindowProc gives the answer that lets
            // creation go on.
            SetWindowLongPtr(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(cs->lpCreateParams));
            break;
        }
        // WM_PAINT fills the whole client area, so erasing first would only add flicker.
        case WM_ERASEBKGND: return 1;
        case WM_PAINT: {
            PAINTSTRUCT ps;
            HDC dc = BeginPaint(hwnd, &ps);
            RECT client;
            GetClientRect(hwnd, &client);
            if (frame) {
                // The label's font height follows from the DPI: 96 gives 24 pixels and 144 gives
                // 36. The negative sign asks for character height rather than cell height.
                HBRUSH brush = CreateSolidBrush(KindColour(frame->kind));
                FillRect(dc, &client, brush);
                DeleteObject(brush);
                // The label grows with the monitor's DPI, as real frames do.
                HFONT font = CreateFont(-static_cast<int>(frame->dpi * 24 / 96), 700, false, false, "DejaVu Sans");
                // The old font is kept and selected again below, because a font must not be
                // deleted while a device context still uses it.
                HGDIOBJ old = SelectObject(dc, font);
                SetBkMode(dc, TRANSPARENT);
                SetTextColor(dc, RGB(255, 255, 255));
                // A slave frame with number 2 at 96 DPI reads "frame 2 @96 dpi"; a number of -1 is
                // left out, as in "info @96 dpi".
                std::string label = std::string(FrameKindName(frame->kind));
                if (frame->number >= 0) label += " " + std::to_string(frame->number);
                label += " @" + std::to_string(frame->dpi) + " dpi";
                DrawText(dc, label.c_str(), static_cast<int>(label.size()), &client,
                         DT_CENTER | DT_VCENTER | DT_SINGLELINE);
                SelectObject(dc, old);
                DeleteObject(font);
            }
            EndPaint(hwnd, &ps);
            return 0;
        }
        case WM_NCDESTROY:
            // WM_NCDESTROY is the last message a window gets, so nothing paints from the data
            // after this. The user data is zeroed to leave no dangling pointer.
            delete frame;
            SetWindowLongPtr(hwnd, GWLP_USERDATA, 0);
            break;
        default: break;
    }
    return DefWindowProc(hwnd, msg, wParam, lParam);
}

}  // namespace

// The name serves both as the painted label and as the window title that CreateFrame sets.
const char* FrameKindName(EFrameKind kind) {
    switch (kind) {
        case EFrameKind::kMasterFrame: return "master";
        case EFrameKind::kSlaveFrame: return "frame";
        case EFrameKind::kInfoFrame: return "info";
        case EFrameKind::kReportFrame: return "report";
        case EFrameKind::kPatientFolderFrame: return "folder";
        case EFrameKind::kTranscribeFrame: return "transcribe";
        case EFrameKind::kMagnifier: return "magnifier";
    }
    return "frame";
}

int ContextMenuIdForFrame(EFrameKind kind) {
    switch (kind) {
        case EFrameKind::kInfoFrame: return kInfoFrameMenu;
        case EFrameKind::kReportFrame: return kReportFrameMenu;
        case EFrameKind::kTranscribeFrame: return kTranscribeFrameMenu;
        case EFrameKind::kPatientFolderFrame: return kPatientFolderMenu;
        // Master and slave frames and the magnifier share the generic menu.
        default: return kGenericFrameMenu;
    }
}

HWND CPlainFrameFactory::CreateFrame(const SFrameRequest& request) {
    WNDCLASS existing;
    // The class is registered by the first frame only; later ones find it present.
    if (!GetClassInfo(kPlainFrameClass, &existing)) {
        WNDCLASS wc;
        wc.lpfnWndProc = PlainFrameProc;
        wc.lpszClassName = kPlainFrameClass;
        RegisterClass(&wc);
    }
    auto* data = new SPlainFrame{request.kind, request.number, request.dpi};
    const RECT& r = request.rect;
    // WS_VISIBLE is masked out, so the window starts hidden even when the requested style contains
    // it. The size comes from the rectangle's width and height, not its right and bottom edges.
    HWND h = CreateWindowEx(request.exStyle, kPlainFrameClass, FrameKindName(request.kind),
                            request.style & ~WS_VISIBLE, r.left, r.top, r.Width(), r.Height(), nullptr, 0,
                            data);
    if (!h) delete data;
    return h;
}

void CPlainFrameFactory::DestroyFrame(HWND frame) {
    // A null handle or a window already gone is ignored.
    if (frame && IsWindow(frame)) DestroyWindow(frame);
}

HWND CPlainFrameFactory::PanelAtPoint(HWND frame, POINT screen) {
    if (!frame || !IsWindow(frame)) return nullptr;
    RECT r;
    // The hit test uses screen coordinates; only then is a copy of the point converted for the
    // child search.
    if (!GetWindowRect(frame, &r) || !r.Contains(screen)) return nullptr;
    POINT client = screen;
    ScreenToClient(frame, &client);
    HWND child = ChildWindowFromPoint(frame, client);
    // ChildWindowFromPoint answers with the frame itself where no child lies, which counts as no
    // panel. It looks at direct children only.
    return child == frame ? nullptr : child;
}

void CPlainFrameFactory::ApplySystemColours(HWND frame) {
    // A linear search by handle: the first call for a frame adds an entry with 1, the next makes
    // it 2.
    auto it = std::find_if(m_colourChanges.begin(), m_colourChanges.end(),
                           [frame](const auto& entry) { return entry.first == frame; });
    if (it == m_colourChanges.end()) m_colourChanges.emplace_back(frame, 1);
    else ++it->second;
    InvalidateRect(frame, nullptr, TRUE);
}

int CPlainFrameFactory::ColourChanges(HWND frame) const {
    for (const auto& entry : m_colourChanges)
        if (entry.first == frame) return entry.second;
    return 0;
}
