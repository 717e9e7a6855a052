#pragma once
// A window that shows a wait the viewer must sit out (stopping the
// prefetch): a text and, when the window has one, a progress bar that
// bounces between its ends while the wait goes on, since how long it lasts
// is not known.

#include <string>

class IWaitWindow {
public:
    virtual ~IWaitWindow() = default;
    virtual void SetWaitText(const std::string& text) = 0;
    // The bar's range; false when the window has no bar.
    virtual bool GetProgressRange(int& low, int& high) = 0;
    virtual void SetProgressPosition(int position) = 0;
};

// The bar's position one step at a time from its low end to its high end
// and back.
class CBouncingProgress {
public:
    CBouncingProgress(int low, int high) : m_low(low), m_high(high < low ? low : high), m_position(low) {}
    int Position() const { return m_position; }
    int Step() {
        if (m_high == m_low) return m_position;
        if (m_position + m_direction > m_high || m_position + m_direction < m_low) m_direction = -m_direction;
        m_position += m_direction;
        return m_position;
    }

private:
    int m_low, m_high, m_position;
    int m_direction = 1;
};
