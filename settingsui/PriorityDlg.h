#pragma once
// " Adjust thread priorities": the task priority bounds (0-800) of two
// schedulers as bars whose bands are the thread priorities a task of that
// priority runs at (idle black at the bottom to time critical red at the
// top), with a handle per bound to drag and arrows at the priorities the
// viewer's kinds of work run at. The left bar is the HTTP transfer pumps'
// scheduler, the right one the image and study-download schedulers'. OK
// keeps the dragged bounds in the dialog for its opener; nothing is set on
// a scheduler here.

#include <array>
#include <cstdint>

#include "app/dialogs/QVDialog.h"

class CPriorityDlg final : public CQVDialog {
public:
    // Template 759 is the collaboration window's; this dialog has 760.
    static constexpr int kTemplateId = 760;
    static constexpr int kResetButton = 32812;
    // Six ascending bounds, the low-priority threshold and the second limit.
    using Bounds = std::array<int32_t, 8>;
    static constexpr Bounds kBuiltInA = {10, 200, 300, 590, 600, 700, 410, 60};
    static constexpr Bounds kBuiltInB = {10, 200, 300, 500, 600, 700, 410, 60};

    // The pixel row of a level on a bar from `top` to `bottom` (rounded), and back.
    static int LevelToRow(int level, int top, int bottom);
    static int RowToLevel(int row, int top, int bottom);
    // The row a dragged handle comes to: its start row moved by the pointer,
    // kept between its neighbours' rows (`lower` below, `upper` above).
    static int DraggedRow(int startRow, int pointerDelta, int lower, int upper);

    CPriorityDlg(const Bounds& left, const Bounds& right, IToolbarMetrics* metrics, HWND parent);

    const Bounds& Left() const { return m_sets[0]; }
    const Bounds& Right() const { return m_sets[1]; }
    // Client-pixel centre of handle 1-12 (1-6 left bar bottom to top, 7-12 right).
    POINT HandleCentre(int handle) const;
    int HandleRadius() const { return m_radius; }
    // The handle being dragged (0: none).
    int DraggedHandle() const { return m_dragged; }

    void PaintOverlay(gfx::CGraphics& graphics) override;

protected:
    void OnInitDialog() override;
    void OnCommand(int id) override;
    void OnLButtonDown(WPARAM flags, POINT pt) override;
    void OnMouseMove(WPARAM flags, POINT pt) override;
    void OnLButtonUp(WPARAM flags, POINT pt) override;

private:
    int Px(float units) const;
    void LevelsToPixels();
    void Drag(int pointerRow);

    std::array<Bounds, 2> m_sets;
    // Geometry (client pixels), made at initialisation.
    RECT m_bars[2]{};
    int m_radius = 4;
    std::array<int, 12> m_handleX{}, m_handleY{};
    int m_dragged = 0, m_dragStartRow = 0, m_pointerStartRow = 0;
};
