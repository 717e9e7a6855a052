#pragma once
// CCineSpeedBinder: keeps the toolbars' cine speed value (command item 20003,
// frames per second) and the active image panel's cine speed (frames per ten
// seconds) equal. One object serves every main frame; each frame holds a
// reference and the last one to go deletes it.

#include <cstdint>
#include <memory>

#include "settings/InputData.h"

// The active image panel as the binder sees it.
class ICineSpeedPanels {
public:
    virtual ~ICineSpeedPanels() = default;
    // False without an active image.
    virtual bool HasActiveImage() = 0;
    // The active image's panel's speed; false when no panel shows it.
    virtual bool ActiveCineSpeed(int& speed) = 0;
    // The active panel takes the speed, through its smart link when it has
    // one, recorded and applied; nothing without an active panel.
    virtual void SetActiveCineSpeed(int speed) = 0;
};

// The viewport's active panel (the image panel host's).
class CViewportCineSpeedPanels final : public ICineSpeedPanels {
public:
    bool HasActiveImage() override;
    bool ActiveCineSpeed(int& speed) override;
    void SetActiveCineSpeed(int speed) override;
};

class CCineSpeedBinder final : public IInputDataCallback {
public:
    static constexpr int32_t kCineSpeedItem = 20003;

    CCineSpeedBinder(SInputData<double>* value, ICineSpeedPanels& panels);
    ~CCineSpeedBinder();

    // The active tile image changed: the value shows its panel's speed, 1
    // without an active image.
    void OnActiveImageChanged();
    // The value changed (from the toolbars): the active panel takes it.
    void OnInputDataChanged(uint32_t id) override;

    // The shared binder over the command manager's value item 20003 and the
    // viewport; each call takes a reference (null without the item).
    static CCineSpeedBinder* Acquire();
    static void Release();
    static CCineSpeedBinder* Current();

private:
    SDataInputHolder<double> m_value{this};
    ICineSpeedPanels& m_panels;
};
