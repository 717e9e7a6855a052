#pragma once
// CStackRuler: the slim scale along the left or right edge of a tile view
// that shows where the view's image lies in its panel's stack: a tick per
// image (one band when they crowd), a line at the ends of every series, a
// bar over the current series, the position with its "number/count" label,
// and the patient direction of the stack at both ends. It is a tracker
// object of its view: a press or a drag on the body or the label pages the
// stack. Its rectangles are those of its last drawing.
#include <string>

#include "platform/Gdi.h"
#include "platform/Types.h"
#include "viewport/TrackerObject.h"

class CImagePanel;
class CTileImg;
class CTileView;

// Where a panel shows its rulers ("SetShowStackRuler").
enum EStackRulerMode : int { kStackRulerNone = 0, kStackRulerLeft = 1, kStackRulerRight = 7 };

class CStackRuler final : public ITrackerObject, public ITrackerObjectAction {
public:
    explicit CStackRuler(CTileView* view) : m_pView(view) {}

    // Draws the ruler of `tile` (shown in the view) on the tile's overlay
    // layer; `unit` is the toolbar unit in pixels, `viewWidth` and the span
    // the free height along the edge.
    void Draw(HDC dc, CTileImg& tile, float unit, int viewWidth, int spanTop, int spanBottom);

    // The width from its edge that the body and its end boxes take (the
    // position label reaches further in), in view pixels.
    static int EdgeBand(float unit);

    // The nearest image to a point of the body: ((n - 1)(y - T) + (B - T)/2) div (B - T).
    static int IndexAt(int y, int top, int bottom, int count);

    // What a tile's CAD report gives the ruler: the report's figure (tiles
    // in a row showing one figure make one marker), its finding counts and
    // its source. A tile without a report has no figure.
    struct SCadTileMark {
        const void* figure = nullptr;
        int calcifications = 0;
        int densities = 0;
        int source = 0;
    };
    // A marker: the run of tiles [first, last] it stands for, the tile a
    // click shows (the middle of the run), and the counts.
    struct SCadMarker {
        int first = 0, last = 0, tile = 0;
        int calcifications = 0, densities = 0, source = 0;
        RECT rect{};
    };
    // The markers of the tiles' reports, in tile order: a tile with findings
    // of either kind starts one, or extends the one of the tile before it
    // when both show the same report figure.
    static std::vector<SCadMarker> CadMarkers(const std::vector<SCadTileMark>& tiles);
    const std::vector<SCadMarker>& GetCadMarkers() const { return m_markers; }
    // The end letters of a stack whose index grows along `direction` (null:
    // the image's own text): bottom, then top; "?" for both when either is
    // empty or starts with a blank.
    static void EndLetters(const std::string& bottomText, std::string& top, std::string& bottom);

    // --- ITrackerObject ---
    void Attach(CTrackerManager* manager) override { m_pManager = manager; }
    void Detach(CTrackerManager*) override { m_pManager = nullptr; }
    unsigned GetPriority() const override { return 1; }
    int ClassifyRect(const RECT& rect) const override;
    ITrackerObjectAction* HitTest(int code, POINT point, int64_t extra, int& score, bool& setCursor) override;

    // --- ITrackerObjectAction ---
    ITrackerObject* GetTracker() override { return this; }
    int GetCursor() override { return m_nCursor; }
    bool OnMessage(int code, POINT point, int64_t extra) override;

    bool IsVisible() const { return m_bVisible != 0; }
    int GetMode() const { return m_nMode; }
    const RECT& GetBodyRect() const { return m_rcBody; }
    const RECT& GetLabelRect() const { return m_rcLabel; }
    POINT GetMarker() const { return m_ptMarker; }
    int GetCount() const { return m_nCount; }
    const std::string& GetTopLetters() const { return m_topLetters; }
    const std::string& GetBottomLetters() const { return m_bottomLetters; }
    // Test only: the rectangles a drawing would leave.
    void SetGeometryForTest(const RECT& body, const RECT& label, POINT marker, int count) {
        m_bVisible = 1, m_rcBody = body, m_rcLabel = label, m_ptMarker = marker, m_nCount = count;
    }

private:
    CImagePanel* Panel() const;
    void Show(int index);
    void EndDrags();
    const SCadMarker* MarkerAt(POINT p) const;

    CTileView* m_pView;
    int m_nMode = 0;
    char m_bVisible = 0;
    CTrackerManager* m_pManager = nullptr;
    int m_nCursor = 1;
    RECT m_rcLabel{};
    RECT m_rcBody{};
    POINT m_ptMarker{};
    int m_nCount = 0;
    char m_bDraggingLabel = 0;
    int m_nGrabOffset = 0;
    char m_bDraggingBody = 0;
    std::string m_topLetters, m_bottomLetters;
    std::vector<SCadMarker> m_markers;
};
