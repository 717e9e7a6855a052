#include "layout/PanelDescription.h"

#include "layout/CellPanel.h"
#include "layout/GridCell.h"
#include "layout/GridCollection.h"
#include "layout/GridPage.h"
#include "settings/TextHelpers.h"

namespace {
CGridCollection* g_collection = nullptr;
}

void SetDescriptionCollection(CGridCollection* collection) { g_collection = collection; }
CGridCollection* GetDescriptionCollection() { return g_collection; }

void GetPanelDescription(ICellPanel* panel, std::string& out) {
    out.clear();
    CGridCell* cell = panel ? panel->GetGridCell() : nullptr;
    if (cell && cell->GetPage() && cell->GetPage()->GetCollection() && g_collection) {
        WriteTextField(out, "maincoll");
        g_collection->GetCellAddress(out, panel);
        return;
    }
    // Side-card panels describe themselves once the card containers exist.
    WriteTextField(out, "undef");
}

std::string DescribePanel(ICellPanel* panel) {
    std::string out;
    if (!panel)
        WriteTextField(out, "none");
    else
        GetPanelDescription(panel, out);
    return out;
}

ICellPanel* FindPanelFromDescription(std::string_view description) {
    std::string kind;
    if (!ReadTextField(description, kind)) return nullptr;
    if (kind == "maincoll") return g_collection ? g_collection->FindPanelByCellAddress(description) : nullptr;
    return nullptr;
}
