#pragma once
// The smart links of one virtual page: the page owns them through this
// interface, the program makes the real list (above the grid, where series
// geometry is known). Null on a page while the program makes no links.
#include <string>
#include <string_view>

class CImagePanel;
class ISmartLink;

class IPageLinks {
public:
    virtual ~IPageLinks() = default;
    // Automatic linking of the whole page: every link is formed again.
    virtual void RebuildAll() = 0;
    // A panel newly placed in a cell joins a matching link.
    virtual void AutoLinkNewPanel(CImagePanel& panel) = 0;
    // A new empty link of the page for the user's link tool (owned here).
    virtual ISmartLink* CreateLink() = 0;
    // Linked panels get unique numbers before the layout text is written.
    virtual void RenumberPanels() = 0;
    // The "SmartLink" text of the screen record, and its reading.
    virtual std::string WriteLayoutText() = 0;
    virtual void ReadLayoutText(const std::string& text) = 0;
    // Links that rest on the user's own registrations go; true when any did.
    virtual bool DeleteUserRegistrationLinks() = 0;
    // The link state a shared reading's peers exchange, and its reading
    // (every link of the page is formed again from it).
    virtual std::string WriteStateText() = 0;
    virtual void ReadStateText(std::string_view text) = 0;
    virtual size_t LinkCount() const = 0;
};
