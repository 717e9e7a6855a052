/*
 * Turns change bits into calls on the caller's targets, between beginBatch and endBatch, and
 * collects in ran the bits of the steps taken. With a current document the overlay templates come
 * first, then the views, then the panels; without one the panel steps alone are considered.
 */
#include "app/shell/SettingsChange.h"

namespace {

template <class F, class... A>
void Call(const F& f, A... a) {
    if (f) f(a...);
}

}  // namespace

uint64_t ApplySettingsChange(const SSettingsChangeTargets& t, uint64_t bits) {
    if (!t.documentState || t.documentState() != 4) return 0;
    uint64_t ran = 0;
    Call(t.beginBatch);
    if (t.hasDocument && t.hasDocument()) {
        // This bit is reported only when its target is set; the other steps go through Call, which
        // skips an empty target while the bit still counts.
        if (bits & kChangeOverlayTemplates && t.refreshOverlayTemplates) {
            t.refreshOverlayTemplates();
            ran |= kChangeOverlayTemplates;
        }
        if (bits & kChangeViews) {
            // The views are updated with the hint; cells, toolbars, info
            // panel and report follow as their bits say.
            Call(t.updateViews, bits);
            ran |= kChangeViews;
            // Cells depend on kChangeViews: 0x20 alone returns 0, 0x30 returns 0x30.
            if (bits & kChangeCells) Call(t.repaintCells), ran |= kChangeCells;
            if (bits & kChangeThumbnails) Call(t.updateToolbars, bits), ran |= kChangeThumbnails;
        } else if (bits & kChangeThumbnails) {
            Call(t.refreshThumbnails, bits);
            ran |= kChangeThumbnails;
        }
        if (bits & kChangeInfoPanel) Call(t.refreshInfoPanel, bits), ran |= kChangeInfoPanel;
        if (bits & kChangeReport) Call(t.refreshReport, bits), ran |= kChangeReport;
    } else {
        // Open without a current document: the panels are only repainted.
        if (bits & kChangeThumbnails) Call(t.refreshThumbnails, bits), ran |= kChangeThumbnails;
        if (bits & kChangeInfoPanel) Call(t.refreshInfoPanel, bits), ran |= kChangeInfoPanel;
        if (bits & kChangeReport) Call(t.refreshReport, bits), ran |= kChangeReport;
    }
    Call(t.endBatch);
    return ran;
}
