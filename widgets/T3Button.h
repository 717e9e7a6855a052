#pragma once
// CT3Button: a small push button that draws itself: a picture (a bitmap pair
// for the enabled and disabled looks) and optional text, a pushed state that
// can be set from outside (BM_SETCHECK), an optional corner marker, and a
// double click that the parent hears of as message 41007.

#include <string>

#include "platform/Graphics.h"
#include "platform/WindowObject.h"

// Messages of the button.
constexpr UINT kButtonSetCheck = 0x00F1;      // BM_SETCHECK, wParam BST_CHECKED (1) or not
constexpr UINT kButtonGetCheck = 0x00F0;      // BM_GETCHECK
constexpr UINT kT3ButtonDoubleClick = 41007;  // to the parent, wParam the control id
constexpr WORD kButtonClicked = 0;            // BN_CLICKED, in a WM_COMMAND to the parent

class CT3Button : public CWindowObject {
public:
    static constexpr const char* kClassName = "CorvaneT3Button";

    CT3Button() = default;
    ~CT3Button() override;

    bool Create(const std::string& text, const RECT& rect, HWND parent, int controlId);
    // Not owned; both stay alive while the button shows them. The picture is
    // centred; the disabled one shows while the button is disabled.
    void SetBitmap(const gfx::CBitmap* normal, const gfx::CBitmap* disabled);
    void SetMarker(bool shown, gfx::Color color);
    void SetBorder(bool border);
    bool IsChecked() const { return m_checked; }
    bool IsPushed() const { return m_checked || m_pressed; }
    // How often the button painted itself (a check that changes nothing repaints nothing).
    int PaintCount() const { return m_paints; }
    // Where the picture and the text went at the last paint (client pixels).
    POINT PicturePosition() const { return m_picturePos; }

protected:
    LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;
    void OnPaint(HDC hdc, const PAINTSTRUCT& ps) override;
    bool OnEraseBkgnd(HDC) override { return true; }
    void OnLButtonDown(WPARAM keys, POINT p) override;
    void OnLButtonUp(WPARAM keys, POINT p) override;
    void OnLButtonDblClk(WPARAM keys, POINT p) override;

private:
    std::string m_text;
    const gfx::CBitmap* m_normal = nullptr;
    const gfx::CBitmap* m_disabled = nullptr;
    bool m_autoPlace = true;
    bool m_marker = false;
    gfx::Color m_markerColor{255, 255, 0, 0};
    bool m_border = false;
    bool m_checked = false;
    bool m_pressed = false;
    int m_paints = 0;
    POINT m_picturePos{-1, -1};
};
