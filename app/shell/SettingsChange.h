#pragma once
// A settings change reaching the views (message 40976, the machine-local
// settings, the colour settings, the study card's image size ...). The bits
// say what changed; nothing happens unless the application's document state
// is 4 (open): a document that is loading, finalising or closing takes the
// settings when it is shown. The views are the program's: it fills the
// targets.
#include <cstdint>
#include <functional>

// Change bits (also the views' update hint).
inline constexpr uint64_t kChangeThumbnails = 0x1, kChangeInfoPanel = 0x2, kChangeReport = 0x4,
                          kChangeViews = 0x10, kChangeCells = 0x20, kChangeOverlayTemplates = 0x40;

struct SSettingsChangeTargets {
    std::function<int()> documentState;   // the application's document state (4: open)
    std::function<bool()> hasDocument;    // a current document exists
    std::function<void()> beginBatch, endBatch;  // the redraw batch
    std::function<void()> refreshOverlayTemplates;
    // Every image panel of every cell takes the hint (0x10: its views again).
    std::function<void(uint64_t bits)> updateViews;
    std::function<void()> repaintCells;
    std::function<void(uint64_t bits)> updateToolbars;
    std::function<void(uint64_t bits)> refreshThumbnails;
    std::function<void(uint64_t bits)> refreshInfoPanel;
    std::function<void(uint64_t bits)> refreshReport;
};

// Runs the steps the bits ask for; returns the bits of the steps run (0
// outside state 4).
uint64_t ApplySettingsChange(const SSettingsChangeTargets& targets, uint64_t bits);
