// A settings change reaches the views only while a document is open (state
// 4), and then exactly the steps its bits name, inside one redraw batch.
#include <gtest/gtest.h>

#include <string>

#include "app/shell/SettingsChange.h"

namespace {

// The bits are not independent: 0x1 alone refreshes the thumbnails, yet 0x31, which contains it,
// runs views, cells and toolbars without them. Bits above the known ones add nothing, as 0x1001
// shows.
TEST(SettingsChange, OnlyAnOpenDocumentTakesTheStepsItsBitsName) {
    struct Case {
        int state;
        bool document;
        uint64_t bits;
        const char* steps;
    };
    const Case cases[] = {
        {0, true, 0x77, ""}, {1, true, 0x77, ""}, {2, true, 0x77, ""},
        {3, true, 0x77, ""}, {5, true, 0x77, ""}, {6, true, 0x77, ""},
        {4, true, 0x10, "[ views ]"},
        {4, true, 0x31, "[ views cells toolbars ]"},
        {4, true, 0x1, "[ thumbnails ]"},
        {4, true, 0x46, "[ templates info report ]"},
        {4, false, 0x57, "[ thumbnails info report ]"},  // open without a document: repaints only
        {4, true, 0x1001, "[ thumbnails ]"},
    };
    for (const Case& c : cases) {
        std::string steps;
        // Makes a callback that adds its name and ignores the bits passed to it. The name is
        // captured by value because the callback outlives the call that made it.
        auto step = [&steps](const char* name) { return [&steps, name](uint64_t) { steps += std::string(name) + " "; }; };
        SSettingsChangeTargets t;
        t.documentState = [&] { return c.state; };
        t.hasDocument = [&] { return c.document; };
        // The brackets go into the same text as the steps, so a step outside the batch or a batch
        // left open would change the string.
        t.beginBatch = [&] { steps += "[ "; };
        t.endBatch = [&] { steps += "]"; };
        t.refreshOverlayTemplates = [&] { steps += "templates "; };
        t.updateViews = step("views");
        t.repaintCells = [&] { steps += "cells "; };
        t.updateToolbars = step("toolbars");
        t.refreshThumbnails = step("thumbnails");
        t.refreshInfoPanel = step("info");
        t.refreshReport = step("report");
        const uint64_t ran = ApplySettingsChange(t, c.bits);
        EXPECT_EQ(steps, c.steps) << c.state << " " << c.bits;
        // The return value is 0 exactly when nothing ran, not even an empty batch.
        EXPECT_EQ(ran == 0, std::string(c.steps).empty());
    }
}

}  // namespace
