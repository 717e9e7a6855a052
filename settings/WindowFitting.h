#pragma once
// Sizing a dialog's child window to its text and placing children around the
// centre of the dialog (the join-approval dialog of shared reading sessions
// and other small dialogs). The dialog itself belongs to the widget kit; it
// is reached through IDialogLayout, in the dialog's client coordinates.

#include <cstdint>
#include <string>

#include "platform/Types.h"

class IDialogLayout {
public:
    virtual ~IDialogLayout() = default;
    virtual RECT GetClientRect() const = 0;
    virtual RECT GetChildRect(int32_t child) const = 0;
    virtual void SetChildText(int32_t child, const std::string& text) = 0;
    // The text's extent in the system's message font.
    virtual SIZE MeasureMessageText(const std::string& text) const = 0;
    // Moves and sizes without changing the z-order, then repaints the child.
    virtual void SetChildRect(int32_t child, const RECT& rect) = 0;
};

// Sets the text, resizes the child to it without moving it; the new width.
int32_t SetTextAndFitWindow(IDialogLayout& dialog, int32_t child, const std::string& text);
// The child's right edge max(gap, 0) pixels left of the client area's centre.
void PlaceWindowLeftOfCenter(IDialogLayout& dialog, int32_t child, int32_t gap);
// The child's left edge max(gap, 0) pixels right of that centre.
void PlaceWindowRightOfCenter(IDialogLayout& dialog, int32_t child, int32_t gap);
void CenterWindowHorizontally(IDialogLayout& dialog, int32_t child);
