/*
 * Builds a collection with one registered view per virtual monitor, the monitors standing side by
 * side, then lets Reset create the first protocol so that tests can compare protocol pages with
 * what the views show.
 */
#pragma once
// A grid collection over one grid view per virtual monitor.
#include <string>
#include <vector>

#include "tests/layout/LayoutTestSupport.h"

namespace qvtest {

class CCollectionFixture {
public:
    explicit CCollectionFixture(int monitors, int width = 1000, int height = 800) {
        std::string text;
        for (int i = 0; i < monitors; ++i) {
            if (i) text += ";";
            // Two monitors give "1000x800+0+0*;1000x800+1000+0".
            text += std::to_string(width) + "x" + std::to_string(height) + "+" + std::to_string(i * width) + "+0";
            if (i == 0) text += "*";
        }
        EXPECT_TRUE(SetVirtualMonitorsFromText(text));
        for (int i = 0; i < monitors; ++i) {
            const RECT r{i * width, 0, (i + 1) * width, height};
            views.push_back(std::make_unique<CTestGridView>(r));
            collection.AddGridView(i, views.back().get(), RECT{0, 0, width, height}, &factory);
        }
        collection.Reset();
        PumpAll();
    }
    ~CCollectionFixture() {
        collection.RemoveAllVirtualHPs();
        SetVirtualMonitors({});
    }

    CVirtualHP& Protocol(int i) { return *collection.GetVirtualHP(i); }
    CGridPage* Shown(int view) { return views[static_cast<size_t>(view)]->page; }

    // Members are destroyed in reverse order, so the collection goes before the views and the
    // factory whose addresses it was given.
    CHostScope scope;
    CTestPanelFactory factory;
    std::vector<std::unique_ptr<CTestGridView>> views;
    CGridCollection collection;
};

}  // namespace qvtest
