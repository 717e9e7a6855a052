#pragma once
// What the viewport sends to the peers of a shared reading session. The
// session and its text commands live above the viewport; the application
// hands its outlet through IImagePanelHost, and tests give a double.
#include <string>

#include "platform/Types.h"

class CImagePanel;
class CTileView;

class ICollaborationOutlet {
public:
    // The window/level region of a view, in image pixels; `present` false
    // when the view's region is gone.
    virtual void SendViewRegion(CTileView& view, bool present, const RECT& imageRect) = 0;
    // A line the panel recorded (a user's step), for the peers to play on
    // their panel of the same description.
    virtual void SendPanelChanged(CImagePanel& panel, const std::string& line) { (void)panel, (void)line; }
    // The links of the page `panel` stands on, after a link gesture or a
    // change of the page's links (sent whether or not a link changed).
    virtual void SendLinkState(CImagePanel& panel) { (void)panel; }
    // The active magnifier's factor, for the peers' active magnifier ("zoom").
    virtual void SendMagnifierZoom(double factor) { (void)factor; }
    // Changes between the two calls go to the peers as one batch.
    virtual void BeginBatch() {}
    virtual void EndBatch() {}

protected:
    ~ICollaborationOutlet() = default;
};
