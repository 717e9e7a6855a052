#pragma once
// Panel descriptions: short texts that name a panel so that collaboration
// peers, smart links and recorded mouse actions find it again. A panel in a
// cell of the collection's pages is "maincoll" with its cell address; a
// panel of a thumbnail study card is "thumbpanel" with the series of the
// document's study list; a report panel is "reportpanel" with its position
// among the study's report panels; a panel that cannot be described is
// "undef"; no panel is "none". All are
// sequences of text fields ("%d " length, then the bytes) and int fields.
#include <string>
#include <string_view>

class CGridCollection;
class ICellPanel;

// The report panels of the current study in the report frame (the card
// frame or the master frame by the report layout), by position. The report
// subsystem installs it; without one "reportpanel" descriptions find nothing.
class IReportPanelLookup {
public:
    virtual ICellPanel* GetReportPanelAt(int position) const = 0;

protected:
    ~IReportPanelLookup() = default;
};
void SetReportPanelLookup(IReportPanelLookup* lookup);

// The collection whose cells "maincoll" descriptions address.
void SetDescriptionCollection(CGridCollection* collection);
CGridCollection* GetDescriptionCollection();

void GetPanelDescription(ICellPanel* panel, std::string& out);
// The description of a panel, or the text field "none" for null.
std::string DescribePanel(ICellPanel* panel);
// The panel a description names, or null for any other text.
ICellPanel* FindPanelFromDescription(std::string_view description);
