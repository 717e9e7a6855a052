// Descriptions of panels that live in side cards: a thumbnail study card's
// panel names the series of the document's study list, a report panel its
// position among the study's report panels, and a report panel's
// description finds it again. The cards and the report frame are doubles.
#include <gtest/gtest.h>

#include "layout/DefaultCellPanel.h"
#include "layout/PanelDescription.h"
#include "settings/TextHelpers.h"

namespace {

class CDescribedCard final : public IPanelHost {
public:
    explicit CDescribedCard(ECard card) : m_card(card) {}
    ECard GetCard() const override { return m_card; }
    std::vector<SSeriesReference> GetSeriesReferences() const override { return series; }
    int GetReportPanelPosition(const ICellPanel& panel) const override {
        for (size_t i = 0; i < reports.size(); ++i)
            if (reports[i] == &panel) return static_cast<int>(i);
        return -1;
    }
    std::vector<SSeriesReference> series;
    std::vector<ICellPanel*> reports;

private:
    ECard m_card;
};

class CReportFrameLookup final : public IReportPanelLookup {
public:
    ICellPanel* GetReportPanelAt(int position) const override {
        return position >= 0 && static_cast<size_t>(position) < panels.size() ? panels[static_cast<size_t>(position)]
                                                                              : nullptr;
    }
    std::vector<ICellPanel*> panels;
};

std::string Field(const char* text) {
    std::string out;
    WriteTextField(out, text);
    return out;
}

}  // namespace

TEST(CardPanelDescription, EachCardKindDescribesItsPanel) {
    CDefaultCellPanel panel(0);
    EXPECT_EQ(DescribePanel(&panel), Field("undef")) << "no host, no cell";

    CDescribedCard thumbnails(IPanelHost::ECard::ThumbnailStudyCard);
    thumbnails.series = {{"1.2.3", 0}, {"1.2.3", -1}, {"9", 12}};
    panel.SetHost(&thumbnails);
    EXPECT_EQ(panel.GetHost(), &thumbnails);
    // Study identifier as a text field, position as an int field; a series
    // its study does not hold is the bare text "none".
    EXPECT_EQ(DescribePanel(&panel), Field("thumbpanel") + "5 1.2.30 none1 912 ");
    thumbnails.series.clear();
    EXPECT_EQ(DescribePanel(&panel), Field("thumbpanel"));

    CDescribedCard reports(IPanelHost::ECard::ReportPanel);
    CDefaultCellPanel first(0);
    reports.reports = {&first, &panel};
    panel.SetHost(&reports);
    EXPECT_EQ(DescribePanel(&panel), Field("reportpanel") + "1 ");

    CDescribedCard other(IPanelHost::ECard::Other);
    panel.SetHost(&other);
    EXPECT_EQ(DescribePanel(&panel), Field("undef"));
}

TEST(CardPanelDescription, AReportPanelsDescriptionFindsItAgain) {
    CDefaultCellPanel a(0), b(0);
    CDescribedCard card(IPanelHost::ECard::ReportPanel);
    card.reports = {&a, &b};
    a.SetHost(&card);
    b.SetHost(&card);
    EXPECT_EQ(FindPanelFromDescription(DescribePanel(&b)), nullptr) << "no report frame";

    CReportFrameLookup frame;
    frame.panels = {&a, &b};
    SetReportPanelLookup(&frame);
    EXPECT_EQ(FindPanelFromDescription(DescribePanel(&a)), &a);
    EXPECT_EQ(FindPanelFromDescription(DescribePanel(&b)), &b);
    // Positions out of range, missing blanks and other kinds find nothing.
    const std::string report = Field("reportpanel");
    for (const std::string& text : {report + "2 ", report + "-1 ", report + "1", report, report + "x ",
                                    Field("thumbpanel") + "5 1.2.30 ", Field("undef"), Field("none")})
        EXPECT_EQ(FindPanelFromDescription(text), nullptr) << text;
    SetReportPanelLookup(nullptr);
}
