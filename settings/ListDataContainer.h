#pragma once
// The model behind every list of the widget kit: a tree of rows shown as one
// flat run in accordion fashion (only the path to the selected row is open).
// Positions are live iterators (STQListItemPtr) that the model corrects on
// every insertion, replacement and removal, so views keep their first, hovered
// and current rows across changes made by others. The selection and a change
// counter are observable values. User-interface thread only.

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "settings/DisableGUI.h"
#include "settings/InputData.h"
#include "settings/ListData.h"

class CTQListDataContainer;
using CListDataPos = ListDataChildren::iterator;

// One level of a live iterator; a whole iterator is the chain from the top
// level down through child levels.
class STQListItemPtr {
public:
    enum class At { Head, First, Last };
    STQListItemPtr() = default;
    // A top-level iterator of the container's top list, registered with it.
    STQListItemPtr(CTQListDataContainer* owner, At where);
    // A level at the end of a child list, index -1.
    STQListItemPtr(ListDataChildren* list, STQListItemPtr* parent, CTQListDataContainer* owner);
    // Copies every level; a top-level copy with an owner is registered.
    STQListItemPtr(const STQListItemPtr& other);
    // Copies the chain from a lower level, keeping the given parent.
    STQListItemPtr(const STQListItemPtr& other, STQListItemPtr* parent);
    ~STQListItemPtr();
    // Copies list, index, position and owner on every level; registration stays.
    STQListItemPtr& operator=(const STQListItemPtr& other);
    // Same depth and, on every level, the same list and position.
    bool operator==(const STQListItemPtr& other) const;
    bool operator!=(const STQListItemPtr& other) const { return !(*this == other); }

    bool IsValid() const;
    bool IsTopAtEnd() const { return !m_list || m_position == m_list->end(); }
    // The designated row, or null.
    IListData* Item() const;
    const STQListItemPtr& Innermost() const;
    STQListItemPtr& Innermost();

    void Reset();
    void MoveFirst();
    void MoveLast();
    void MoveInnermostFirst() { Innermost().MoveFirst(); }
    void MoveInnermostLast() { Innermost().MoveLast(); }
    bool EnterGroup();
    void EnterLastChild();
    void DropLevel();
    bool MoveNext(bool descend);
    bool MovePrev(bool descend);
    bool FindIf(const std::function<bool(const IListData*)>& pred, bool descend);
    bool FindNext(const std::function<bool(const IListData*)>& pred, bool descend);
    void ForEachInList(const std::function<void(const IListData*)>& visitor);
    void SetOpenPath(bool open, bool create);

    int32_t RowNumber() const;
    int32_t Depth() const;
    int32_t VisibleCount() const;
    int32_t ChildCountSum() const;
    int32_t InnermostIndex() const { return Innermost().m_index; }
    ListDataChildren* InnermostList() const { return Innermost().m_list; }

    ListDataChildren* m_list = nullptr;
    int32_t m_index = -1;
    CListDataPos m_position{};
    STQListItemPtr* m_parent = nullptr;
    std::unique_ptr<STQListItemPtr> m_child;
    CTQListDataContainer* m_owner = nullptr;

private:
    friend class CTQListDataContainer;
    void AddLevelAt(bool last);
    void Register();
    void Unregister();
    bool m_registered = false;
};

class CTQListDataContainer : public IInputDataCallback {
public:
    CTQListDataContainer(int32_t dataId, int32_t selectionId);
    virtual ~CTQListDataContainer();
    CTQListDataContainer(const CTQListDataContainer&) = delete;
    CTQListDataContainer& operator=(const CTQListDataContainer&) = delete;

    void RegisterIterator(STQListItemPtr* iterator);
    void UnregisterIterator(STQListItemPtr* iterator);
    void DetachIterators();
    std::unique_ptr<STQListItemPtr> NewItemPtrAtHead() { return std::make_unique<STQListItemPtr>(this, STQListItemPtr::At::Head); }
    std::unique_ptr<STQListItemPtr> NewItemPtrAtFirst() { return std::make_unique<STQListItemPtr>(this, STQListItemPtr::At::First); }
    std::unique_ptr<STQListItemPtr> NewItemPtrAtLast() { return std::make_unique<STQListItemPtr>(this, STQListItemPtr::At::Last); }

    // Fills the list before it is shown: corrects and announces nothing.
    CListDataPos AddItem(IListData* item);
    void Select(const STQListItemPtr& iterator);
    void ClearSelection();
    void SelectFirst();
    void RemoveAll(bool notify);
    // The designated row leaves the tree and goes back to the caller.
    IListData* Remove(const STQListItemPtr& iterator);
    IListData* Replace(const STQListItemPtr& iterator, IListData* item);
    void InsertBefore(const STQListItemPtr& iterator, IListData* item);
    void InsertAfter(const STQListItemPtr& iterator, IListData* item);
    void MoveItem(const STQListItemPtr& iterator, int direction);
    void Sort(bool recursive);
    bool FindIf(STQListItemPtr& iterator, const std::function<bool(const IListData*)>& pred);
    void ForEach(const std::function<void(const IListData*)>& visitor);
    void NotifyChanged();
    void AttachHolders(SDataInputHolder<int32_t>* counterHolder, SDataInputHolder<STQListItemPtr>* selectionHolder);
    // Ends a batch: clears the hold flags and, with notify, tells every holder
    // but the container's own.
    void NotifyValueHolders(bool notify);
    void OnInputDataChanged(uint32_t id) override;

    ListDataChildren& Items() { return m_items; }
    size_t Count() const { return m_items.size(); }
    SInputData<int32_t>& ChangeCounter() { return m_counter; }
    SInputData<STQListItemPtr>& Selection() { return m_selection; }
    const STQListItemPtr& SelectionRef() const { return m_selection.Ref(); }
    CDisableGUI& GetDisableGroup() { return m_disable; }
    size_t IteratorCount() const { return m_iterators.size(); }
    int32_t DataId() const { return m_dataId; }
    int32_t SelectionId() const { return m_selectionId; }

private:
    void Correct(const STQListItemPtr& change, int delta);
    void OpenPath(const STQListItemPtr& path, bool open);

    ListDataChildren m_items;
    std::vector<STQListItemPtr*> m_iterators;
    SInputData<int32_t> m_counter;
    SInputData<STQListItemPtr> m_selection;
    STQListItemPtr m_lastApplied;
    SDataInputHolder<int32_t> m_counterHolder{this};
    SDataInputHolder<STQListItemPtr> m_selectionHolder{this};
    int32_t m_dataId;
    int32_t m_selectionId;
    CDisableGUI m_disable;
};
