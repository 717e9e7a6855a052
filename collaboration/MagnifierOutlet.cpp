/*
 * Carries the state of the host's active glass between members as short texts, each a word field
 * followed by its arguments. The Send methods read the local glass, and OnReceive cuts off the
 * word and hands the rest to the matching handler, which applies it to this viewer's glass. The
 * flag m_activeMoves links the handlers: "nodraw" clears it, so that later sizes and positions
 * change the glass without showing it, and "show", a session start or taking control sets it
 * again. Handlers use the active glass unchecked, so they rely on OnReceive having made sure of
 * one.
 */
#include "collaboration/MagnifierOutlet.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>

#include "layout/GridCollection.h"
#include "layout/GridCell.h"
#include "layout/ImageCellPanel.h"
#include "layout/PanelDescription.h"
#include "platform/Window.h"
#include "settings/TextHelpers.h"
#include "stream/CollabConnection.h"
#include "viewport/ImagePanel.h"
#include "viewport/MagnifierWindow.h"
#include "viewport/TileImg.h"
#include "viewport/TileView.h"

namespace {

// Zooms come from peers as well as from the glass. Clamping would let a NaN through, so a value
// that is not finite becomes the minimum; 35 becomes 20 and 0.2 becomes 1.
double ClampGlassZoom(double zoom) {
    if (!std::isfinite(zoom)) return CMagnifierOutlet::kMinZoom;
    return std::clamp(zoom, CMagnifierOutlet::kMinZoom, CMagnifierOutlet::kMaxZoom);
}

// In screen coordinates, so callers convert before comparing it with a point in a view.
POINT GlassWindowCentre(HWND window) {
    RECT r{};
    GetWindowRect(window, &r);
    return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
}

// How peers name a tile view: its cell's description as a field, then its
// column and row among the panel's tiles; empty for a view in no cell.
std::string GlassViewAddress(CTileView& view) {
    CImagePanel* panel = view.GetPanel();
    CGridCollection* grid = GetDescriptionCollection();
    if (!panel || !grid || panel->m_nTileCols <= 0) return {};
    ICellPanel* cellPanel = nullptr;
    // The panel is matched by address, since a tile view knows its image panel but not the cell
    // that holds it.
    grid->ForEachCell([&](CGridCell& cell) {
        auto* content = dynamic_cast<CImageCellPanel*>(cell.GetContent());
        if (content && &content->Panel() == panel) cellPanel = content;
    });
    const auto& views = panel->GetViews();
    const auto it = std::find(views.begin(), views.end(), &view);
    if (!cellPanel || it == views.end()) return {};
    const int index = int(it - views.begin());
    // Tiles are numbered row by row: with 3 columns, index 5 gives column 2 and row 1. GlassViewAt
    // reads the parts back in this order.
    return CCollabOutlet::FieldText(DescribePanel(cellPanel)) + std::to_string(index % panel->m_nTileCols) + " " +
           std::to_string(index / panel->m_nTileCols) + " ";
}

// The tile view an address names; null for none.
CTileView* GlassViewAt(std::string_view& text) {
    std::string description;
    int32_t column = 0, row = 0;
    if (!ReadTextField(text, description) || !ParseDecimalInt(text, column) || !ParseDecimalInt(text, row))
        return nullptr;
    // The description is looked up in this viewer's own grid. An unknown one and a panel of
    // another kind both end as null here.
    auto* content = dynamic_cast<CImageCellPanel*>(FindPanelFromDescription(description));
    if (!content || column < 0 || row < 0) return nullptr;
    return content->Panel().GetViewAt(column, row);
}

}  // namespace

// ------------------------------------------------------------------ sending

void CMagnifierOutlet::SendShow() {
    // Without a glass nothing is sent, so peers keep what they have; a glass whose window is not
    // made yet is reported as hidden.
    CMagnifierWindow* window = m_host ? m_host->ActiveMagnifier() : nullptr;
    if (!window) return;
    const bool shown = window->IsWindow() && IsWindowVisible(window->GetSafeHwnd());
    SendText(FieldText("show") + (shown ? "y" : "n"), nullptr, 0);
}

std::string CMagnifierOutlet::PositionText() {
    CMagnifierWindow* window = m_host ? m_host->ActiveMagnifier() : nullptr;
    if (!window || !window->IsWindow()) return {};
    CTileView* view = window->GetViewUnderCentre();
    const CTileImg* tile = view ? view->GetTile() : nullptr;
    // Only a glass that shows an image stands over an image point; another
    // keeps its place relative to its monitor.
    if (!tile || !window->ShowedImage()) {
        const SCardMonitors monitors = m_host->Monitors();
        if (monitors.rects.empty()) return {};
        RECT r{};
        GetWindowRect(window->GetSafeHwnd(), &r);
        return "w" + FieldText(WriteWindowPosition(monitors, r));
    }
    // The centre goes from screen to client to image coordinates, which makes the sent point
    // independent of this viewer's zoom and pan.
    POINT centre = GlassWindowCentre(window->GetSafeHwnd());
    ScreenToClient(view->GetSafeHwnd(), &centre);
    const POINT image = tile->MapViewPointToImage(centre, false);
    const std::string address = GlassViewAddress(*view);
    if (address.empty()) return {};
    return "t" + FieldText(address) + std::to_string(image.x) + " " + std::to_string(image.y) + " ";
}

void CMagnifierOutlet::SendPosition() {
    // An empty body is not sent either, so a glass with no describable place leaves the peers'
    // glasses where they are.
    if (!GetSendFlags()) return;
    const std::string body = PositionText();
    if (body.empty()) return;
    SendText(FieldText("pos") + body, nullptr, 0);
}

void CMagnifierOutlet::SendSize() {
    CMagnifierWindow* window = m_host ? m_host->ActiveMagnifier() : nullptr;
    if (!window || !window->IsWindow()) return;
    RECT r{};
    GetWindowRect(window->GetSafeHwnd(), &r);
    SendText(FieldText("size") + std::to_string(r.right - r.left) + " " + std::to_string(r.bottom - r.top) + " ",
             nullptr, 0);
}

void CMagnifierOutlet::SendZoom() {
    CMagnifierWindow* window = m_host ? m_host->ActiveMagnifier() : nullptr;
    if (!window) return;
    char zoom[64];
    // A zoom of 2.5 travels as "2.500000 "; OnZoom ignores the text if the closing blank is
    // missing.
    std::snprintf(zoom, sizeof zoom, "%f ", window->GetZoom());
    SendText(FieldText("zoom") + zoom, nullptr, 0);
}

void CMagnifierOutlet::SendNoDraw() { SendText(FieldText("nodraw"), nullptr, 0); }

// The order matters. "nodraw" comes first so that a receiving glass takes its zoom, size and place
// unseen, and "show" last lifts that and settles whether it is visible. Size precedes position
// because resizing keeps the top left corner and so would shift a centre already placed.
void CMagnifierOutlet::SendFullState() {
    CMagnifierWindow* window = m_host ? m_host->ActiveMagnifier() : nullptr;
    CCollabConnection* connection = Connection();
    if (!window || !connection) return;
    // A recording takes the frames one by one.
    const bool batch = !connection->Capturing();
    if (batch) connection->BeginBatch();
    SendNoDraw();
    SendZoom();
    SendSize();
    // A position makes a member without a glass open one, so a hidden glass sends none.
    if (window->IsWindow() && IsWindowVisible(window->GetSafeHwnd())) SendPosition();
    SendShow();
    if (batch) connection->EndBatch(nullptr);
}

void CMagnifierOutlet::OnSessionStart() {
    // With no active glass the previously saved zoom stays; it is 1.0 at first.
    if (CMagnifierWindow* window = m_host ? m_host->ActiveMagnifier() : nullptr) m_savedZoom = window->GetZoom();
    m_activeMoves = 1;
}

void CMagnifierOutlet::OnSessionEnd() {
    CMagnifierWindow* window = m_host ? m_host->ActiveMagnifier() : nullptr;
    if (!window) return;
    if (window->IsWindow() && IsWindowVisible(window->GetSafeHwnd())) window->ShowAgain();
    const double zoom = ClampGlassZoom(m_savedZoom);
    window->SetFactor(zoom);
    SendZoom();
    m_host->SetLinkedMagnifierZoom(zoom);
}

void CMagnifierOutlet::OnTakeControl() {
    CMagnifierWindow* window = m_host ? m_host->ActiveMagnifier() : nullptr;
    if (window && window->IsWindow() && IsWindowVisible(window->GetSafeHwnd())) {
        window->ShowAgain();
        SendPosition();
    }
    m_activeMoves = 1;
}

// ------------------------------------------------------------------ receiving

void CMagnifierOutlet::OnReceive(const uint8_t* body, uint32_t length, int) {
    if (!body || length == 0 || !m_host) return;
    std::string_view cursor(reinterpret_cast<const char*>(body), length);
    // The text ends at the first zero byte, or at the frame's end when there is none.
    if (const size_t end = cursor.find('\0'); end != std::string_view::npos) cursor = cursor.substr(0, end);
    std::string word;
    if (!ReadTextField(cursor, word)) return;
    // The holder's glass shows here too: a member without one opens one.
    const bool shows = (word == "show" && !cursor.empty() && cursor.front() == 'y') || word == "pos";
    // Without a glass, only "show" with "y" or "pos" may open one, and only while m_activeMoves is
    // set. Any other word is dropped then, "nodraw" included, which leaves the flag as it was.
    if (!m_host->ActiveMagnifier() && !(shows && m_activeMoves && m_host->OpenMagnifier())) return;
    if (word == "show") OnShow(cursor);
    else if (word == "pos") OnPosition(cursor);
    else if (word == "size") OnSize(cursor);
    else if (word == "zoom") OnZoom(cursor);
    else if (word == "nodraw") m_activeMoves = 0;
}

void CMagnifierOutlet::ShowIfActive(CMagnifierWindow& window) {
    if (!m_activeMoves || !window.IsWindow()) return;
    // In state 0 the glass is shown at the centre its window already has, so showing it does not
    // move it.
    if (window.GetState() == 0) window.ShowAt(GlassWindowCentre(window.GetSafeHwnd()));
    else window.ShowAgain();
}

void CMagnifierOutlet::OnShow(std::string_view text) {
    CMagnifierWindow& window = *m_host->ActiveMagnifier();
    // Set before ShowIfActive, which does nothing while the flag is 0; "n" sets it too.
    m_activeMoves = 1;
    if (text.empty()) return;
    if (text.front() == 'y') ShowIfActive(window);
    else if (text.front() == 'n') window.Hide();
}

void CMagnifierOutlet::OnPosition(std::string_view text) {
    CMagnifierWindow& window = *m_host->ActiveMagnifier();
    if (text.empty() || !window.IsWindow()) return;
    if (text.front() == 'w') {
        text.remove_prefix(1);
        std::string position;
        if (!ReadTextField(text, position)) return;
        RECT r{};
        GetWindowRect(window.GetSafeHwnd(), &r);
        // Its centre keeps its place relative to the monitor's, on this
        // viewer's monitors.
        const std::optional<RECT> target = MapWindowPosition(m_host->Monitors(), r, position, true);
        if (!target) return;
        UINT flags = SWP_NOZORDER | SWP_NOSIZE;
        // While the flag is cleared the glass is moved without taking the activation from the
        // window the reader works in.
        if (!m_activeMoves) flags |= SWP_NOACTIVATE;
        SetWindowPos(window.GetSafeHwnd(), nullptr, target->left, target->top, 0, 0, flags);
        ShowIfActive(window);
        return;
    }
    if (text.front() != 't') return;
    text.remove_prefix(1);
    std::string address;
    int32_t x = 0, y = 0;
    // Everything is parsed before the glass is touched, so a damaged text changes nothing.
    if (!ReadTextField(text, address) || !ParseDecimalInt(text, x) || !ParseDecimalInt(text, y)) return;
    std::string_view named(address);
    CTileView* view = GlassViewAt(named);
    if (!view || !view->GetSafeHwnd()) return;
    m_tileDescription = address;
    const CTileImg* tile = view->GetTile();
    // The peer's image point is mapped through this viewer's own tile; a view without a tile uses
    // its top left corner instead.
    POINT target = tile ? tile->MapPointByOrientation(POINT{x, y}) : POINT{0, 0};
    ClientToScreen(view->GetSafeHwnd(), &target);
    const POINT centre = GlassWindowCentre(window.GetSafeHwnd());
    // The glass moves by the offset that puts its centre on the point.
    const int64_t dx = int64_t{target.x} - centre.x, dy = int64_t{target.y} - centre.y;
    // The difference is taken in 64 bits because the point comes from a peer: 2147483647 minus a
    // centre of -100 would overflow an int. Here it ends as 1000000.
    const POINT offset{int(std::clamp<int64_t>(dx, -1000000, 1000000)), int(std::clamp<int64_t>(dy, -1000000, 1000000))};
    window.AttachToPanel(offset, false);
    ShowIfActive(window);
}

void CMagnifierOutlet::OnSize(std::string_view text) {
    CMagnifierWindow& window = *m_host->ActiveMagnifier();
    int32_t width = 0, height = 0;
    if (!ParseDecimalInt(text, width) || !ParseDecimalInt(text, height) || !window.IsWindow()) return;
    // The glass keeps its own limits.
    width = std::clamp(width, window.GetMinSize(), window.GetMaxSize());
    height = std::clamp(height, window.GetMinSize(), window.GetMaxSize());
    UINT flags = SWP_NOZORDER | SWP_NOMOVE;
    if (!m_activeMoves) flags |= SWP_NOACTIVATE;
    // The top left corner stays, so growing from 200 to 300 moves the centre by 50 each way until
    // the next position arrives.
    SetWindowPos(window.GetSafeHwnd(), nullptr, 0, 0, width, height, flags);
    ShowIfActive(window);
}

void CMagnifierOutlet::OnZoom(std::string_view text) {
    CMagnifierWindow& window = *m_host->ActiveMagnifier();
    // A number, and the blank that ends it.
    if (text.find(' ') == std::string_view::npos) return;
    const std::string number(text);
    double zoom = 0;
    // Text that does not start with a number leaves the zoom alone. A readable 50 is cut to 20,
    // and "nan", which also scans, becomes 1.
    if (std::sscanf(number.c_str(), "%lf", &zoom) != 1) return;
    zoom = ClampGlassZoom(zoom);
    window.SetFactor(zoom);
    SendZoom();
    m_host->SetLinkedMagnifierZoom(zoom);
}
