/*
 * Keeps a string of one-character window keys, most recent first, and an input target beside it.
 * Activations put a key at the front through SetFocusKey; a close takes its key out, then asks
 * IFocusFrames to bring forward what now stands first. The last main frame's number moves together
 * with the digits. Once exiting is set, a requested target becomes none, while closes still work
 * on the order.
 */
#include "app/shell/FocusKeys.h"

#include <algorithm>

void CFocusKeys::Remove(char key) { m_order.erase(std::remove(m_order.begin(), m_order.end(), key), m_order.end()); }

void CFocusKeys::SetFocusKey(char key) {
    if (!m_order.empty() && m_order[0] == key) return;
    // D and T replace the whole order, so no older window is left to fall back to when they close.
    if (key == 'D' || key == 'T') {
        m_order.assign(1, key);
        return;
    }
    Remove(key);
    m_order.insert(m_order.begin(), key);
}

void CFocusKeys::HandleFocusKey(char key) {
    Remove(key);
    // L closing puts the key of the present mode first instead of the next in order; D wins when
    // both modes are set.
    if (key == 'L') {
        const char mode = m_dictationOnly ? 'D' : m_transcription ? 'T' : 'R';
        Remove(mode);
        m_order.insert(m_order.begin(), mode);
    }
    BringFirstForward();
}

void CFocusKeys::MainFrameGone(int number) {
    if (number < 0 || number > 9) return;
    Remove(static_cast<char>('0' + number));
    if (m_lastMainFrame == number) m_lastMainFrame = -1;
    // The closed frame's digit must be out before the shift, or its neighbour would land on the
    // same digit. Order "203" with frame 0 gone becomes "23", then "12".
    MoveMainFrames(number + 1, -1);
    BringFirstForward();
}

void CFocusKeys::MoveMainFrames(int from, int by) {
    std::string moved;
    for (const char c : m_order) {
        const bool frame = c >= '0' && c <= '9';
        const int n = frame && c - '0' >= from ? c - '0' + by : c - '0';
        // A frame moved beyond the ten digits has none.
        if (frame && (n < 0 || n > 9)) continue;
        moved.push_back(frame ? static_cast<char>('0' + n) : c);
    }
    m_order = std::move(moved);
    if (m_lastMainFrame >= from) m_lastMainFrame += by;
}

void CFocusKeys::BringFirstForward() {
    if (m_order.empty()) return;
    const char next = m_order[0];
    if (next >= '0' && next <= '9') {
        const int n = next - '0';
        if (n < m_frames.MainFrameCount()) m_frames.ActivateMainFrame(n);
        return;
    }
    switch (next) {
        case 'A':
        case 'F':
        case 'I':
        case 'R': m_frames.ActivateCardFrame(next); break;
        case 'T':
            if (m_transcription) m_frames.ActivateCardFrame('T');
            break;
        default: break;
    }
}

void CFocusKeys::SetInputTarget(int target, bool show) {
    if (m_exiting) target = kTargetNone;
    const bool panel = (target == kTargetInfoPanel || target == kTargetReportFrame || target == kTargetTranscribeFrame) &&
                       m_frames.HasPanelFor(target);
    // Leaving the transcription target hides its frame even when show is false or showing is
    // suppressed; those two govern only the showing below.
    if (m_target == kTargetTranscribeFrame && target != kTargetTranscribeFrame)
        m_frames.ShowTargetFrame(kTargetTranscribeFrame, false);
    m_target = target;
    if (show && panel && !m_showSuppressed) m_frames.ShowTargetFrame(target, true);
}

void CFocusKeys::SelectInputTargetFromPanel(int panelKind, char frameKey) {
    int target = kTargetNone;
    if (!m_exiting && panelKind != 0) {
        switch (panelKind) {
            case 4: target = kTargetInfoPanel; break;
            case 5: target = kTargetReportFrame; break;
            case 7: target = kTargetTranscribeFrame; break;
            case 8: target = kTargetPanelKind8; break;
            case 9: target = kTargetPanelKind9; break;
            case 12: target = kTargetPanelKind12; break;
            default: target = kTargetNone; break;
        }
        if (frameKey != ' ') SetFocusKey(frameKey);
    }
    if (target != m_target) SetInputTarget(target, false);
}

void CFocusKeys::OnMainFrameActivated(int frameNumber) {
    int target = kTargetNone;
    if (!m_exiting && frameNumber >= 0) {
        m_lastMainFrame = frameNumber;
        if (!m_dictationOnly && !m_transcription) m_frames.ForegroundMainFrame(frameNumber);
        // A frame past the tenth has no digit: it becomes last main frame and target without
        // entering the order.
        if (frameNumber <= 9) SetFocusKey(static_cast<char>('0' + frameNumber));
        target = kTargetMainFrame;
    }
    if (target != m_target) SetInputTarget(target, false);
}
