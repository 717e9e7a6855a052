/*
 * Turns a panel into a short text and finds the panel again from such a text, using a collection
 * and a report lookup that are installed from outside and shared by the whole process. Writing
 * tries the grid cell first, then the card of the panel's host, and falls back to "undef". Reading
 * takes the first field as the kind and leaves the rest to the collection or the report lookup.
 */
#include "layout/PanelDescription.h"

#include "layout/CellPanel.h"
#include "layout/GridCell.h"
#include "layout/GridCollection.h"
#include "layout/GridPage.h"
#include "settings/TextHelpers.h"

namespace {
// Neither pointer is owned here. Both are null until their setters run, so the code that follows
// them tests for null first.
CGridCollection* g_collection = nullptr;
IReportPanelLookup* g_reports = nullptr;

// A panel of a side card: by its card; nothing for a card of another kind.
void DescribeCardPanel(const ICellPanel& panel, const IPanelHost& host, std::string& out) {
    switch (host.GetCard()) {
    case IPanelHost::ECard::ThumbnailStudyCard:
        WriteTextField(out, "thumbpanel");
        for (const IPanelHost::SSeriesReference& ref : host.GetSeriesReferences()) {
            if (ref.position < 0) {
                out += "none";
                continue;
            }
            WriteTextField(out, ref.studyId);
            WriteIntField(out, ref.position);
        }
        break;
    case IPanelHost::ECard::ReportPanel:
        WriteTextField(out, "reportpanel");
        WriteIntField(out, host.GetReportPanelPosition(panel));
        break;
    case IPanelHost::ECard::Other:
        break;
    }
}
}  // namespace

void SetReportPanelLookup(IReportPanelLookup* lookup) { g_reports = lookup; }

void SetDescriptionCollection(CGridCollection* collection) { g_collection = collection; }
CGridCollection* GetDescriptionCollection() { return g_collection; }

void GetPanelDescription(ICellPanel* panel, std::string& out) {
    out.clear();
    CGridCell* cell = panel ? panel->GetGridCell() : nullptr;
    // A cell whose page has no collection is not addressed; the panel's host gets its turn
    // instead.
    if (cell && cell->GetPage() && cell->GetPage()->GetCollection() && g_collection) {
        WriteTextField(out, "maincoll");
        g_collection->GetCellAddress(out, panel);
        return;
    }
    if (const IPanelHost* host = panel ? panel->GetHost() : nullptr) DescribeCardPanel(*panel, *host, out);
    // Still empty here means no panel, no host or a card of another kind. A null panel thus gives
    // "undef" from this function but "none" from DescribePanel.
    if (out.empty()) WriteTextField(out, "undef");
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
    if (kind == "reportpanel") {
        int32_t position = -1;
        // Text that is no number and negative positions are refused before the lookup is asked.
        if (!g_reports || !ParseDecimalInt(description, position) || position < 0) return nullptr;
        return g_reports->GetReportPanelAt(position);
    }
    // "thumbpanel", "undef", "none" and anything else name no panel to find.
    return nullptr;
}
