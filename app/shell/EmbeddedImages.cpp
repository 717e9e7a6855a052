/*
 * Fills fixed tables of cursors, tool bitmaps and icons, and hands out entries by slot, with null
 * for an empty or out-of-range slot. Ownership differs by table: cursors built from artwork are
 * flagged and destroyed here, standard cursors and icons are borrowed, and tool bitmaps belong to
 * their unique pointers. A system colour change goes through one method, which updates the
 * workspace colour before the bitmaps are rebuilt.
 */
#include "app/shell/EmbeddedImages.h"

#include "app/frames/MainFrames.h"
#include "app/frames/PanelFrames.h"
#include "platform/Cursor.h"
#include "platform/Display.h"
#include "platform/SysColors.h"
#include "platform/Window.h"
#include "settings/ColorSettings.h"
#include "widgets/PngResourceCache.h"

const std::array<uintptr_t, kCursorCount>& CursorSources() {
    // The position is the slot number, so slot 3 is resource 300; reordering or inserting an entry
    // would change the cursor that callers get for a slot.
    static const std::array<uintptr_t, kCursorCount> sources = {
        IDC_APPSTARTING, IDC_ARROW, IDC_HAND, 300, 301, 302, 303, 835, 836, 304, 305, 306, 307, 308, 309, 310,
        311, 312, 317, 363, 313, 314, 1678, 1679, 315, 316, 320, 321, 377, 322, 378, 846, 323, 324, 325,
        326, 327, 328, 845, 329, 364, 365, 366, 367, 368, 369, 330, 331, 332, 333, 334, 335, 340, 341, 342,
        350, 351, 352, 353, 354, 355, 356, 357, 358, 359, 360, 361, 362, 370, 380};
    return sources;
}

const std::array<uint32_t, kToolIconCount>& ToolIconIds() {
    static const std::array<uint32_t, kToolIconCount> ids = {210, 219, 220, 232, 233, 230, 240, 242, 254, 244, 246,
                                                             248, 250, 252, 241, 243, 255, 245, 247, 249, 251, 253};
    return ids;
}

CEmbeddedImages::~CEmbeddedImages() {
    FreeCursors();
    FreeImages();
}

void CEmbeddedImages::LoadCursors(const CursorArtLookup& lookup) {
    if (m_cursorsLoaded) return;
    // Set before the loop, so slots left without artwork are not tried again until FreeCursors
    // clears the flag.
    m_cursorsLoaded = true;
    const auto& sources = CursorSources();
    for (size_t slot = 0; slot < sources.size(); ++slot) {
        const uintptr_t source = sources[slot];
        if (source >= IDC_ARROW) {  // the standard shapes are numbered from IDC_ARROW up
            m_cursors[slot] = LoadCursor(nullptr, source);
            continue;
        }
        // Fresh for each slot, so one cursor's picture or hot spot cannot carry over to the next.
        SCursorArt art;
        if (lookup && lookup(static_cast<int>(source), art) && art.image) {
            m_cursors[slot] = CreateCursorFromImage(*art.image, art.hotX, art.hotY);
            // Marks only cursors created here; a failed creation leaves a null slot that nobody
            // owns.
            m_ownCursor[slot] = m_cursors[slot] != nullptr;
        }
    }
}

HCURSOR CEmbeddedImages::Cursor(int slot) const {
    return slot >= 0 && slot < kCursorCount ? m_cursors[static_cast<size_t>(slot)] : nullptr;
}

bool CEmbeddedImages::ShowCursor(int slot) const {
    HCURSOR cursor = Cursor(slot);
    if (!cursor) return false;
    SetCursor(cursor);
    return true;
}

void CEmbeddedImages::FreeCursors() {
    for (size_t slot = 0; slot < m_cursors.size(); ++slot) {
        // Standard cursors are shared by the system and must not be destroyed, hence the flag.
        if (m_ownCursor[slot]) DestroyCursor(m_cursors[slot]);
        m_cursors[slot] = nullptr;
        m_ownCursor[slot] = false;
    }
    // With the slots nulled as well, a second call destroys nothing twice and LoadCursors can fill
    // the table again.
    m_cursorsLoaded = false;
}

void CEmbeddedImages::LoadImages() {
    for (auto& slot : m_toolBitmaps) slot.reset();
    m_toolBitmaps[1] = std::make_unique<CT3Bitmap2>(468, 18);
    m_toolBitmaps[2] = std::make_unique<CT3Bitmap2>(469, 18);
    const auto& ids = ToolIconIds();
    for (size_t i = 0; i < ids.size(); ++i) m_icons[i] = LoadPngResource(ids[i]);  // the cache owns them
}

void CEmbeddedImages::FreeImages() {
    for (auto& slot : m_toolBitmaps) slot.reset();
    // Only forgets the pointers, because the icons belong to the PNG cache.
    m_icons.fill(nullptr);
}

void CEmbeddedImages::RebuildImageBitmaps() {
    for (auto& slot : m_toolBitmaps)
        if (slot && slot->ResourceId() != 0) slot->Rebuild();
}

const CT3Bitmap2* CEmbeddedImages::ToolBitmap(int slot) const {
    return slot >= 0 && slot < 3 ? m_toolBitmaps[static_cast<size_t>(slot)].get() : nullptr;
}

const gfx::CBitmap* CEmbeddedImages::ToolIcon(int slot) const {
    return slot >= 0 && slot < kToolIconCount ? m_icons[static_cast<size_t>(slot)] : nullptr;
}

void CEmbeddedImages::ApplySystemColours(ColorSet* colors, bool followSystemWorkspace, CMainFrames* frames,
                                         CPanelFrames* panels) {
    m_workspace = GetSysColor(COLOR_APPWORKSPACE);
    SetSystemWorkspaceColor(m_workspace);
    // The frames repaint only when the stored colour really differs, so a repeated notice with the
    // same colour causes no redraw of them.
    if (colors && followSystemWorkspace && static_cast<COLORREF>(colors->At(0, 0)) != m_workspace) {
        colors->At(0, 0) = static_cast<int32_t>(m_workspace);
        if (frames)
            for (const auto& record : frames->Records())
                if (record->frame) InvalidateRect(record->frame, nullptr, TRUE);
    }
    // Runs whether or not the background follows the system.
    RebuildImageBitmaps();
    if (panels) panels->ApplySystemColours();
}
