#pragma once
// The pictures of the viewer's own cursors, drawn at a monitor's DPI: black
// ink with a white rim, so they read on dark images and on light panels.
// A cursor is 32 × 32 pixels at 96 DPI and grows with the DPI; its hot spot
// grows with it.

#include <vector>

#include "app/shell/EmbeddedImages.h"

// Draws the cursor of resource `resourceId` at `dpi` (clamped to 48-480);
// false for a resource this viewer has no picture for.
bool DrawCursorArtwork(int resourceId, int dpi, SCursorArt& art);
// The lookup the cursor table loads from, at one DPI.
CursorArtLookup CursorArtworkAt(int dpi);
// Every cursor resource that has a picture, in ascending order.
std::vector<int> CursorArtworkIds();
// The pixel size of a cursor at `dpi`.
int CursorArtworkSize(int dpi);
