#pragma once
// The monitor calibration dialog (802): a horizontal and a vertical ruler in
// millimetres that the user stretches with the mouse, or in steps of 0.1
// pixel per centimetre with the cursor keys, until they match a real ruler
// held against the glass; optionally a disclaimer page first. On OK the
// frame's placement record takes 10 / scale millimetres per pixel for each
// axis and stores them as "CalibX" and "CalibY" of its monitor's section.
#include <functional>
#include <memory>
#include <string>

#include "app/dialogs/QVDialog.h"
#include "platform/Graphics.h"

class CModalManager;
class CProfileAccess;
struct CMainFrmInfo;

// One ruler of the dialog: its zero, the rectangle it takes and the scale
// in pixels per centimetre (always 3-200), stretched by a drag about its zero.
struct SScreenRuler {
    static constexpr double kMinScale = 3.0, kMaxScale = 200.0;
    bool horizontal = true;
    POINT origin{};
    RECT area{};
    RECT labels{};  // where the labels went at the last paint
    double scale = 20.0;
    bool dragging = false;
    double grab = 0.0;  // centimetres under the pointer when the drag began
    int tickLength = 5;

    // The scale limited to 3-200; true when it changed.
    bool SetScale(double value);
    // The press's distance from the zero along the ruler, in pixels.
    double Offset(POINT p) const { return horizontal ? p.x - origin.x : p.y - origin.y; }
    bool HitTest(POINT p) const;
    // A press starts a drag where it has a positive offset; a move
    // stretches (true when the scale changed).
    bool Press(POINT p);
    bool Drag(POINT p);
    // Pixels along the ruler that carry ticks.
    int Length() const;
};

class CDialogMonitorCalib final : public CQVDialog {
public:
    static constexpr int kTemplate = 802;
    static constexpr int kDisclaimerText = 3652, kDontShow = 3651;
    // The ruler and message placeholders, in units of the dialog's content.
    struct SUnits {
        float x, y, width, height;
    };
    static constexpr SUnits kVertical{0.0f, 0.0f, 1.4f, 10.6f}, kHorizontal{1.8f, 0.0f, 18.2f, 1.4f},
        kMessage{1.8f, 1.8f, 18.2f, 8.8f};

    // record: the frame's placement record (null: none); requested: the
    // user asked for it (rather than the viewer); showDisclaimer: the
    // disclaimer page comes first; acceptDisclaimer switches it off for good.
    CDialogMonitorCalib(CMainFrmInfo* record, int requested, bool showDisclaimer,
                        std::function<void()> acceptDisclaimer, IToolbarMetrics* metrics, HWND parent);
    ~CDialogMonitorCalib() override;

    int DoModal() override;
    void PaintOverlay(gfx::CGraphics& graphics) override;

    bool OnDisclaimerPage() const { return m_disclaimerPage; }
    const std::string& Message() const { return m_message; }
    SScreenRuler& HorizontalRuler() { return m_horizontal; }
    SScreenRuler& VerticalRuler() { return m_vertical; }
    // The cursor keys' steps (Left and Right horizontal, Up and Down vertical).
    void OnRulerKey(UINT vk);

protected:
    void OnInitDialog() override;
    bool OnOK() override;
    void OnLButtonDown(WPARAM flags, POINT pt) override;
    void OnMouseMove(WPARAM flags, POINT pt) override;
    void OnLButtonUp(WPARAM flags, POINT pt) override;

private:
    RECT ContentRect(const SUnits& u) const;
    void SetUpRuler(SScreenRuler& ruler, const RECT& area);
    void DrawRuler(gfx::CGraphics& g, SScreenRuler& ruler);
    void ShowRulerPage();
    void Repaint();

    CMainFrmInfo* m_record;
    int m_requested;
    bool m_disclaimerPage;
    std::function<void()> m_acceptDisclaimer;
    std::string m_message;
    SScreenRuler m_horizontal, m_vertical;
    std::unique_ptr<gfx::CFont> m_labelFont;
    UINT_PTR m_keys = 0;
};

// The calibration of a frame's monitor (the requested flag: the user asked).
struct SMonitorCalibrationRun {
    CModalManager* modal = nullptr;
    CProfileAccess* profile = nullptr;
    IToolbarMetrics* metrics = nullptr;
    bool showDisclaimer = true;
    std::function<void()> acceptDisclaimer;
    // The dialog's run; the default runs it through the modal manager
    // (tests answer for the user).
    std::function<int(CDialogMonitorCalib&)> run;
};
// Runs the dialog over the record's frame; after OK the record is
// calibrated and saved (true), after Cancel it is marked declined. A
// record deleted while the dialog runs is left alone (false).
bool CalibrateFrameRecord(CMainFrmInfo& record, int requested, SMonitorCalibrationRun& run);
// "CalibX" and "CalibY" ("%f") of "Special\Monitors\Monitor<n>", n the
// record's number; nothing unless the record is calibrated.
void SaveCalibration(CProfileAccess& profile, const CMainFrmInfo& record);
