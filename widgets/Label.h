#pragma once
// Static text on a toolbar (CTQLabel), and text that follows an observable
// string (CTQDynamicLabel), drawn over the toolbar's background.

#include <string>

#include "platform/WindowObject.h"
#include "settings/InputData.h"
#include "widgets/Toolbar.h"

class IDescriptionInfo;

struct SLabelStyle {
    int horizontalAlign = 0;  // 0 near, 2 far, others centred
    int verticalAlign = 1;    // 3 top, 4 bottom, others centred
    bool wrap = false, bold = false, small = false;
};

class CTQLabel : public CWindowObject, public ITQToolbarItem {
public:
    static constexpr const char* kClassName = "CorvaneLabelWindow";

    // A negative width asks for the text's width plus 0.4 units (as a
    // button's text is measured).
    bool Create(const IDescriptionInfo& item, const SLabelStyle& style, ITQToolbar& toolbar, float widthUnits,
                float heightUnits);
    virtual void Repaint();
    virtual std::string GetText() const;

    bool SetPlacement(POINT position, SIZE size, int flags) override;
    void RepaintItem() override { Repaint(); }
    void Show(bool show) override;

protected:
    void OnPaint(HDC hdc, const PAINTSTRUCT& ps) override;

    ITQToolbar* m_toolbar = nullptr;
    const IDescriptionInfo* m_item = nullptr;
    SLabelStyle m_style;
};

class CTQDynamicLabel : public CTQLabel, public IInputDataCallback {
public:
    // Binds before Create so the first paint shows the value.
    void Bind(SInputData<std::string>* text) { m_holder.Bind(text); }
    std::string GetText() const override { return m_holder.Get(); }
    // Repaints; told on another thread, on the window's own thread.
    void OnInputDataChanged(uint32_t id) override;

private:
    SDataInputHolder<std::string> m_holder{this};
};
