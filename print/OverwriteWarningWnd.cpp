/*
 * Shows a message box that asks what to do about an existing file, with five buttons whose ids are
 * the answers. Setup must succeed before DoModal, which returns the id OnButton stored.
 */
#include "print/OverwriteWarningWnd.h"

#include <algorithm>
#include <cmath>

#include "resources/StringTable.h"
#include "widgets/ToolbarMetrics.h"
#include "widgets/WidgetServices.h"

// std::clamp needs its lower bound not above its upper one; the inner std::max ensures that.
float COverwriteWarningWnd::WidthFor(float textWidth) {
    // Five buttons need the least width, which is wider than the kit's
    // widest plain box: the least width wins.
    return std::clamp(textWidth + 4.0f, kLeastWidth, std::max(kLeastWidth, kMaximumWidth));
}

// Only '/' separates folders: "a/b" gives "b", and a path without one is used whole. The name is
// put in by plain replacement, so a '%' in it has no effect.
std::string COverwriteWarningWnd::TextFor(const std::string& path) {
    const size_t slash = path.rfind('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    std::string text(LoadStringText(42859));
    if (const size_t at = text.find("%s"); at != std::string::npos) text.replace(at, 2, name);
    return text;
}

bool COverwriteWarningWnd::Setup(HWND owner, const std::string& text, const std::string& caption) {
    m_text = text;
    SetTitle(caption.empty() ? WidgetServices().ApplicationTitle() : caption);
    SetWindowId(kModalId);
    m_owner = owner;
    const float measured = m_metrics->Unscale(static_cast<int>(std::lround(MeasureText(m_text, false).Width)));
    // WidthFor adds 4, so 4 comes off the earlier minimum first: 500 goes in as 496 and counts as
    // 500 again.
    m_minimumWidth = WidthFor(std::max(m_minimumWidth - 4.0f, measured));
    m_pictureId = kPicture;
    if (!CTQFloatingWindow::Create(owner, kMovable)) return false;
    LoadPicture();
    // The int casts give all pairs one type, which the braced list needs.
    for (const auto& [stringId, answer] : {std::pair{41322, int(kOverwrite)}, std::pair{42860, int(kOverwriteAll)},
                                           std::pair{42861, int(kSkip)}, std::pair{42862, int(kSkipAll)},
                                           std::pair{41991, int(kCancel)}})
        AddButtonById(stringId, answer, kButtonWidth);
    Layout();
    return true;
}

int COverwriteWarningWnd::DoModal() {
    // Set beforehand, so closing the box without a button counts as Cancel.
    m_answer = kCancel;
    CTQMessageBox::DoModal();
    return m_answer;
}

void COverwriteWarningWnd::OnButton(int buttonId) {
    // Stored before the base class handles the press, so DoModal finds it on return.
    m_answer = buttonId;
    CTQMessageBox::OnButton(buttonId);
}
