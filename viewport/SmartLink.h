#pragma once
// What an image panel needs of the smart link of series it belongs to. The
// link itself keeps series geometry and lives above the viewport; tests give
// a double.
#include <array>
#include <cstdint>
#include <functional>
#include <vector>

class CImagePanel;
class IMagnifier;

class ISmartLink {
public:
    // Moves every member panel to the image that matches stack index `index`
    // of `from` (each through its own ShowImageAt, `from` included).
    virtual void ScrollLinked(CImagePanel& from, int64_t index, bool select, bool updateNow) = 0;
    // The link's own cine flag: cine runs for the whole link, driven by the
    // timer of the panel it was started on.
    virtual bool IsCineRunning() const = 0;
    virtual void SetCineRunning(bool running) = 0;
    // The link's offset between the members goes back to none.
    virtual void ResetLinkOffset() {}
    // The 3D cursor's Ctrl mode: every other member ties the image it shows
    // to the image `to` shows (each through its AlignSmartLinkCoordinates).
    virtual void AlignMembersTo(CImagePanel& to) { (void)to; }
    // The offset, in patient space, of the panel's series in the link.
    virtual void SetPanelOffset(CImagePanel& panel, const std::array<double, 3>& offset) {
        (void)panel;
        (void)offset;
    }
    // Set while an alignment of the 3D cursor holds ("Link offset is applied").
    virtual bool IsRealigned() const { return false; }
    virtual bool IsMagicGlassLink() const { return false; }
    virtual void SetMagicGlassLink(bool on) { (void)on; }
    // The panel joins or leaves the link (CImagePanel::SetSmartLink calls it).
    virtual void AddPanel(CImagePanel& panel) = 0;
    virtual void RemovePanel(CImagePanel& panel) = 0;
    virtual std::vector<CImagePanel*> GetPanels() const = 0;
    // The members' common stack order, a key of dicom/SpatialOrder.h (7:
    // none). AdoptOrder runs before a panel joins: a link without members
    // takes the panel's key; otherwise, unless the link's order is fixed
    // already, a panel of another key fixes the link's key (a link without
    // one takes the panel's) and every member is sorted by it.
    virtual void AdoptOrder(CImagePanel& panel) { (void)panel; }
    // The user turned a member's order over: every member turns (0-5 to
    // 5 - k; a link without an order does nothing).
    virtual void ReverseOrder() {}
    virtual int GetOrderKey() const { return 7; }
    // The members show their marks and icons again.
    virtual void Refresh() {}
    // Set while the link spreads a state to its members itself: mirrors
    // do nothing then, so that a member's operation does not come back.
    virtual bool IsSpreading() const { return false; }
    // Runs a panel operation's step on every other member, in the link's
    // order; `mirrored` when the member's mirror-link state differs from
    // that of `from`. Nothing while the link is spreading; a step that
    // mirrors again (a member's own link call) is not run a second time.
    virtual void Mirror(CImagePanel& from, const std::function<void(CImagePanel& member, bool mirrored)>& step);
    // A member's overlays were shown or hidden: the other members follow
    // (each with the same propagate and force), once.
    virtual void MirrorOverlaysVisible(CImagePanel& from, bool visible, bool propagate, bool force);
    // A magnifier of `master`'s family lies at the relative point (x, y) of
    // `from`: while the link's magic-glass link is on, every other member
    // places its follower there (1 - x where the two mirror-link states
    // differ and x is not negative).
    void MirrorMagnifier(CImagePanel& from, float x, float y, IMagnifier* master);
    // After the magic-glass flag or a member's mirror state changed: every
    // master magnifier over a member is placed again over the panel under
    // its centre, and its followers follow (one over no panel stays).
    void ReseatMagnifiers();
    // The joining panel's mirror state against the link's first member:
    // the first member's state, turned over when the two images' screen x
    // directions point apart (dot below -sqrt(0.5)) once the x component of
    // the joining one is negated for opposite breasts (R against L).
    void DetectMirrorMode(CImagePanel& panel);

protected:
    ~ISmartLink() = default;

private:
    bool m_bMirroring = false;
};

// Links two panels of main-frame pages (display state 3) by one smart link:
// neither linked, a's tiles take their natural order and the application's
// factory gives a new link for both (none: nothing happens); one linked, the
// other joins it. Before each join the link adopts the joining panel's stack
// order (ISmartLink::AdoptOrder). Two links become one (b's members move to
// a's); one shared link stays. Cine stops during the change and runs again
// where it ran. True when a link changed.
// The collaboration outlet is then told the page's link state, whether or
// not a link changed.
bool LinkPanels(CImagePanel& a, CImagePanel& b);
