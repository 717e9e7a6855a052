/*
 * Places toolbars in rows on a strip window and fits their widths to its length. Create sets the
 * first row point before the rows builder runs, because AddToolbar takes each position from
 * m_rows. Layout restarts m_rows and places the entries again; ShareLength changes widths based on
 * the positions last stored and then calls Layout. When the thickness differs after an insertion
 * or a layout, the manager is asked to lay out again, unless an update is open. The logo is remade
 * when the thickness or the darkness of the background changes.
 */
#include "widgets/FrameToolbarContainer.h"

#include <algorithm>

#include "widgets/IconManager.h"
#include "widgets/ToolbarManager.h"
#include "widgets/ToolbarMetrics.h"
#include "widgets/WidgetServices.h"

CTQFrameToolbarContainer::CTQFrameToolbarContainer(CToolbarManager* manager)
    : ITQToolbarContainer(manager), m_manager(manager) {
    if (manager) m_metrics = manager->GetMetrics();
}

// The toolbars go first, while the strip window that is the parent of theirs still exists.
CTQFrameToolbarContainer::~CTQFrameToolbarContainer() {
    DeleteAllToolbars();
    DestroyWindow();
}

POINT CTQFrameToolbarContainer::FirstPoint() const {
    const int indent = m_metrics ? m_metrics->Scale(0.125f) : 0;
    return m_orientation == 0 ? POINT{indent, 0} : POINT{0, indent};
}

int CTQFrameToolbarContainer::GetThickness() const {
    const POINT next = m_rows.NextRow();
    return m_orientation == 0 ? next.y : next.x;
}

ITQToolbar* CTQFrameToolbarContainer::ToolbarAt(size_t index) const {
    if (index >= m_toolbars.size()) return nullptr;
    return std::next(m_toolbars.begin(), static_cast<ptrdiff_t>(index))->toolbar;
}

bool CTQFrameToolbarContainer::Create(HWND managerWindow, int orientation, int containerId) {
    m_orientation = orientation;
    m_id = containerId;
    RECT r{};
    ::GetClientRect(managerWindow, &r);
    // The strip starts without thickness. For a vertical one this makes the width 0, so the
    // sharing at the end of Create is skipped.
    if (orientation == 0) r.bottom = r.top;
    else r.right = r.left;
    m_rows.Reset(FirstPoint(), m_metrics ? m_metrics->Scale(0.125f) : 0);
    if (!EnsureClass(kClassName, CS_HREDRAW | CS_VREDRAW, LoadCursor(nullptr, IDC_ARROW))) return false;
    if (!CreateEx(WS_EX_COMPOSITED, kClassName, "", WS_CHILD | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, r, managerWindow))
        return false;
    // An id of -1 stands for a strip without stored toolbars: nothing is built here or in
    // RemoveAllToolbars.
    if (IToolbarRowsBuilder* builder = GetToolbarRowsBuilder(); builder && containerId != -1)
        builder->BuildToolbarRows(containerId, *this);
    if (r.right > r.left) ShareLength(r.right - r.left);
    return true;
}

void CTQFrameToolbarContainer::DrawBackground(const SBackgroundPaint& p) {
    if (!m_metrics) return;
    const RECT client = GetClientRect();
    DrawContainerGradient(*m_metrics, p, client.bottom);
    if (m_logo) {
        // The offset turns strip coordinates into those of the surface being painted. With a
        // client width of 800, offsetX 100, a logo 60 wide and a margin of 16, x is 624.
        const int x = client.right - p.offsetX - m_logo->Width() - client.left - m_metrics->Scale(1.0f);
        p.graphics->DrawImage(*m_logo, static_cast<float>(x), static_cast<float>(-p.offsetY));
    }
}

gfx::Color CTQFrameToolbarContainer::GetBackgroundColor(gfx::Color fill, POINT at) {
    if (!m_metrics) return fill;
    // Without height yet the colour is that of the bottom, not a division
    // by zero.
    return ContainerGradientColor(*m_metrics, at.y, GetClientRect().bottom, false);
}

void CTQFrameToolbarContainer::Place(SToolbarData& entry) {
    ITQToolbar* t = entry.toolbar;
    const POINT at = m_rows.Place(entry.rowStart, t->GetWidth(), t->GetHeight());
    if (HWND hwnd = t->GetWnd()) {
        // The parent is changed before the move, because MoveWindow takes a child's position
        // relative to its parent.
        if (GetParent(hwnd) != GetSafeHwnd()) SetParent(hwnd, GetSafeHwnd());
        MoveWindow(hwnd, at.x, at.y, t->GetWidth(), t->GetHeight(), TRUE);
    }
    // ShareLength reads the stored position to find where a row ends, so it is kept even for a
    // toolbar that has no window yet.
    t->m_x = at.x;
    t->m_y = at.y;
}

ITQToolbarContainer::Position CTQFrameToolbarContainer::AddToolbar(ITQToolbar* toolbar, int rowStart, int index) {
    if (!toolbar) return nullptr;
    // Read before the insertion, as Place moves the row points from which the thickness is worked
    // out.
    const int before = GetThickness();
    Position at = InsertRecord(toolbar, rowStart, index);
    Place(*at);
    UpdateLogo();
    ThicknessMayHaveChanged(before);
    return at;
}

void CTQFrameToolbarContainer::ThicknessMayHaveChanged(int before) {
    if (GetThickness() != before && m_manager && m_updateCount == 0) m_manager->Relayout();
}

void CTQFrameToolbarContainer::Layout() {
    const int before = GetThickness();
    m_rows.Reset(FirstPoint(), m_metrics ? m_metrics->Scale(0.125f) : 0);
    for (SToolbarData& entry : m_toolbars) Place(entry);
    ThicknessMayHaveChanged(before);
}

void CTQFrameToolbarContainer::ReleaseToolbars() { DeleteAllToolbars(); }

void CTQFrameToolbarContainer::RemoveAllToolbars() {
    m_rows.Clear();
    DeleteAllToolbars();
    // The row points must be back at the start before the builder adds toolbars, or the new ones
    // would not begin at the first row.
    m_rows.Reset(FirstPoint(), m_metrics ? m_metrics->Scale(0.125f) : 0);
    if (IToolbarRowsBuilder* builder = GetToolbarRowsBuilder(); builder && m_id != -1)
        builder->BuildToolbarRows(m_id, *this);
}

// A strip without a manager counts as locked, whatever the setting says.
bool CTQFrameToolbarContainer::IsLocked() const { return !m_manager || WidgetServices().IsToolbarLocked(); }

bool CTQFrameToolbarContainer::IsRedrawDeferred() const {
    HWND hwnd = GetSafeHwnd();
    return hwnd && WidgetServices().IsWindowInBatchUpdate(GetAncestor(hwnd, GA_ROOT));
}

bool CTQFrameToolbarContainer::EndUpdate() {
    // A call without an open update changes nothing and returns false, so the count never goes
    // below 0 here.
    if (m_updateCount <= 0) return false;
    --m_updateCount;
    UpdateLogo();
    // Toolbars filled in again at the strip's present length share it as a
    // resize would have them.
    if (m_updateCount == 0 && GetClientRect().right > 0) ShareLength(GetClientRect().right);
    return true;
}

void CTQFrameToolbarContainer::UpdateLogo() {
    const int height = static_cast<int>(m_rows.NextRow().y);
    CIconManager* icons = GetIconManager();
    const uint32_t id = icons && icons->IsDarkBackground() ? kLogoOnDark : kLogoOnLight;
    // This runs on each insertion and each EndUpdate, so a logo that still has the right height
    // and id is kept rather than scaled and tinted again.
    if (m_logo && m_logo->Height() == height && m_logoId == id) return;
    m_logo.reset();
    m_logoId = 0;
    const gfx::CBitmap* image = icons ? icons->GetImage(id) : nullptr;
    if (!image || height <= 0 || !m_metrics) return;
    // The width keeps the image's proportions, rounded down: 300 by 100 at height 40 gives 120. A
    // very narrow image can round to 0, and then there is no logo.
    const int width = height * image->Width() / image->Height();
    if (width <= 0) return;
    // The glyph in the toolbar text colour, then laid down at a quarter of
    // its opacity.
    gfx::CBitmap tinted(image->Width(), image->Height());
    {
        // GetImage hands out the bitmap owned by the PNG cache, so the tint goes on a copy.
        gfx::CGraphics g(tinted);
        g.DrawImage(*image, 0, 0);
    }
    TintGlyph(tinted, KitColorRef(*m_metrics, kToolbarTextColor), KitColorRef(*m_metrics, kToolbarBackgroundLightColor));
    m_logo = std::make_unique<gfx::CBitmap>(width, height);
    gfx::CGraphics g(*m_logo);
    g.SetInterpolationMode(gfx::InterpolationMode::HighQualityBicubic);
    gfx::ColorMatrix matrix;
    matrix.m[3][3] = 0.25f;
    g.DrawImage(tinted, {0, 0, static_cast<float>(width), static_cast<float>(height)}, matrix);
    m_logoId = id;
}

void CTQFrameToolbarContainer::OnPaint(HDC hdc, const PAINTSTRUCT&) {
    gfx::CGraphics g(hdc);
    if (!g.Ok()) return;
    if (CIconManager* icons = GetIconManager()) icons->SetHighQuality(g);
    const RECT r = GetClientRect();
    DrawBackground({&g, 0, 0, r.right, r.bottom, 0, 0});
}

void CTQFrameToolbarContainer::OnSize(UINT, int cx, int) {
    ShareLength(cx);
    Default();
}

void CTQFrameToolbarContainer::ShareLength(int cx) {
    // Rows: runs of entries, each started by a row start (or the first).
    std::vector<std::vector<ITQToolbar*>> rows;
    for (SToolbarData& entry : m_toolbars) {
        if (rows.empty() || entry.rowStart == 1) rows.emplace_back();
        rows.back().push_back(entry.toolbar);
    }
    // The logo at the right end of a horizontal strip is kept clear: on a
    // narrow monitor the toolbars give way rather than run under it.
    const int logo = m_orientation == 0 && m_logo && m_metrics ? m_logo->Width() + m_metrics->Scale(1.0f) : 0;
    bool changed = false;
    for (auto& row : rows) {
        ITQToolbar* last = row.back();
        // The gap between the end of the row's last toolbar and the usable length; negative when
        // the row is too long.
        int free = cx - logo - last->m_x - last->GetWidth();
        // From the right, each toolbar is asked to give up the whole remaining excess but may stop
        // earlier. With free at -50, a last toolbar 150 wide is asked for 100; if it stops at 120,
        // free becomes -20 and its left neighbour is asked for 20 less.
        for (size_t i = row.size(); free < 0 && i-- > 0;) {
            const int before = row[i]->GetWidth();
            const int after = row[i]->SetWidth(before + free, false);
            if (after != before) changed = true;
            free += before - after;
        }
        // Spare length goes out from the left, up to each preferred width. With free at 60, a
        // toolbar of 100 that prefers 140 is offered 40, and if it takes them the next one can
        // have 20.
        for (size_t i = 0; free > 0 && i < row.size(); ++i) {
            const int before = row[i]->GetWidth();
            const int full = row[i]->GetPreferredWidth();
            if (before >= full) continue;
            const int after = row[i]->SetWidth(before + std::min(free, full - before), false);
            if (after != before) changed = true;
            free -= after - before;
        }
    }
    // The new widths leave the neighbours' stored positions out of date, so the rows are placed
    // again; without a change the layout is spared.
    if (changed) Layout();
}
