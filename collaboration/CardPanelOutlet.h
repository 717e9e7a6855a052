#pragma once
// The card windows' texts of a shared reading session: where a card frame
// stands relative to its monitor, its size relative to the monitor, and the
// part of a panel's content in view. A receiver maps each onto its own
// monitors, so that members with other monitors still see the frame at the
// same place and the same part of the content.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Types.h"

// The monitors a viewer's frames stand on: each record's rectangle and work
// area, in the application's order (0: the primary).
struct SCardMonitors {
    std::vector<RECT> rects;
    std::vector<RECT> workAreas;
    // Monitors in use (the records past them are not shown on).
    int inUse = 0;
};

// "%d %d %d %d": the master monitor's width and height, the frame's.
std::string WriteSizeText(SIZE monitor, SIZE frame);
// The frame's new size on a master monitor of `monitor`; none for a text
// that does not read or an empty remote monitor.
std::optional<SIZE> MapSizeText(std::string_view text, SIZE monitor);

// The monitor list ("%d " four times per record) and the rectangle as two
// fields.
std::string WriteWindowPosition(const SCardMonitors& monitors, const RECT& window);
// Where `window` goes for a peer's position text: its top-left corner (or,
// for a magic glass, its centre) keeps its place relative to the centre of
// the monitor that held the most of the peer's window, scaled by the two
// monitors' sizes, then kept on this viewer's monitors. None when the text
// does not read or a monitor is empty.
std::optional<RECT> MapWindowPosition(const SCardMonitors& monitors, const RECT& window, std::string_view text,
                                      bool byCentre);
// The rectangle moved so that at least 30 by 30 pixels of it stay on a
// work area with its top on it; none without monitors.
std::optional<RECT> KeepRectOnMonitors(const std::vector<RECT>& workAreas, const RECT& rect);

// "%d %d %d %d %d %d": a panel's scroll size and the part of its content in view.
std::string WriteScrollText(SIZE total, const RECT& visible);
// The scroll position that shows the middle of the peer's part for a panel
// of `total` scroll size and `client` size; none when the text does not read.
std::optional<POINT> MapScrollText(std::string_view text, SIZE total, SIZE client);
