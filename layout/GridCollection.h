#pragma once
// CGridCollection: the one owner of every layout page. It keeps the grid
// views of the monitors, the list of virtual hanging protocols (each with one
// page per view) and the current hanging protocol; it turns a protocol into
// pages and cells and back into a protocol or layout text, decides which
// pages the views show, switches layout edit mode and rolls prior studies
// through the cells. Its state is published as four observable ints.
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "layout/GridView.h"
#include "layout/HangingProtocol.h"
#include "layout/LayoutDocument.h"
#include "layout/LayoutItemMap.h"
#include "settings/InputData.h"

class CDcvStudy;
class CGridCell;
class CGridPage;
class CVirtualHP;
class ICellPanel;

// Ids of the observable ints.
enum : uint32_t { kPageCountId = 0, kFirstShownPageId = 1, kActiveVirtualHPId = 2, kLayoutSerialId = 3 };

class CGridCollection final : public IInputDataCallback {
public:
    CGridCollection();
    ~CGridCollection();
    CGridCollection(const CGridCollection&) = delete;
    CGridCollection& operator=(const CGridCollection&) = delete;

    void SetDocument(ILayoutDocument* document) { m_document = document; }
    ILayoutDocument* GetDocument() const { return m_document; }

    // Grid views, ordered by monitor index.
    void AddGridView(int monitorIndex, IGridView* view, const RECT& client, ICellPanelFactory* factory);
    void RemoveGridView(IGridView* view);
    int GetViewCount() const { return static_cast<int>(m_views.size()); }
    const SGridViewRecord& GetViewRecord(int index) const { return m_views[static_cast<size_t>(index)]; }
    IGridView* GetFirstView() const { return m_views.empty() ? nullptr : m_views.front().view; }

    // Virtual protocols.
    void Reset();
    void RemoveAllVirtualHPs();
    void BuildPages(CVirtualHP* protocol, bool notify);
    void AddVirtualHP(std::string name);
    void MoveVirtualHP(CVirtualHP* protocol, int newIndex);
    void RemoveVirtualHP(int index);
    void SetActiveVirtualHP(int index);
    int GetActiveVirtualHP() const { return m_activeVirtualHP.GetValue(); }
    CVirtualHP* GetActiveVirtualHPObject() const;
    int GetVirtualHPCount() const { return static_cast<int>(m_protocols.size()); }
    CVirtualHP* GetVirtualHP(int index) const;
    CGridPage* GetPage(int monitor) const;
    CGridCell* FindEmptyCell(bool shownOnly);

    void ShowActivePages(CVirtualHP* only);
    void SetEditMode(bool on);
    bool IsEditMode() const { return m_editMode; }
    void OnInputDataChanged(uint32_t id) override;
    void RunVirtualHPScripts();

    // Hanging protocols and layout text.
    void BuildHangingProtocol(hpElements::CHangingProtocol& out, int mode);
    void GetLayoutText(std::string& out, int mode);
    void SetCurrentProtocol(std::string_view name, std::string_view layout);
    // Loads the text into the current protocol and applies it; a null map
    // means the grid's own, rebuilt for the protocol.
    int ApplyLayoutText(std::string_view layout, LayoutItemMap* map);
    void HangCurrentProtocol();
    void ApplyProtocolWithNewPlacement(hpElements::CHangingProtocol& protocol, LayoutItemMap* map);
    // Builds the pages of the protocol; a map given is rebuilt from the
    // protocol's layout strings first.
    int ApplyProtocol(hpElements::CHangingProtocol& protocol, LayoutItemMap* map);
    hpElements::CHangingProtocol& GetCurrentProtocol() { return m_current; }
    // The layout-item map: emptied, filled from every screen's layout
    // strings, resolved against the open document (its applied flag cleared).
    void RebuildLayoutItemMap(const hpElements::CHangingProtocol& protocol, LayoutItemMap& map);
    // The map's modality filter: the selected layout entry's modalities or,
    // without any, the current document's.
    void SetLayoutModalityFilter(LayoutItemMap& map);
    // The open-all-studies mode (0-4) of the current protocol.
    int GetOpenAllStudiesMode() const { return m_current.OpenAllStudies; }

    // Cell addresses: page position in its protocol and cell ID.
    void GetCellAddress(std::string& out, ICellPanel* panel) const;
    ICellPanel* FindPanelByCellAddress(std::string_view address) const;

    // Prior studies.
    void RollPriors(int mode, bool wrap);
    void ReplaceStudyInCells(CDcvStudy* study, ICellPanel* panel);

    // Iteration.
    void ForEachVirtualHP(const std::function<void(CVirtualHP&)>& fn);
    void ForEachCell(const std::function<void(CGridCell&)>& fn);
    void ForEachShownCell(const std::function<void(CGridCell&)>& fn);
    void ForEachShownPage(const std::function<void(CGridPage&)>& fn);
    void* FindInAllPages(const std::function<void*(CGridPage&)>& fn);
    void* FindInShownPages(const std::function<void*(CGridPage&)>& fn);

    int GetLayoutHoldCount() const { return m_layoutHold.load(); }
    void RaiseLayoutHold() { ++m_layoutHold; }
    void LowerLayoutHold() { --m_layoutHold; }
    bool KeepsCompatibleContent() const { return m_keepCompatible; }
    void SetKeepCompatibleContent(bool keep) { m_keepCompatible = keep; }
    int GetHangMode() const { return m_hangMode; }
    void SetHangMode(int mode) { m_hangMode = mode; }
    bool IsApplying() const { return m_applying; }
    // The current layout-item map, which panels ask which study and series
    // to show; a document put aside takes it along and gives it back.
    LayoutItemMap& GetItemMap() { return *m_itemMap; }
    std::unique_ptr<LayoutItemMap> ExchangeItemMap(std::unique_ptr<LayoutItemMap> map);

    // The observables, for holders of toolbars, menus and strips.
    SInputData<int32_t>& PageCount() { return m_pageCount; }
    SInputData<int32_t>& FirstShownPage() { return m_firstShownPage; }
    SInputData<int32_t>& ActiveVirtualHP() { return m_activeVirtualHP; }
    SInputData<int32_t>& LayoutSerial() { return m_layoutSerial; }

private:
    struct SRoll;
    std::unique_ptr<CGridPage> MakePage(int view, int index, bool show, CVirtualHP* protocol);
    void RaiseSerial();
    void SetActiveValue(int value);
    void AddPageFromCount();
    void ForgetLayout();
    void RunRoll(SRoll& roll);

    ILayoutDocument* m_document = nullptr;
    std::unique_ptr<LayoutItemMap> m_itemMap = std::make_unique<LayoutItemMap>();
    hpElements::CHangingProtocol m_current;
    bool m_pending = false;
    int m_hangMode = 0;
    bool m_applying = false;
    std::atomic<int> m_layoutHold{0};
    std::vector<SGridViewRecord> m_views;
    std::vector<std::unique_ptr<CVirtualHP>> m_protocols;
    SInputData<int32_t> m_pageCount{kPageCountId, 0};
    SInputData<int32_t> m_firstShownPage{kFirstShownPageId, 0};
    SInputData<int32_t> m_activeVirtualHP{kActiveVirtualHPId, -1};
    SInputData<int32_t> m_layoutSerial{kLayoutSerialId, 0};
    SDataInputHolder<int32_t> m_pageCountHolder{this};
    SDataInputHolder<int32_t> m_firstShownHolder{this};
    SDataInputHolder<int32_t> m_activeHolder{this};
    SDataInputHolder<int32_t> m_serialHolder{this};
    int m_cachedActive = -1;
    bool m_editMode = false;
    bool m_keepCompatible = false;
    uint32_t m_namingCounter = 0;
};
