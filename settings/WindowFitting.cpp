#include "settings/WindowFitting.h"

#include <algorithm>

namespace {
int32_t CenterX(const IDialogLayout& dialog) {
    RECT client = dialog.GetClientRect();
    return client.left + client.Width() / 2;
}

void MoveToLeft(IDialogLayout& dialog, int32_t child, int32_t left) {
    RECT rect = dialog.GetChildRect(child);
    int32_t width = rect.Width();
    rect.left = left;
    rect.right = left + width;
    dialog.SetChildRect(child, rect);
}
}  // namespace

int32_t SetTextAndFitWindow(IDialogLayout& dialog, int32_t child, const std::string& text) {
    dialog.SetChildText(child, text);
    SIZE extent = dialog.MeasureMessageText(text);
    RECT rect = dialog.GetChildRect(child);
    rect.right = rect.left + std::max(extent.cx, 0);
    rect.bottom = rect.top + std::max(extent.cy, 0);
    dialog.SetChildRect(child, rect);
    return dialog.GetChildRect(child).Width();
}

void PlaceWindowLeftOfCenter(IDialogLayout& dialog, int32_t child, int32_t gap) {
    RECT rect = dialog.GetChildRect(child);
    MoveToLeft(dialog, child, CenterX(dialog) - std::max(gap, 0) - rect.Width());
}

void PlaceWindowRightOfCenter(IDialogLayout& dialog, int32_t child, int32_t gap) {
    MoveToLeft(dialog, child, CenterX(dialog) + std::max(gap, 0));
}

void CenterWindowHorizontally(IDialogLayout& dialog, int32_t child) {
    RECT rect = dialog.GetChildRect(child);
    MoveToLeft(dialog, child, CenterX(dialog) - rect.Width() / 2);
}
