#pragma once
// Panel descriptions: short texts that name a panel so that collaboration
// peers, smart links and recorded mouse actions find it again. A panel in a
// cell of the collection's pages is "maincoll" with its cell address; a
// panel that cannot be described is "undef"; no panel is "none". All are
// sequences of text fields ("%d " length, then the bytes) and int fields.
#include <string>
#include <string_view>

class CGridCollection;
class ICellPanel;

// The collection whose cells "maincoll" descriptions address.
void SetDescriptionCollection(CGridCollection* collection);
CGridCollection* GetDescriptionCollection();

void GetPanelDescription(ICellPanel* panel, std::string& out);
// The description of a panel, or the text field "none" for null.
std::string DescribePanel(ICellPanel* panel);
// The panel a description names, or null for any other text.
ICellPanel* FindPanelFromDescription(std::string_view description);
