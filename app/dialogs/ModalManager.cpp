/*
 * Runs message boxes and modal dialogs, and blocks the other windows while they are up. The
 * outermost run moves the card frames out of the way with Juggle and puts them back with Restore;
 * m_nesting keeps inner runs from doing it again. BeginModalWindow and EndModalWindow bracket a
 * dialog's loop with a stack record and a depth count that covers and uncovers the frames. m_open
 * separately lists the dialogs that can be closed from outside. Boxes and dialogs asked for on
 * another thread are mostly sent to the user-interface thread and waited for.
 */
#include "app/dialogs/ModalManager.h"
#include "widgets/MessageBox.h"

#include <algorithm>

#include "platform/MessageQueue.h"
#include "platform/Window.h"
#include "StringTable.h"
#include "settings/AppMessages.h"
#include "settings/LogWriter.h"

// Counts the levels of dialogs and bare covers together: the step from 0 to 1 covers the frames,
// the step back to 0 uncovers them.
std::atomic<int> CModalManager::s_modalDepth{0};

namespace {

bool IsTopmost(HWND window) {
    return window && (GetWindowLongPtr(window, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0;
}

// Without activate the window changes its layer but does not take the focus.
void SetTopmost(HWND window, bool topmost, bool activate) {
    UINT flags = SWP_NOMOVE | SWP_NOSIZE;
    if (!activate) flags |= SWP_NOACTIVATE;
    SetWindowPos(window, topmost ? HWND_TOPMOST : HWND_NOTOPMOST, 0, 0, 0, 0, flags);
}

bool IsOwnWindow(HWND window) {
    DWORD process = 0;
    return window && GetWindowThreadProcessId(window, &process) != 0;
}

}  // namespace

HWND IModalHost::GetParentWindow(HWND window) { return window ? GetParent(window) : nullptr; }

bool IModalHost::IsMinimized(HWND window) { return (GetWindowLongPtr(window, GWL_STYLE) & WS_MINIMIZE) != 0; }
void IModalHost::RestoreWindow(HWND window) { ShowWindow(window, SW_RESTORE); }

void IModalHost::SetCardOnTop(HWND card, bool onTop, bool activate) { SetTopmost(card, onTop, activate); }

// The innermost bracketed dialog comes first, so a box opened from a dialog is owned by that
// dialog and not by the frame behind it.
HWND CModalManager::DefaultOwner() const {
    if (!m_stack.empty()) return m_stack.back().window;
    return m_host.ActiveFrameWindow();
}

int CModalManager::ShowMessageBox(HWND owner, const std::string& text, const std::string& caption, UINT style,
                                  const std::string& key, int dialogId) {
    if (!OnUiThread()) {
        // The box shows on the user-interface thread without owner, key or id.
        SMessageBoxCall call{text, caption, style};
        HWND window = m_host.MessageWindowHandle();
        if (!window) return kIdCancel;
        // SendMessage returns only after the box is answered, so the call record on this stack
        // stays valid while the other thread reads it.
        return static_cast<int>(SendMessage(window, appmsg::kMessageBoxRequest, reinterpret_cast<WPARAM>(&call), 0));
    }
    return RunBox(owner, text, caption, style, key, dialogId);
}

LRESULT CModalManager::OnMessageBoxCall(const SMessageBoxCall& call) {
    return RunBox(nullptr, call.text, call.caption, call.style, {}, -1);
}

// An answer that belongs to none of the buttons becomes closed: with buttons 100 and 101 and
// closed -1, an answer of 5 returns -1. On another thread nothing is shown and closed is returned
// at once.
int CModalManager::ShowChoiceBox(HWND owner, const std::string& text, const std::string& caption, UINT style,
                                 const std::vector<std::pair<std::string, int>>& buttons, int closed) {
    if (!OnUiThread() || buttons.empty()) return closed;
    const int answer = RunBox(owner, text, caption, style, {}, -1, buttons);
    for (const auto& button : buttons)
        if (button.second == answer) return answer;
    return closed;
}

int CModalManager::ShowOwnBox(HWND owner, const std::string& text, const std::string& caption,
                              std::function<std::unique_ptr<CTQMessageBox>(IToolbarMetrics*, HWND)> build, int closed) {
    if (!OnUiThread() || !build) return closed;
    // Without a box made (no kit, or its creation failed) the kit's answer
    // is none of the box's own.
    bool made = false;
    // The lambda may hold made by reference because RunBox runs the whole box before it returns.
    const int answer = RunBox(owner, text, caption, 0, {}, -1, {},
                              [&made, build = std::move(build)](IToolbarMetrics* metrics, HWND at) {
                                  auto box = build(metrics, at);
                                  made = box != nullptr;
                                  return box;
                              });
    return made ? answer : closed;
}

int CModalManager::RunBox(HWND owner, const std::string& text, const std::string& caption, UINT style,
                          const std::string& key, int dialogId, const std::vector<std::pair<std::string, int>>& buttons,
                          std::function<std::unique_ptr<CTQMessageBox>(IToolbarMetrics*, HWND)> build) {
    if (!owner) owner = DefaultOwner();
    // In standby or during a switch the box has no owner at all; a hidden owner is replaced by the
    // master frame.
    if (m_host.IsStandbyOrSwitching()) owner = nullptr;
    else if (owner && !IsWindowVisible(owner)) owner = m_host.MasterFrame();
    const std::string line = "QVMessageBox: \"" + caption + "\", \"" + text + "\"";
    LogPerfEvent(line.c_str());
    m_host.NotifyModalDialogOpened(-1);

    SMessageBoxSetup setup;
    setup.owner = owner;
    setup.text = text;
    setup.caption = caption;
    setup.style = style;
    setup.dialogId = dialogId;
    setup.buttons = buttons;
    setup.build = std::move(build);
    if (!key.empty()) {
        setup.key = key;
        setup.keyLabelId = 1618;
    }
    int button = kIdCancel;
    // Without an owner there is nothing to arrange the frames around, and in a nested run the
    // outermost one has already done it. The box then runs directly, with its own pair of opened
    // and closed notices.
    if (!owner || m_nesting > 0) {
        m_boxShowing = true;
        if (!m_kit || !m_kit->HasMetrics(owner)) {
            setup.systemBox = true;
            setup.style |= kMbTopmost;
        }
        if (m_kit) button = m_kit->Run(setup);
        else LogPerfEvent("message box: no widget kit yet; answered Cancel");
        m_boxShowing = false;
        m_host.NotifyModalDialogClosed(-1);
        return button;
    }
    // Raised before the loop, so that a box or dialog opened from inside it does not save the
    // rearranged frames as their normal state.
    ++m_nesting;
    if (m_host.IsMinimized(owner)) m_host.RestoreWindow(owner);
    const SFrameJuggle juggle = Juggle(owner);
    m_boxShowing = true;
    if (m_kit) button = m_kit->Run(setup);
    else LogPerfEvent("message box: no widget kit yet; answered Cancel");
    m_boxShowing = false;
    Restore(juggle);
    --m_nesting;
    m_host.NotifyModalDialogClosed(-1);
    return button;
}

// Cards kept above all windows could hide the dialog, so they lose that layer for the run and are
// made owned by the dialog's owner. Each card's former owner and layer are recorded for Restore.
// Without an owner the cards keep theirs and only the layer changes.
CModalManager::SFrameJuggle CModalManager::Juggle(HWND owner) {
    SFrameJuggle j;
    std::string focus = m_host.FocusText();
    if (focus.empty()) focus = "0";
    // FocusText is never empty here, so its first character can be read; it names the card that
    // Restore activates.
    j.focusLetter = focus[0];
    for (const IModalHost::SCardFrame& card : m_host.CardFrames()) {
        if (!card.hwnd || card.hwnd == owner) continue;
        SFrameJuggle::SCard c{card.hwnd, card.letter, m_host.OwnerOf(card.hwnd), false};
        if (owner) m_host.SetOwner(card.hwnd, owner);
        if (IsWindowVisible(card.hwnd) && IsTopmost(card.hwnd)) {
            m_host.SetCardOnTop(card.hwnd, false, false);
            c.wasOnTop = true;
        }
        j.cards.push_back(c);
    }
    if (HWND collab = m_host.CollaborationDialog(); collab && IsWindowVisible(collab) && IsTopmost(collab)) {
        SetTopmost(collab, false, false);
        j.collaboration = collab;
    }
    if (owner && IsTopmost(owner)) {
        SetTopmost(owner, false, true);
        j.topmostOwner = owner;
    }
    return j;
}

// Owners go back first for each card, then its layer. Only the card with the saved focus letter is
// activated as it is raised.
void CModalManager::Restore(const SFrameJuggle& j) {
    for (const SFrameJuggle::SCard& c : j.cards) {
        if (m_host.OwnerOf(c.hwnd) != c.formerOwner) m_host.SetOwner(c.hwnd, c.formerOwner);
        if (c.wasOnTop) m_host.SetCardOnTop(c.hwnd, true, c.letter == j.focusLetter);
    }
    if (j.collaboration && !IsTopmost(j.collaboration)) SetTopmost(j.collaboration, true, false);
    // The owner is raised after the cards and activated, so the focus ends on it.
    if (j.topmostOwner) SetTopmost(j.topmostOwner, true, true);
}

int CModalManager::RunModalDialog(IModalDialog& dialog, HWND owner, const std::string& pluginId) {
    if (!OnUiThread()) {
        SModalDialogCall call{&dialog, owner, pluginId};
        HWND window = m_host.MessageWindowHandle();
        if (!window) return kIdCancel;
        return static_cast<int>(SendMessage(window, appmsg::kModalDialogRequest, 0, reinterpret_cast<LPARAM>(&call)));
    }
    // RunDialog takes over this record and deletes it; both ways below lead there.
    auto* record = new SOpenDialog{&dialog, pluginId};
    if (m_nesting > 0) return RunDialog(record, dialog, owner);
    ++m_nesting;
    if (!owner) owner = DefaultOwner();
    // Unlike in RunBox, a hidden owner is dropped and not replaced by the master frame.
    if (owner && !IsWindowVisible(owner)) owner = nullptr;
    const SFrameJuggle juggle = Juggle(owner);
    HWND printManager = m_host.PrintLayoutManager();
    // The handle is kept so that the same window is uncovered after the run.
    if (printManager) m_host.SetCovered(printManager, true);
    const int result = RunDialog(record, dialog, owner);
    if (printManager) m_host.SetCovered(printManager, false);
    Restore(juggle);
    --m_nesting;
    return result;
}

// Runs on the user-interface thread for a call sent by RunModalDialog or RunKitWindow; kitWindow
// tells which of the two sent it.
LRESULT CModalManager::OnModalDialogCall(const SModalDialogCall& call) {
    if (!call.dialog) return kIdCancel;
    if (call.kitWindow) return RunKitWindow(*call.dialog, call.owner);
    return RunModalDialog(*call.dialog, call.owner, call.pluginId);
}

// A window that has no record yet gets the full RunDialog treatment. One already listed needs at
// most the bracket, as a second record would list the same dialog twice.
int CModalManager::RunKitWindow(IModalDialog& window, HWND owner) {
    if (!OnUiThread()) {
        SModalDialogCall call{&window, owner, {}, true};
        HWND messages = m_host.MessageWindowHandle();
        if (!messages) return kIdCancel;
        return static_cast<int>(SendMessage(messages, appmsg::kModalDialogRequest, 0, reinterpret_cast<LPARAM>(&call)));
    }
    HWND hwnd = window.Window();
    const bool listed = hwnd && std::any_of(m_open.begin(), m_open.end(),
                                            [hwnd](SOpenDialog* r) { return r->dialog->Window() == hwnd; });
    if (!listed) return RunDialog(new SOpenDialog{&window, {}}, window, owner);
    // A dialog that makes its window inside its run had none when its
    // record was opened: the bracket comes now.
    const bool bracketed = std::any_of(m_stack.begin(), m_stack.end(),
                                       [hwnd](const SStackRecord& r) { return r.window == hwnd; });
    // The bracket is in place already; another would push a second stack record and raise the
    // depth again.
    if (bracketed) return window.DoModal();
    BeginModalWindow(hwnd, owner, window.DialogId());
    const int result = window.DoModal();
    EndModalWindow(hwnd);
    return result;
}

// Owns the record from here on. The closing methods may take it off m_open, but must not delete
// it, because it is still read after the loop starts and deleted only here.
int CModalManager::RunDialog(SOpenDialog* record, IModalDialog& dialog, HWND owner) {
    m_open.push_back(record);
    // Does nothing while the dialog has no window; RunKitWindow can then add the bracket during
    // the run.
    BeginModalWindow(dialog.Window(), owner, dialog.DialogId());
    const int result = record->pluginId.empty() ? dialog.DoModal() : m_host.RunPluginDialog(record->pluginId, dialog);
    EndModalWindow(dialog.Window());
    // Closing from outside may have taken the record off the list already.
    m_open.remove(record);
    delete record;
    return result;
}

// A window with an overlay is covered, any other is disabled. Unblock must use the same test to
// undo the same measure.
void CModalManager::Block(HWND window) {
    if (m_host.HasOverlay(window)) {
        if (!m_host.IsCovered(window)) m_host.SetCovered(window, true);
    } else if (IsWindowEnabled(window)) {
        EnableWindow(window, FALSE);
    }
}

void CModalManager::Unblock(HWND window) {
    if (m_host.HasOverlay(window)) {
        if (m_host.IsCovered(window)) m_host.SetCovered(window, false);
    } else if (!IsWindowEnabled(window)) {
        EnableWindow(window, TRUE);
    }
}

// Must be matched by one EndModalWindow, in reverse order of the starts. The record notes whether
// the owner was blocked here, so that the end does not free an owner that something else had
// blocked before.
void CModalManager::BeginModalWindow(HWND window, HWND owner, int dialogId) {
    if (!window) return;
    if (++s_modalDepth == 1) {
        for (HWND frame : m_host.MainFrames()) m_host.SetCovered(frame, true);
        for (const IModalHost::SCardFrame& card : m_host.CardFrames()) m_host.SetCovered(card.hwnd, true);
    }
    m_host.LayoutNotificationPanels();
    SStackRecord record{window, nullptr, dialogId, false};
    if (owner) {
        if (m_host.HasOverlay(owner)) {
            record.owner = owner;
            // A frame covered by the first level above is found covered, so ownerBlocked stays
            // false and the return to depth 0 uncovers it.
            if (!m_host.IsCovered(owner)) {
                m_host.SetCovered(owner, true);
                record.ownerBlocked = true;
            }
        } else if (IsWindowEnabled(owner)) {
            EnableWindow(owner, FALSE);
            record.owner = owner;
            record.ownerBlocked = true;
        }
    }
    if (dialogId >= 0) m_host.NotifyModalDialogOpened(dialogId);
    // The dialog below is blocked too when it is not the owner. If B opens over A with A as owner,
    // the owner step has dealt with A already.
    if (!m_stack.empty() && m_stack.back().window != owner) Block(m_stack.back().window);
    m_stack.push_back(record);
}

// Takes a level without a window or stack record, for a cover with no dialog of its own. Each call
// needs its EndModalCover, or the frames stay covered.
void CModalManager::BeginModalCover() {
    if (++s_modalDepth == 1) {
        for (HWND frame : m_host.MainFrames()) m_host.SetCovered(frame, true);
        for (const IModalHost::SCardFrame& card : m_host.CardFrames()) m_host.SetCovered(card.hwnd, true);
    }
    m_host.LayoutNotificationPanels();
}

void CModalManager::EndModalCover() {
    // An end without a begin must not push the depth below 0, or the next dialog would not reach 1
    // and cover the frames.
    if (s_modalDepth.load() <= 0) return;
    if (--s_modalDepth > 0) {
        // A dialog still holds its level: the frames stay covered.
        m_host.LayoutNotificationPanels();
        return;
    }
    HWND activate = nullptr;
    // Picked before the frames are uncovered. GetActiveWindow is null when this thread has no
    // active window, and then nothing is activated, so the focus is not pulled from another
    // program.
    if (IsOwnWindow(GetActiveWindow())) activate = !m_stack.empty() ? m_stack.back().window : m_host.ActiveFrameWindow();
    for (HWND frame : m_host.MainFrames()) m_host.SetCovered(frame, false);
    for (const IModalHost::SCardFrame& card : m_host.CardFrames()) m_host.SetCovered(card.hwnd, false);
    if (activate) SetActiveWindow(activate);
}

void CModalManager::EndModalWindow(HWND window) {
    if (!window || m_stack.empty()) return;
    // Loops end in the reverse order of their start.
    const SStackRecord record = m_stack.back();
    // Popped before the unblocking, so that back() below is the dialog underneath.
    m_stack.pop_back();
    if (record.dialogId >= 0) m_host.NotifyModalDialogClosed(record.dialogId);
    if (record.owner && record.ownerBlocked) Unblock(record.owner);
    // Mirrors the last step of BeginModalWindow: the dialog underneath is freed here unless it was
    // the recorded owner.
    if (!m_stack.empty() && m_stack.back().window != record.owner) Unblock(m_stack.back().window);
    // While other levels remain, the frames stay covered and only the notification panels are laid
    // out again.
    if (--s_modalDepth == 0) {
        HWND activate = nullptr;
        if (IsOwnWindow(GetActiveWindow()))
            activate = !m_stack.empty() ? m_stack.back().window : m_host.ActiveFrameWindow();
        for (HWND frame : m_host.MainFrames()) m_host.SetCovered(frame, false);
        for (const IModalHost::SCardFrame& card : m_host.CardFrames()) m_host.SetCovered(card.hwnd, false);
        if (activate) SetActiveWindow(activate);
    } else {
        m_host.LayoutNotificationPanels();
    }
}

// Innermost first. Each record leaves the list before its dialog is asked to close, so the loop
// ends whatever the dialog does; RunDialog still deletes the record.
void CModalManager::CloseAllModalDialogs() {
    while (!m_open.empty()) {
        SOpenDialog* record = m_open.back();
        m_open.pop_back();
        if (!record->pluginId.empty()) m_host.CancelPluginDialog(record->pluginId, *record->dialog);
        else if (record->dialog->Window()) record->dialog->RequestClose();
    }
}

namespace {

// A dialog owned by a window inside a frame (a panel, a toolbar) belongs to
// that frame as well.
bool IsOfFrame(HWND owner, HWND frame) {
    // GA_ROOT climbs the chain of parents, so a toolbar deep inside the frame gives the frame
    // itself.
    return owner != nullptr && frame != nullptr && (owner == frame || GetAncestor(owner, GA_ROOT) == frame);
}

}  // namespace

void CModalManager::CloseModalDialogsOfFrame(HWND frame) {
    // Collected first and closed afterwards, because removing from m_open inside the loop over it
    // would upset the iteration. Plugin dialogs are canceled whatever their frame.
    std::vector<SOpenDialog*> doomed;
    for (SOpenDialog* record : m_open) {
        if (!record->pluginId.empty()) m_host.CancelPluginDialog(record->pluginId, *record->dialog);
        else if (record->dialog->Window() && IsOfFrame(record->dialog->ParentFrame(), frame)) doomed.push_back(record);
    }
    for (SOpenDialog* record : doomed) {
        m_open.remove(record);
        record->dialog->RequestClose();
    }
}

bool CModalManager::CloseModalDialogAndOthersOver(HWND window) {
    // Dialogs without a window report null, so a null argument would otherwise match one of them.
    if (window == nullptr) return false;
    const auto from = std::find_if(m_open.begin(), m_open.end(),
                                   [window](const SOpenDialog* record) { return record->dialog->Window() == window; });
    if (from == m_open.end()) return false;
    std::vector<SOpenDialog*> doomed(from, m_open.end());
    m_open.erase(from, m_open.end());
    // With A, B and C open and the window of B given, B and C leave the list, C is closed before
    // B, and A stays.
    for (auto record = doomed.rbegin(); record != doomed.rend(); ++record) {
        if (!(*record)->pluginId.empty()) m_host.CancelPluginDialog((*record)->pluginId, *(*record)->dialog);
        else if ((*record)->dialog->Window()) (*record)->dialog->RequestClose();
    }
    return true;
}

IModalDialog* CModalManager::GetTopModalDialog() const { return m_open.empty() ? nullptr : m_open.back()->dialog; }

// The record stays on the list until the dialog's loop returns to RunDialog.
bool CModalManager::EndTopModalDialog(int result) {
    IModalDialog* top = GetTopModalDialog();
    if (!top) return false;
    top->EndDialog(result);
    return true;
}

int CModalManager::MessageBoxByIds(HWND owner, int textId, UINT style) {
    return ShowMessageBox(owner, std::string(LoadStringText(textId)), {}, style);
}

int CModalManager::MessageBoxByIdsEx(HWND owner, int textId, int captionId, UINT style, const std::string& key,
                                     int dialogId) {
    std::string caption;
    if (captionId != 0) {
        caption = std::string(LoadStringText(captionId));
        // The caption's id also serves as the dialog id when none is given: caption 40001 with
        // dialogId -1 passes 40001. Without a caption it stays -1.
        if (dialogId < 0) dialogId = captionId;
    }
    return ShowMessageBox(owner, std::string(LoadStringText(textId)), caption, style, key, dialogId);
}

int CModalManager::MessageBoxWithCaptionId(HWND owner, const std::string& text, int captionId, UINT style,
                                           const std::string& key) {
    const std::string caption = captionId != 0 ? std::string(LoadStringText(captionId)) : std::string();
    // Here the caption's id is not passed on as a dialog id, unlike in MessageBoxByIdsEx.
    return ShowMessageBox(owner, text, caption, style, key, -1);
}

void CModalManager::FatalError(const std::string& text) {
    // Shown before the quit is posted, as a waiting quit message could end the box's own loop.
    // With an empty text the program quits without a box.
    if (!text.empty()) ShowMessageBox(nullptr, text, std::string(LoadStringText(40001)), kMbIconHand);
    PostQuitMessage(-1);
}
