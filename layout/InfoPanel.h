#pragma once
// CInfoPanel: the information frame's panel. It lists every DICOM element of
// the image shown in the active tile (the application's current-tile value)
// as indented rows in the kit's list, under a search box that keeps only the
// elements whose dictionary name contains the typed text and the sequences
// and items leading to them. When another image becomes active the list is
// emptied and filled 100 ms later, so that paging through a stack fills it
// once; a search change fills it at once. The caption names the panel, the
// patient and the image. User-interface thread only.

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "layout/CardPanel.h"
#include "layout/InfoRows.h"
#include "settings/InputData.h"
#include "settings/ListDataContainer.h"

class CDcvImage;
class CTextInput;
class CTileImg;
class CTQListWnd;
class IToolbarMetrics;

class CInfoPanel final : public CCardPanel, public IInputDataCallback {
public:
    static constexpr UINT_PTR kFillTimer = 1000;
    static constexpr UINT kFillDelayMs = 100;
    static constexpr int kKind = 4;
    // The search value's id (its holder's notifications).
    static constexpr uint32_t kSearchId = 42288;

    explicit CInfoPanel(const IToolbarMetrics* metrics);
    ~CInfoPanel() override;

    // The panel with its search box and list, over `rect` of the parent.
    bool Create(HWND parent, const RECT& rect);
    // The current-tile value the panel follows (null: none).
    void BindActiveTile(SInputData<CTileImg*>* tile);

    // The image of the active tile changed (or the panel was shown: then it
    // runs although the frame is not on screen yet).
    void OnActiveViewChanged(bool shown = false);
    void Clear();
    void Fill();
    void UpdateCaption();

    const CDcvImage* ActiveImage() const { return m_activeImage; }
    const std::vector<SInfoRow>& Rows() const { return m_rows; }
    size_t FillCount() const { return m_fills; }
    bool FillPending() const { return m_fillPending; }
    const std::string& SearchText() const { return m_searchText; }
    CTextInput* SearchBox() const { return m_searchBox.get(); }
    CTQListWnd* List() const { return m_list.get(); }
    CTQListDataContainer& ListData() { return m_listData; }
    // Where the search box and the column headings stand (client pixels).
    RECT SearchRect() const;
    int ListTop() const;

    void OnInputDataChanged(uint32_t id) override;

protected:
    LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;
    void OnPaint(HDC hdc, const PAINTSTRUCT& ps) override;
    bool OnEraseBkgnd(HDC) override { return true; }
    void OnSize(UINT type, int width, int height) override;
    void OnTimer(UINT_PTR id) override;
    void OnDestroy() override;

private:
    CDcvImage* CurrentImage() const;
    void OnSearchChanged();
    void SetRows(std::vector<SInfoRow> rows);
    int Px(float base) const;

    const IToolbarMetrics* m_metrics;
    SDataInputHolderReader<CTileImg*> m_tileHolder{this};
    SInputData<std::string> m_search{kSearchId, std::string()};
    SDataInputHolderReader<std::string> m_searchHolder{this};
    CTQListDataContainer m_listData{0, 0};
    std::unique_ptr<CTQListWnd> m_list;
    std::unique_ptr<CTextInput> m_searchBox;
    CDcvImage* m_activeImage = nullptr;  // compared only: the tile is asked again at fill time
    std::string m_searchText, m_searchKey;
    std::vector<SInfoRow> m_rows;
    size_t m_fills = 0;
    bool m_fillPending = false;
};
