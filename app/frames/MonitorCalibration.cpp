/*
 * Runs the two-ruler dialog and turns the scales it ends with into millimetres per pixel for a
 * frame's record. CalibrateFrameRecord builds and runs the dialog; OnInitDialog seeds both rulers
 * from the record, the mouse and key handlers change them through SScreenRuler::SetScale, and
 * PaintOverlay draws them. Until the first OK, m_disclaimerPage holds back both the rulers' input
 * and their painting. Painting also feeds input: DrawRuler stores where the labels went, and
 * HitTest accepts presses there. The calibration is written only after the dialog has returned,
 * and only if the record still exists.
 */
#include "app/frames/MonitorCalibration.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "app/dialogs/ModalManager.h"
#include "app/frames/MainFrames.h"
#include "app/settings/ProfileAccess.h"
#include "platform/MessageQueue.h"
#include "platform/Window.h"
#include "resources/StringTable.h"
#include "widgets/ToolbarMetrics.h"

namespace {

constexpr int kNextText = 41997, kOkText = 41990, kLabelText = 42148;
constexpr int kNotCalibrated = 41085, kRequested = 41086, kRecalibrate = 41087;

std::string Text(int id) { return std::string(LoadStringText(id)); }

// The right and bottom edges are outside, so an empty rectangle, such as the labels before the
// first paint, contains no point.
bool Inside(const RECT& r, POINT p) { return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom; }

}  // namespace

// --- SScreenRuler ---

bool SScreenRuler::SetScale(double value) {
    // std::clamp would let a NaN through, since its comparisons with one are false.
    if (!std::isfinite(value)) return false;
    const double limited = std::clamp(value, kMinScale, kMaxScale);
    if (limited == scale) return false;
    scale = limited;
    return true;
}

bool SScreenRuler::HitTest(POINT p) const { return Inside(area, p) || Inside(labels, p); }

bool SScreenRuler::Press(POINT p) {
    if (dragging || scale < 0.0001 || !HitTest(p)) return false;
    const double offset = Offset(p);
    // Stays fixed for the whole drag: 200 pixels from the zero at scale 20 is the 10 cm mark,
    // which Drag then keeps under the pointer.
    grab = offset / scale;
    // A press at or before the zero cannot stretch the ruler.
    dragging = offset > 0 && grab > 0;
    return dragging;
}

// Picks the scale that puts the grabbed mark at the pointer: with 10 cm grabbed, a move to 250
// pixels gives 25 pixels per centimetre. The result is also false when the scale is already at its
// limit, so the callers skip the repaint.
bool SScreenRuler::Drag(POINT p) {
    if (!dragging || grab <= 0.0001) return false;
    return SetScale(Offset(p) / grab);
}

// The ticks stop 6 pixels short of the area's end, and DrawRuler's base line runs 5 further. For
// an area from 0 to 600 the origin is 1, the extent 599 and the length 593.
int SScreenRuler::Length() const {
    const int extent = horizontal ? area.right - origin.x : area.bottom - origin.y;
    return std::max(0, extent - 6);
}

// --- CDialogMonitorCalib ---

CDialogMonitorCalib::CDialogMonitorCalib(CMainFrmInfo* record, int requested, bool showDisclaimer,
                                         std::function<void()> acceptDisclaimer, IToolbarMetrics* metrics,
                                         HWND parent)
    : CQVDialog(kTemplate, metrics, parent), m_record(record), m_requested(requested),
      m_disclaimerPage(showDisclaimer), m_acceptDisclaimer(std::move(acceptDisclaimer)) {
    m_vertical.horizontal = false;
}

CDialogMonitorCalib::~CDialogMonitorCalib() {
    // Non-zero only if DoModal was left before its own unhooking, by an exception for example. The
    // hook's lambda holds this and must not outlive the dialog.
    if (m_keys) UnhookThreadKey(m_keys);
}

int CDialogMonitorCalib::DoModal() {
    // The cursor keys step the rulers whichever control has the focus.
    m_keys = SetThreadKeyHook([this](UINT vk, LPARAM) {
        if (IsRunning() && !m_disclaimerPage) OnRulerKey(vk);
    });
    const int result = CQVDialog::DoModal();
    UnhookThreadKey(m_keys);
    m_keys = 0;
    // Cancel on the disclaimer page with the box checked still switches it off.
    if (result != 1 && m_disclaimerPage && GetCheck(kDontShow) && m_acceptDisclaimer) m_acceptDisclaimer();
    return result;
}

// Rounds each edge from its unrounded position instead of adding a rounded width. With a unit of
// 32 and no margin, kHorizontal runs from 57.6 to 640 and gives 58 and 640.
RECT CDialogMonitorCalib::ContentRect(const SUnits& u) const {
    const float unit = static_cast<float>(m_metrics->Scale(1.0f));
    const float left = GetMargin() * unit, top = (GetMargin() + GetTopOffset()) * unit;
    return RECT{static_cast<int32_t>(left + u.x * unit + 0.5f), static_cast<int32_t>(top + u.y * unit + 0.5f),
                static_cast<int32_t>(left + (u.x + u.width) * unit + 0.5f),
                static_cast<int32_t>(top + (u.y + u.height) * unit + 0.5f)};
}

void CDialogMonitorCalib::SetUpRuler(SScreenRuler& ruler, const RECT& area) {
    ruler.area = area;
    ruler.labels = RECT{};
    ruler.origin = POINT{area.left + 1, area.top + 1};
    const int thickness = ruler.horizontal ? area.bottom - area.top : area.right - area.left;
    gfx::CBitmap scratch(1, 1);
    gfx::CGraphics g(scratch);
    int d = thickness * 2 / 3;
    if (m_labelFont && g.Ok()) {
        // A digit's height is what a label needs beside the long ticks, which are twice
        // tickLength. A thickness of 45 and a label 16 high leave 29, so the ticks are 14 and 28
        // pixels.
        const gfx::RectF box = g.MeasureString("0", *m_labelFont, {0, 0, 1000, 1000}, gfx::StringFormat{});
        d = thickness - static_cast<int>(std::ceil(box.Height));
        if (d < 4) d = 3;
    }
    ruler.tickLength = std::max(1, d / 2);
}

void CDialogMonitorCalib::OnInitDialog() {
    const float unit = static_cast<float>(m_metrics->Scale(1.0f));
    // Points become pixels at 96 per inch, then follow the toolbar unit, with 32 as size one: 9
    // points at unit 32 are 12 pixels.
    m_labelFont = std::make_unique<gfx::CFont>(kDefaultFontFamily, kDefaultFontPoints * 96.0f / 72.0f * unit / 32.0f);
    // Both rulers as thick as the thinner placeholder.
    RECT horizontal = ContentRect(kHorizontal), vertical = ContentRect(kVertical);
    const int32_t thickness = std::min(horizontal.bottom - horizontal.top, vertical.right - vertical.left);
    horizontal.bottom = horizontal.top + thickness;
    vertical.right = vertical.left + thickness;
    double scaleX = 20.0, scaleY = 20.0;
    // calibX and calibY are millimetres per pixel, the inverse of the ruler's scale: 0.25 becomes
    // 40 pixels per centimetre. A value near zero on either axis would blow up the division, so
    // both then keep the default of 20; SetScale limits the rest.
    if (m_record != nullptr && m_record->calibrated && m_record->calibX > 0.0001 && m_record->calibY > 0.0001) {
        scaleX = 10.0 / m_record->calibX;
        scaleY = 10.0 / m_record->calibY;
    }
    m_horizontal.SetScale(scaleX);
    m_vertical.SetScale(scaleY);
    SetUpRuler(m_horizontal, horizontal);
    SetUpRuler(m_vertical, vertical);
    if (m_record != nullptr) {
        if (!m_record->calibrated) m_message = Text(kNotCalibrated);
        else if (m_requested) m_message = Text(kRequested);
        else if (m_record->recalibrate) m_message = Text(kRecalibrate);
    }
    ShowText(kDisclaimerText, Text(41079) + Text(41080) + Text(41081) + Text(41082));
    ShowCheck(kDontShow, 0);
    if (m_disclaimerPage) SetButtonText(1, Text(kNextText));
    else ShowRulerPage();
}

void CDialogMonitorCalib::ShowRulerPage() {
    m_disclaimerPage = false;
    if (HWND box = ControlWindow(kDontShow)) ShowWindow(box, SW_HIDE);
    SetButtonText(1, Text(kOkText));
    SetFocus(GetSafeHwnd());
    Repaint();
}

void CDialogMonitorCalib::Repaint() {
    if (GetSafeHwnd()) InvalidateRect(GetSafeHwnd(), nullptr, FALSE);
}

// The first OK only turns the page and returns false; the one on the ruler page returns true.
bool CDialogMonitorCalib::OnOK() {
    if (!m_disclaimerPage) return true;
    if (CurrentCheck(kDontShow) && m_acceptDisclaimer) m_acceptDisclaimer();
    ShowRulerPage();
    return false;
}

void CDialogMonitorCalib::OnRulerKey(UINT vk) {
    SScreenRuler* ruler = vk == VK_LEFT || vk == VK_RIGHT ? &m_horizontal
                          : vk == VK_UP || vk == VK_DOWN   ? &m_vertical
                                                           : nullptr;
    if (ruler == nullptr) return;
    const double step = vk == VK_RIGHT || vk == VK_DOWN ? 0.1 : -0.1;
    if (ruler->SetScale(ruler->scale + step)) Repaint();
}

void CDialogMonitorCalib::OnLButtonDown(WPARAM flags, POINT pt) {
    // The vertical ruler is tried only if the horizontal one refuses, so one ruler at most is
    // dragged. The capture keeps the moves coming when the pointer leaves the window.
    if (!m_disclaimerPage && !m_horizontal.dragging && !m_vertical.dragging &&
        (m_horizontal.Press(pt) || m_vertical.Press(pt))) {
        SetCapture(GetSafeHwnd());
        return;
    }
    CQVDialog::OnLButtonDown(flags, pt);
}

void CDialogMonitorCalib::OnMouseMove(WPARAM flags, POINT pt) {
    if (m_horizontal.dragging || m_vertical.dragging) {
        if (m_horizontal.Drag(pt) || m_vertical.Drag(pt)) Repaint();
        return;
    }
    CQVDialog::OnMouseMove(flags, pt);
}

void CDialogMonitorCalib::OnLButtonUp(WPARAM flags, POINT pt) {
    if (m_horizontal.dragging || m_vertical.dragging) {
        ReleaseCapture();
        // Takes the release point as the last move. The flags are cleared after it because Drag
        // does nothing without them.
        if (m_horizontal.Drag(pt) || m_vertical.Drag(pt)) Repaint();
        m_horizontal.dragging = m_vertical.dragging = false;
        return;
    }
    CQVDialog::OnLButtonUp(flags, pt);
}

void CDialogMonitorCalib::DrawRuler(gfx::CGraphics& g, SScreenRuler& ruler) {
    const RECT& a = ruler.area;
    const gfx::Color face(255, 212, 208, 200);
    g.FillRectangle(face, {float(a.left), float(a.top), float(a.right - a.left), float(a.bottom - a.top)});
    const int length = ruler.Length();
    RECT labels{a.left, a.top, a.left, a.top};
    // An etched look: the light pass one pixel aside, then the dark one with labels.
    for (int pass = 0; pass < 2; ++pass) {
        const gfx::Color colour = pass == 0 ? gfx::Color(255, 255, 255, 255) : gfx::Color(255, 96, 96, 96);
        const float shift = pass == 0 ? 1.0f : 0.0f;
        const float ox = ruler.origin.x + shift, oy = ruler.origin.y + shift;
        const float base = static_cast<float>(length + 5);
        if (ruler.horizontal) g.DrawLine(colour, 1.0f, {ox, oy}, {ox + base, oy});
        else g.DrawLine(colour, 1.0f, {ox, oy}, {ox, oy + base});
        for (int h = 0;; ++h) {
            // Each tick is rounded from its own product, so errors do not add up: at 20.5 the
            // ticks fall at 0, 21, 41 and 62. The loop ends because SetScale keeps the scale at 3
            // or more.
            const int at = static_cast<int>(std::lround(h * ruler.scale));
            if (at > length) break;
            const float tick = static_cast<float>(h % 5 == 0 ? 2 * ruler.tickLength : ruler.tickLength);
            if (ruler.horizontal) g.DrawLine(colour, 1.0f, {ox + at, oy}, {ox + at, oy + tick});
            else g.DrawLine(colour, 1.0f, {ox, oy + at}, {ox + tick, oy + at});
            if (pass == 1 && h % 5 == 0 && m_labelFont) {
                char text[32];
                std::snprintf(text, sizeof text, Text(kLabelText).c_str(), 10 * h);
                const gfx::PointF corner = ruler.horizontal ? gfx::PointF{ox + at, oy + tick} : gfx::PointF{ox + tick, oy + at};
                const gfx::RectF box = g.MeasureString(text, *m_labelFont, {corner.X, corner.Y, 1000, 1000}, gfx::StringFormat{});
                // The horizontal ruler's labels stay inside its area.
                if (ruler.horizontal && box.X + box.Width > a.right) continue;
                // A label beyond the ruler's edge keeps the ruler's face under it.
                g.FillRectangle(face, {box.X, box.Y, box.Width + 1, box.Height + 1});
                g.DrawString(text, *m_labelFont, {corner.X, corner.Y, box.Width + 1, box.Height + 1}, gfx::StringFormat{},
                             colour);
                labels.right = std::max<int32_t>(labels.right, static_cast<int32_t>(box.X + box.Width + 1));
                labels.bottom = std::max<int32_t>(labels.bottom, static_cast<int32_t>(box.Y + box.Height + 1));
            }
        }
    }
    ruler.labels = labels;
}

void CDialogMonitorCalib::PaintOverlay(gfx::CGraphics& g) {
    if (m_disclaimerPage) {
        CQVDialog::PaintOverlay(g);
        return;
    }
    // The vertical ruler goes first: its labels may run past its edge, and the horizontal ruler
    // then covers what reaches into it.
    DrawRuler(g, m_vertical);
    DrawRuler(g, m_horizontal);
    if (m_message.empty() || !m_labelFont) return;
    // The message in the middle of the room between the rulers, 80 % of it.
    RECT room = ContentRect(kMessage);
    const float w = float(room.right - room.left), h = float(room.bottom - room.top);
    gfx::RectF box{float(room.left), float(room.top), w, h};
    if (w * 0.8f >= 6 && h * 0.8f >= 6) box = {room.left + w * 0.1f, room.top + h * 0.1f, w * 0.8f, h * 0.8f};
    gfx::StringFormat format;
    format.align = gfx::StringAlignment::Center;
    format.lineAlign = gfx::StringAlignment::Center;
    g.DrawString(m_message, *m_labelFont, box, format, KitColor(*m_metrics, kToolbarTextColor));
}

// --- the record ---

bool CalibrateFrameRecord(CMainFrmInfo& record, int requested, SMonitorCalibrationRun& run) {
    record.declined = 0;
    CDialogMonitorCalib dialog(&record, requested, run.showDisclaimer, run.acceptDisclaimer, run.metrics, record.frame);
    int result = 2;
    // The dialog's loop may see the record deleted (its monitor taken out
    // of the grid): then nothing is written into it or stored for it.
    bool gone = false;
    // Runs over the same record can nest. The outer flag is kept in a local, as it cannot be read
    // from a deleted record, and a deletion is passed on to it.
    bool* const outer = record.watch.gone;
    record.watch.gone = &gone;
    if (run.run) result = run.run(dialog);
    else if (run.modal != nullptr) result = run.modal->RunModalDialog(dialog, record.frame);
    if (gone) {
        if (outer != nullptr) *outer = true;
        return false;
    }
    // gone is about to leave scope, so the record must not keep its address.
    record.watch.gone = outer;
    bool ok = false;
    if (result == 1) {
        const double sx = dialog.HorizontalRuler().scale, sy = dialog.VerticalRuler().scale;
        record.calibrated = 1;
        record.oldCalibration = 0;
        record.refused = 0;
        // Scale 20 gives 0.5 mm per pixel. The substitute 1.0 avoids dividing by almost nothing if
        // the scale was set without SetScale.
        record.calibX = 10.0 / (sx < 0.0001 ? 1.0 : sx);
        record.calibY = 10.0 / (sy < 0.0001 ? 1.0 : sy);
        if (run.profile != nullptr) SaveCalibration(*run.profile, record);
        ok = true;
    } else {
        record.declined = 1;
    }
    record.recalibrate = 0;
    return ok;
}

void SaveCalibration(CProfileAccess& profile, const CMainFrmInfo& record) {
    if (!record.calibrated || record.recordNumber < 0) return;
    char section[64], x[64], y[64];
    std::snprintf(section, sizeof section, "Special\\Monitors\\Monitor%d", record.recordNumber);
    // "%f" keeps six decimals, so 10 / 30 is stored as 0.333333.
    std::snprintf(x, sizeof x, "%f", record.calibX);
    std::snprintf(y, sizeof y, "%f", record.calibY);
    profile.WriteProfileString(section, "CalibX", x);
    profile.WriteProfileString(section, "CalibY", y);
}
