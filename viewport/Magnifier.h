#pragma once
// A magnifier as the panels and the magnifier groups see it. The magnifier
// window implements it; a follower magnifier has the group's master as its
// master, a master has itself.

class CImagePanel;

// A magnification factor given to a glass from outside (the options' field,
// a peer's zoom): held to 1 ... 20, where not-a-number and anything not
// below 20 give 20.
inline double LimitMagnifierFactor(double factor) {
    if (!(factor < 20.0)) return 20.0;
    return factor < 1.0 ? 1.0 : factor;
}

class IMagnifier {
public:
    virtual ~IMagnifier() = default;
    // The panel the magnifier hangs over (null: none); the panel calls it
    // as it takes the magnifier in, lets it go or goes itself.
    virtual void SetAttachedPanel(CImagePanel* panel) { (void)panel; }
    virtual CImagePanel* AttachedPanel() const { return nullptr; }
    virtual IMagnifier* Master() const = 0;
    virtual void SetMaster(IMagnifier* master) = 0;
    virtual void Hide() = 0;
    // Places the member again at a position relative to its panel, following the master.
    virtual void Place(int x, int y, IMagnifier* master) = 0;
    // A master placed again over the panel under its centre (nothing
    // over no panel); its family follows.
    virtual void Reseat() {}
    // Draws again what it shows.
    virtual void Redraw() {}
    // Takes a size in toolbar units (its own unit times each, truncated),
    // keeping its place and without reacting to it; true when it is shown.
    virtual bool ResizeInUnits(double width, double height) {
        (void)width, (void)height;
        return false;
    }
    // Its magnification factor; a new one is taken as given and drawn.
    virtual double Factor() const { return 0.0; }
    virtual void SetFactor(double factor) { (void)factor; }
    // A shown magnifier comes to the front again (no activation) and
    // draws again, over whatever the resizing of others put over it.
    virtual void ShowAgain() {}
};
