/*
 * Keeps queued work sorted by pyramid level, with an iterator marking the entry served next.
 * Priorities are computed on demand from the parent chain, the target level and the weight, so
 * nothing has to be updated when these change.
 */
#include "settings/PyramidPriorityHolder.h"

#include <algorithm>
#include <cstdlib>

CPyramidPriorityHolder::CPyramidPriorityHolder(const IPriorityHolder* parent, int32_t offset, int32_t targetLevel,
                                               int32_t weight, int32_t window)
    : CBasePriorityHolder(parent, offset), m_target(targetLevel), m_weight(weight), m_window(std::max(window, 1)) {}

// The queue order depends on levels alone and stays valid. m_current is not moved; the new target
// counts from the next AddEntry or TakeCurrent.
void CPyramidPriorityHolder::SetTarget(int32_t targetLevel, int32_t weight, int32_t window) {
    m_target = targetLevel;
    m_weight = weight;
    m_window = std::max(window, 1);
}

int32_t CPyramidPriorityHolder::Bonus(int32_t level) const {
    // Widened to 64 bits because the difference of two int32_t values can overflow. With target 5
    // and window 4, level 5 gets 4, level 7 gets 2 and level 9 gets 0.
    int64_t distance = std::llabs(int64_t{m_target} - level);
    return distance <= m_window ? static_cast<int32_t>(m_window - distance) : 0;
}

int32_t CPyramidPriorityHolder::EntryPriority(int32_t level) const {
    int64_t bonus = Bonus(level);
    // Multiplied before dividing to keep the fraction: weight 10, bonus 3 and window 4 add 7,
    // whereas 3 / 4 first would give 0.
    return static_cast<int32_t>(GetPriority() + int64_t{m_weight} * bonus / m_window);
}

int32_t CPyramidPriorityHolder::GetCurrentPriority() const {
    // An entry can have priority 0 as well; HasEntries tells the two cases apart.
    return m_current == m_entries.end() ? 0 : EntryPriority((*m_current)->level);
}

int32_t CPyramidPriorityHolder::GetLowestPriority() const {
    if (m_entries.empty()) return 0;
    // The bonus only falls with distance from the target, so with a weight of 0 or more the
    // minimum sits at one end of the sorted list.
    return std::min(EntryPriority(m_entries.front()->level), EntryPriority(m_entries.back()->level));
}

std::unique_ptr<SPriorityData> CPyramidPriorityHolder::TakeCurrent() {
    if (m_entries.empty()) return nullptr;
    if (m_entries.size() == 1) {
        m_current = m_entries.end();
        std::unique_ptr<SPriorityData> only = std::move(m_entries.front());
        m_entries.pop_front();
        return only;
    }
    Entries::iterator taken = m_current == m_entries.end() ? m_entries.begin() : m_current;
    // Move outwards: of the two neighbours, the one farther from the target
    // (the smaller bonus); the one toward the tail when they are equal.
    bool hasPrevious = taken != m_entries.begin();
    Entries::iterator next = std::next(taken);
    bool hasNext = next != m_entries.end();
    if (hasPrevious && hasNext) {
        Entries::iterator previous = std::prev(taken);
        m_current = Bonus((*previous)->level) < Bonus((*next)->level) ? previous : next;
    } else {
        // At least two entries are left here, so one neighbour exists and std::prev is valid when
        // there is no next.
        m_current = hasNext ? next : std::prev(taken);
    }
    std::unique_ptr<SPriorityData> entry = std::move(*taken);
    m_entries.erase(taken);
    return entry;
}

void CPyramidPriorityHolder::AddEntry(std::unique_ptr<SPriorityData> entry) {
    if (!entry) return;
    // Copied first, because entry is empty once it has been moved into the list.
    const int32_t level = entry->level;
    if (m_entries.empty()) {
        m_entries.push_back(std::move(entry));
        m_current = m_entries.begin();
        return;
    }
    if (m_current == m_entries.end()) m_current = m_entries.begin();
    Entries::iterator inserted;
    // The search starts at m_current and goes one way only. Among equal levels, a new entry
    // reached from below goes before them; one equal to the current level goes right after the
    // current entry.
    if ((*m_current)->level < level) {
        Entries::iterator at = m_current;
        while (at != m_entries.end() && (*at)->level < level) ++at;
        inserted = m_entries.insert(at, std::move(entry));
    } else {
        Entries::iterator at = m_current;
        for (;;) {
            if ((*at)->level <= level) {
                inserted = m_entries.insert(std::next(at), std::move(entry));
                break;
            }
            if (at == m_entries.begin()) {
                inserted = m_entries.insert(m_entries.begin(), std::move(entry));
                break;
            }
            --at;
        }
    }
    // Strictly smaller, so on a tie the current entry keeps its turn.
    if (Bonus((*m_current)->level) < Bonus(level)) m_current = inserted;
}

std::list<int32_t> CPyramidPriorityHolder::Levels() const {
    std::list<int32_t> levels;
    for (const auto& entry : m_entries) levels.push_back(entry->level);
    return levels;
}

int32_t CPyramidPriorityHolder::CurrentLevel() const {
    return m_current == m_entries.end() ? -1 : (*m_current)->level;
}
