#pragma once
// A headless grid for the layout fuzz targets: grid views in top-level
// windows, a panel factory for the kinds "base" and "image" (whose state is
// its colour), and a grid collection over two views; made once and reused.
#include <memory>
#include <string>
#include <vector>

#include "layout/DefaultCellPanel.h"
#include "layout/GridCollection.h"
#include "layout/GridPage.h"
#include "layout/PanelDescription.h"
#include "platform/WindowObject.h"
#include "settings/TextHelpers.h"

class CFuzzGridView final : public CWindowObject, public IGridView {
public:
    explicit CFuzzGridView(const RECT& r) {
        EnsureClass("QvFuzzGridView");
        CreateEx(0, "QvFuzzGridView", "", WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, r, nullptr);
    }
    ~CFuzzGridView() override { DestroyWindow(); }
    HWND GetHwnd() const override { return GetSafeHwnd(); }
    CGridPage* GetShownPage() const override { return m_page; }
    void SetShownPage(CGridPage* page) override {
        m_page = page;
        if (page && page->GetSafeHwnd()) {
            const RECT r = GetClientRect();
            SetWindowPos(page->GetSafeHwnd(), nullptr, 0, 0, r.Width(), r.Height(), SWP_NOZORDER | SWP_NOACTIVATE);
        }
    }
    bool IsVisible() const override { return true; }

private:
    CGridPage* m_page = nullptr;
};

class CFuzzPanelFactory final : public ICellPanelFactory {
public:
    std::unique_ptr<ICellPanel> MakePanel(CGridPage& page, std::string_view kind, std::string_view state,
                                          const SourceList* sources) override {
        if (kind != "base" && kind != "image") return nullptr;
        return CreateBasePanel(page, "base", state, sources);
    }
};

struct SFuzzGrid {
    SFuzzGrid() {
        for (int i = 0; i < 2; ++i) {
            views.push_back(std::make_unique<CFuzzGridView>(RECT{i * 800, 0, (i + 1) * 800, 600}));
            collection.AddGridView(i, views.back().get(), RECT{0, 0, 800, 600}, &factory);
        }
        collection.Reset();
        SetDescriptionCollection(&collection);
    }
    CFuzzPanelFactory factory;
    std::vector<std::unique_ptr<CFuzzGridView>> views;
    CGridCollection collection;
};

inline SFuzzGrid& ReusedFuzzGrid() {
    static SFuzzGrid* grid = new SFuzzGrid();  // lives until the process ends
    return *grid;
}
