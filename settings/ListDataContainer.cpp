#include "settings/ListDataContainer.h"

#include <algorithm>

// --- STQListItemPtr -----------------------------------------------------------

STQListItemPtr::STQListItemPtr(CTQListDataContainer* owner, At where) : m_list(&owner->Items()), m_owner(owner) {
    m_position = m_list->end();
    if (where == At::First) MoveFirst();
    else if (where == At::Last) MoveLast();
    Register();
}

STQListItemPtr::STQListItemPtr(ListDataChildren* list, STQListItemPtr* parent, CTQListDataContainer* owner)
    : m_list(list), m_position(list->end()), m_parent(parent), m_owner(owner) {}

STQListItemPtr::STQListItemPtr(const STQListItemPtr& other)
    : m_list(other.m_list), m_index(other.m_index), m_position(other.m_position), m_owner(other.m_owner) {
    if (other.m_child) m_child = std::make_unique<STQListItemPtr>(*other.m_child, this);
    Register();
}

STQListItemPtr::STQListItemPtr(const STQListItemPtr& other, STQListItemPtr* parent)
    : m_list(other.m_list), m_index(other.m_index), m_position(other.m_position), m_parent(parent), m_owner(other.m_owner) {
    if (other.m_child) m_child = std::make_unique<STQListItemPtr>(*other.m_child, this);
}

STQListItemPtr::~STQListItemPtr() { Unregister(); }

void STQListItemPtr::Register() {
    if (m_parent || !m_owner || m_registered) return;
    m_owner->RegisterIterator(this);
    m_registered = true;
}

void STQListItemPtr::Unregister() {
    if (!m_registered) return;
    if (m_owner) m_owner->UnregisterIterator(this);
    m_registered = false;
}

STQListItemPtr& STQListItemPtr::operator=(const STQListItemPtr& other) {
    if (this == &other) return *this;
    STQListItemPtr* to = this;
    const STQListItemPtr* from = &other;
    for (;;) {
        to->m_list = from->m_list;
        to->m_index = from->m_index;
        to->m_position = from->m_position;
        if (!to->m_registered) to->m_owner = from->m_owner;
        if (!from->m_child) {
            to->m_child.reset();
            break;
        }
        if (!to->m_child) to->m_child = std::make_unique<STQListItemPtr>(from->m_child->m_list, to, from->m_child->m_owner);
        to = to->m_child.get();
        from = from->m_child.get();
    }
    return *this;
}

bool STQListItemPtr::operator==(const STQListItemPtr& other) const {
    const STQListItemPtr* a = this;
    const STQListItemPtr* b = &other;
    while (a && b) {
        if (a->m_list != b->m_list) return false;
        if (a->m_list && a->m_position != b->m_position) return false;
        a = a->m_child.get();
        b = b->m_child.get();
    }
    return a == nullptr && b == nullptr;
}

const STQListItemPtr& STQListItemPtr::Innermost() const {
    const STQListItemPtr* level = this;
    while (level->m_child) level = level->m_child.get();
    return *level;
}

STQListItemPtr& STQListItemPtr::Innermost() {
    STQListItemPtr* level = this;
    while (level->m_child) level = level->m_child.get();
    return *level;
}

bool STQListItemPtr::IsValid() const {
    const STQListItemPtr& in = Innermost();
    return in.m_list && in.m_position != in.m_list->end();
}

IListData* STQListItemPtr::Item() const { return IsValid() ? *Innermost().m_position : nullptr; }

void STQListItemPtr::Reset() {
    m_child.reset();
    if (m_list) m_position = m_list->end();
    m_index = -1;
}

void STQListItemPtr::MoveFirst() {
    m_child.reset();
    if (!m_list) return;
    m_position = m_list->begin();
    m_index = 0;
}

void STQListItemPtr::MoveLast() {
    m_child.reset();
    if (!m_list) return;
    if (m_list->empty()) {
        m_position = m_list->end();
        return;
    }
    m_position = std::prev(m_list->end());
    m_index = static_cast<int32_t>(m_list->size()) - 1;
}

void STQListItemPtr::AddLevelAt(bool last) {
    IListData* item = *m_position;
    ListDataChildren* children = item->GetChildren();
    if (!children) return;
    m_child = std::make_unique<STQListItemPtr>(children, this, m_owner);
    if (last) m_child->MoveLast();
    else m_child->MoveFirst();
}

bool STQListItemPtr::EnterGroup() {
    STQListItemPtr& in = Innermost();
    if (!in.m_list || in.m_list->empty() || in.m_position == in.m_list->end()) return false;
    if (!((*in.m_position)->m_flags & IListData::kGroup) || !(*in.m_position)->GetChildren()) return false;
    in.AddLevelAt(false);
    return true;
}

void STQListItemPtr::EnterLastChild() {
    STQListItemPtr& in = Innermost();
    if (!in.m_list || in.m_position == in.m_list->end()) return;
    if (((*in.m_position)->m_flags & IListData::kGroup) && (*in.m_position)->GetChildren()) in.AddLevelAt(true);
}

void STQListItemPtr::DropLevel() {
    STQListItemPtr& in = Innermost();
    if (in.m_parent) in.m_parent->m_child.reset();
}

bool STQListItemPtr::MoveNext(bool descend) {
    if (!m_list || m_position == m_list->end()) return false;
    if (m_child) {
        m_child->MoveNext(descend);
        if (m_child->IsValid()) return true;
        m_child.reset();
    } else if (descend) {
        IListData* item = *m_position;
        if ((item->m_flags & IListData::kOpen) && item->GetChildCount() > 0) {
            AddLevelAt(false);
            return true;
        }
    }
    ++m_position;
    ++m_index;
    return m_position != m_list->end();
}

bool STQListItemPtr::MovePrev(bool descend) {
    if (!m_list || m_position == m_list->end()) return false;
    if (m_child) {
        if (m_child->m_position == m_child->m_list->begin()) {
            m_child.reset();
            return false;
        }
        m_child->MovePrev(descend);
        return true;
    }
    if (m_position == m_list->begin()) return false;
    --m_position;
    --m_index;
    IListData* item = *m_position;
    if (descend && (item->m_flags & IListData::kOpen) && item->GetChildCount() > 0) AddLevelAt(true);
    return true;
}

bool STQListItemPtr::FindIf(const std::function<bool(const IListData*)>& pred, bool descend) {
    Reset();
    return FindNext(pred, descend);
}

bool STQListItemPtr::FindNext(const std::function<bool(const IListData*)>& pred, bool descend) {
    if (!m_list) return false;
    auto searchChildren = [&]() -> bool {
        ListDataChildren* children = (*m_position)->GetChildren();
        if (!children) return false;
        if (!m_child) m_child = std::make_unique<STQListItemPtr>(children, this, m_owner);
        if (m_child->FindNext(pred, true)) return true;
        m_child.reset();
        return false;
    };
    if (m_position == m_list->end()) {
        m_position = m_list->begin();
        m_index = 0;
    } else {
        if (descend && ((*m_position)->m_flags & IListData::kGroup) && searchChildren()) return true;
        ++m_position;
        ++m_index;
    }
    for (;;) {
        if (m_position == m_list->end()) return false;
        if (pred(*m_position)) return true;
        if (descend && ((*m_position)->m_flags & IListData::kGroup)) {
            m_child.reset();
            if (searchChildren()) return true;
        }
        ++m_position;
        ++m_index;
    }
}

void STQListItemPtr::ForEachInList(const std::function<void(const IListData*)>& visitor) {
    if (!m_list) return;
    const STQListItemPtr saved(*this, m_parent);
    m_child.reset();
    m_index = 0;
    for (m_position = m_list->begin(); m_position != m_list->end(); ++m_position, ++m_index) {
        visitor(*m_position);
        if (ListDataChildren* children = ((*m_position)->m_flags & IListData::kGroup) ? (*m_position)->GetChildren() : nullptr) {
            m_child = std::make_unique<STQListItemPtr>(children, this, m_owner);
            m_child->ForEachInList(visitor);
            m_child.reset();
        }
    }
    *this = saved;
}

void STQListItemPtr::SetOpenPath(bool open, bool create) {
    for (STQListItemPtr* level = this; level;) {
        if (!level->m_list || level->m_position == level->m_list->end()) return;
        IListData* item = *level->m_position;
        if (open) item->m_flags |= IListData::kOpen;
        else item->m_flags &= ~IListData::kOpen;
        if (open) {
            if (item->GetChildCount() == 0) return;
            if (!level->m_child) {
                if (!create) return;
                level->AddLevelAt(false);
            }
        } else if (!level->m_child) {
            return;
        }
        level = level->m_child.get();
    }
}

int32_t STQListItemPtr::RowNumber() const { return m_child ? m_index + m_child->RowNumber() + 1 : m_index; }

int32_t STQListItemPtr::Depth() const { return 1 + (m_child ? m_child->Depth() : 0); }

int32_t STQListItemPtr::VisibleCount() const {
    return (m_list ? static_cast<int32_t>(m_list->size()) : 0) + (m_child ? m_child->VisibleCount() : 0);
}

int32_t STQListItemPtr::ChildCountSum() const {
    const int32_t here = m_list && m_position != m_list->end() ? (*m_position)->GetChildCount() : 0;
    return here + (m_child ? m_child->ChildCountSum() : 0);
}

// --- CTQListDataContainer ---------------------------------------------------

CTQListDataContainer::CTQListDataContainer(int32_t dataId, int32_t selectionId)
    : m_counter(static_cast<uint32_t>(dataId) & 0x7FFFFFFF, 0),
      m_selection(static_cast<uint32_t>(selectionId) & 0x7FFFFFFF, STQListItemPtr(this, STQListItemPtr::At::Head)),
      m_lastApplied(this, STQListItemPtr::At::Head), m_dataId(dataId), m_selectionId(selectionId) {
    m_counterHolder.SetSource(&m_counter);
    m_selectionHolder.SetSource(&m_selection);
}

CTQListDataContainer::~CTQListDataContainer() {
    RemoveAll(false);
    DetachIterators();
    m_counterHolder.SetSource(nullptr);
    m_selectionHolder.SetSource(nullptr);
}

void CTQListDataContainer::RegisterIterator(STQListItemPtr* iterator) { m_iterators.push_back(iterator); }

void CTQListDataContainer::UnregisterIterator(STQListItemPtr* iterator) {
    // Newest first: temporaries come and go at the end.
    for (auto it = m_iterators.rbegin(); it != m_iterators.rend(); ++it)
        if (*it == iterator) {
            m_iterators.erase(std::next(it).base());
            return;
        }
}

void CTQListDataContainer::DetachIterators() {
    for (STQListItemPtr* iterator : m_iterators) {
        iterator->m_child.reset();
        iterator->m_position = iterator->m_list->end();
        iterator->m_index = -1;
        iterator->m_owner = nullptr;
        iterator->m_registered = false;
    }
    m_iterators.clear();
}

CListDataPos CTQListDataContainer::AddItem(IListData* item) {
    m_items.push_back(item);
    return std::prev(m_items.end());
}

void CTQListDataContainer::OpenPath(const STQListItemPtr& path, bool open) {
    if (path.IsTopAtEnd()) return;
    IListData* top = *path.m_position;
    if (open) {
        top->m_flags |= IListData::kOpen;
        if (top->GetChildCount() > 0 && path.m_child) path.m_child->SetOpenPath(true, false);
    } else {
        top->m_flags &= ~IListData::kOpen;
        if (path.m_child) path.m_child->SetOpenPath(false, false);
    }
}

void CTQListDataContainer::Select(const STQListItemPtr& iterator) {
    const STQListItemPtr previous(m_selection.Ref());
    OpenPath(previous, false);
    const STQListItemPtr next(iterator);
    OpenPath(next, true);
    m_selection.SetValue(next, nullptr);
    m_lastApplied = m_selection.Ref();
}

void CTQListDataContainer::ClearSelection() {
    const STQListItemPtr none(this, STQListItemPtr::At::Head);
    Select(none);
}

void CTQListDataContainer::SelectFirst() {
    const STQListItemPtr first(this, STQListItemPtr::At::First);
    Select(first);
}

void CTQListDataContainer::OnInputDataChanged(uint32_t) {
    if (m_lastApplied != m_selection.Ref()) OpenPath(m_lastApplied, false);
    OpenPath(m_selection.Ref(), true);
    m_lastApplied = m_selection.Ref();
}

void CTQListDataContainer::NotifyChanged() { m_counter.SetValue(m_counter.Ref() + 1, &m_counterHolder); }

void CTQListDataContainer::RemoveAll(bool notify) {
    bool held = false;
    if (notify && !m_selection.Ref().IsTopAtEnd()) {
        m_selection.SetHold(true);
        held = true;
    }
    for (STQListItemPtr* iterator : m_iterators) {
        iterator->m_child.reset();
        if (iterator->m_list) iterator->m_position = iterator->m_list->end();
        iterator->m_index = -1;
    }
    ListDataChildren items;
    items.swap(m_items);
    for (IListData* item : items) delete item;
    // The iterators stood at the end of the old list: move them to the new end.
    for (STQListItemPtr* iterator : m_iterators)
        if (iterator->m_list == &m_items) iterator->m_position = m_items.end();
    if (held) {
        m_selection.SetHold(false);
        m_selection.Notify(&m_selectionHolder, false);
    }
    if (notify) NotifyChanged();
}

void CTQListDataContainer::Correct(const STQListItemPtr& change, int delta) {
    // The iterators registered before the change point, in registration order.
    std::vector<STQListItemPtr*> iterators;
    for (STQListItemPtr* iterator : m_iterators)
        if (iterator != &change) iterators.push_back(iterator);
    for (STQListItemPtr* top : iterators) {
        STQListItemPtr* x = top;
        const STQListItemPtr* t = &change;
        for (;;) {
            if (x->m_index > t->m_index) {
                if (!t->m_child) x->m_index += delta;
                break;
            }
            if (x->m_index < t->m_index) break;
            if (t->m_child && x->m_child) {
                x = x->m_child.get();
                t = t->m_child.get();
                continue;
            }
            if (t->m_child) break;  // x designates an ancestor of the change point
            if (delta > 0) {
                ++x->m_index;
                break;
            }
            x->m_child.reset();
            if (delta == 0) break;
            if (x->m_position != x->m_list->begin()) {
                --x->m_position;
                --x->m_index;
            } else if (x->m_list->size() > 1) {
                ++x->m_position;
            } else if (x->m_parent) {
                x->m_parent->m_child.reset();  // the parent now designates the emptied group
            } else {
                x->m_position = x->m_list->end();
                x->m_index = -1;
            }
            break;
        }
    }
}

IListData* CTQListDataContainer::Remove(const STQListItemPtr& iterator) {
    if (iterator.IsTopAtEnd() || !iterator.IsValid()) return nullptr;
    IListData* item;
    {
        const STQListItemPtr change(iterator);
        Correct(change, -1);
        const STQListItemPtr& at = change.Innermost();
        item = *at.m_position;
        at.m_list->erase(at.m_position);
    }
    NotifyChanged();
    return item;
}

IListData* CTQListDataContainer::Replace(const STQListItemPtr& iterator, IListData* item) {
    if (iterator.IsTopAtEnd() || !iterator.IsValid()) return nullptr;
    IListData* old;
    {
        const STQListItemPtr change(iterator);
        Correct(change, 0);
        const STQListItemPtr& at = change.Innermost();
        old = *at.m_position;
        *at.m_position = item;
    }
    NotifyChanged();
    return old;
}

void CTQListDataContainer::InsertBefore(const STQListItemPtr& iterator, IListData* item) {
    if (iterator.IsTopAtEnd() || !item) return;
    {
        const STQListItemPtr change(iterator);
        Correct(change, +1);
        const STQListItemPtr& at = change.Innermost();
        at.m_list->insert(at.m_position, item);
    }
    NotifyChanged();
}

void CTQListDataContainer::InsertAfter(const STQListItemPtr& iterator, IListData* item) {
    if (iterator.IsTopAtEnd() || !item) return;
    const STQListItemPtr& at = iterator.Innermost();
    CListDataPos next = at.m_position;
    if (next != at.m_list->end()) ++next;
    if (next == at.m_list->end()) {
        at.m_list->push_back(item);
        NotifyChanged();
        return;
    }
    STQListItemPtr moved(iterator);
    moved.MoveNext(true);
    InsertBefore(moved, item);
}

void CTQListDataContainer::MoveItem(const STQListItemPtr& iterator, int direction) {
    if (iterator.IsTopAtEnd() || direction == 0) return;
    const STQListItemPtr& at = iterator.Innermost();
    ListDataChildren* list = at.m_list;
    const CListDataPos c = at.m_position;
    if (c == list->end()) return;
    CListDataPos other;
    int32_t otherIndex;
    if (direction > 0) {
        other = std::next(c);
        if (other == list->end()) return;
        otherIndex = at.m_index + 1;
    } else {
        if (c == list->begin()) return;
        other = std::prev(c);
        otherIndex = at.m_index - 1;
    }
    const int32_t index = at.m_index;
    std::swap(*c, *other);
    // The selection follows its row when it designates one of the two.
    STQListItemPtr selection(m_selection.Ref());
    STQListItemPtr* level = &selection;
    while (level && level->m_list != list) level = level->m_child.get();
    if (level && !level->m_child && (level->m_position == c || level->m_position == other)) {
        const bool onC = level->m_position == c;
        level->m_position = onC ? other : c;
        level->m_index = onC ? otherIndex : index;
        m_selection.SetValue(selection, nullptr);
        m_lastApplied = m_selection.Ref();
    }
    NotifyChanged();
}

void CTQListDataContainer::Sort(bool recursive) {
    SortRowsByName(m_items);
    if (recursive)
        for (IListData* item : m_items) item->SortChildren();
}

bool CTQListDataContainer::FindIf(STQListItemPtr& iterator, const std::function<bool(const IListData*)>& pred) {
    return iterator.FindIf(pred, false);
}

void CTQListDataContainer::ForEach(const std::function<void(const IListData*)>& visitor) {
    STQListItemPtr walker(this, STQListItemPtr::At::Head);
    walker.ForEachInList(visitor);
}

void CTQListDataContainer::AttachHolders(SDataInputHolder<int32_t>* counterHolder,
                                         SDataInputHolder<STQListItemPtr>* selectionHolder) {
    if (counterHolder) counterHolder->SetSource(&m_counter);
    if (selectionHolder) selectionHolder->SetSource(&m_selection);
}

void CTQListDataContainer::NotifyValueHolders(bool notify) {
    m_counter.SetHold(false);
    m_selection.SetHold(false);
    if (!notify) return;
    m_counter.Notify(&m_counterHolder, false);
    m_selection.Notify(&m_selectionHolder, false);
}
