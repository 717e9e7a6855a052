// The link state a shared reading's peers exchange: each link as its id, its
// flags and its members' panel descriptions. It is written and read back to
// the same links; texts from a peer that are damaged, name panels of no page
// cell, name one panel twice or name more than the page holds make no link,
// or only the links and members the page can have. Every change of the
// page's links tells the peers. Before automatic linking takes a member out
// of its link, the other members draw their overlays again, unless the link
// repeats no view operation. A stored layout's offsets stand again on the
// links it forms.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "overlays/SmartLinks.h"
#include "settings/TextHelpers.h"
#include "tests/viewport/PanelTestSupport.h"

using namespace paneltest;

namespace {

// A page of three panels "a", "b", "c" over images without positions (they
// follow by image number), described to the peers by their names.
struct SStatePage {
    SStatePage() : list(Services()) {
        const char* names[] = {"a", "b", "c"};
        for (int p = 0; p < 3; ++p) {
            auto panel = std::make_unique<CImagePanel>();
            panel->m_pMetrics = &world.metrics;
            panel->m_nDisplayState = 3;
            panel->Create(nullptr, RECT{40 + 200 * p, 40, 220 + 200 * p, 220});
            for (int i = 0; i < 6; ++i) {
                images.push_back(MakeImage(SImageShape(8, 8)));
                auto tile = std::make_unique<CTileImg>();
                tile->AttachImage(images.back().get(), panel.get());
                panel->AddTile(std::move(tile));
            }
            panel->m_bIsStack = 1;
            byName[names[p]] = panel.get();
            page.push_back(panel.get());
            panels.push_back(std::move(panel));
        }
        world.panelHost.makeLink = [this](CImagePanel&) { return list.CreateLink(); };
    }
    ~SStatePage() {
        list.DeleteLinkAt(-1);
        world.panelHost.makeLink = nullptr;
    }
    SSmartLinkServices Services() {
        SSmartLinkServices services;
        services.pagePanels = [this] { return page; };
        services.sendLinkState = [this] { ++sent; };
        services.describePanel = [this](CImagePanel& panel) {
            for (const auto& [name, named] : byName)
                if (named == &panel) return Field(name);
            return Field("undef");
        };
        services.panelFromDescription = [this](std::string_view description) -> CImagePanel* {
            std::string name;
            if (!ReadTextField(description, name)) return nullptr;
            auto it = byName.find(name);
            return it != byName.end() ? it->second : nullptr;
        };
        return services;
    }
    static std::string Field(std::string_view text) {
        std::string out;
        WriteTextField(out, text);
        return out;
    }
    CImagePanel& operator[](const char* name) { return *byName.at(name); }
    // The page's links as "id/flags:members" in list order.
    std::string Links() const {
        std::string out;
        for (size_t i = 0; i < list.LinkCount(); ++i) {
            const CSmartLink* link = list.LinkAt(i);
            out += (out.empty() ? "" : " ") + std::to_string(link->GetId()) + "/" + std::to_string(link->GetFlags()) + ":";
            for (const CImagePanel* panel : link->GetPanels())
                for (const auto& [name, named] : byName)
                    if (named == panel) out += name;
        }
        return out;
    }

    PanelWorld world{2};
    std::vector<TestImage> images;
    std::vector<std::unique_ptr<CImagePanel>> panels;
    std::map<std::string, CImagePanel*> byName;
    std::vector<CImagePanel*> page;
    int sent = 0;
    CSmartLinkList list;
};

// "1 id flags " and the members' descriptions, as a field of the state.
std::string LinkRecord(const std::string& head, const std::vector<std::string>& members) {
    std::string record = head;
    for (const std::string& member : members) WriteTextField(record, SStatePage::Field(member));
    std::string out;
    WriteTextField(out, record);
    return out;
}

TEST(SmartLinkStateText, TheLinksAreWrittenAndReadBackToTheSameLinksThatFollowAgain) {
    SStatePage page;
    EXPECT_EQ(page.list.WriteStateText(), "") << "no links, no text";
    page["b"].ScrollToImage(2, true, 0, false);
    ASSERT_TRUE(LinkPanels(page["a"], page["b"]));
    page["a"].GetSmartLink()->SetMagicGlassLink(true);
    const std::string written = page.list.WriteStateText();
    EXPECT_EQ(written, LinkRecord("1 0 2 ", {"a", "b"}));
    EXPECT_EQ(written, "16 1 0 2 3 1 a3 1 b") << "each description is a field of the link's field";

    // Read on a page whose links are gone: the same link comes back, and
    // its members follow each other by the difference they had when read.
    page.list.DeleteLinkAt(-1);
    ASSERT_EQ(page["a"].GetSmartLink(), nullptr);
    page["a"].ScrollToImage(1, true, 0, false);
    const int before = page.sent;
    page.list.ReadStateText(written);
    EXPECT_EQ(page.Links(), "0/2:ab");
    EXPECT_EQ(page.list.WriteStateText(), written);
    EXPECT_GT(page.sent, before) << "the peers hear the page's new links";
    EXPECT_EQ(page["a"].m_chSmartLinkMark, 'n');
    page["a"].ScrollToImage(3, true, 0, false);
    EXPECT_EQ(page["b"].m_nStackIndex, 4) << "b was one image further when it joined";

    // Reading again replaces every link; a panel leaving tells the peers too.
    page.list.ReadStateText(LinkRecord("1 4 0 ", {"c", "a"}));
    EXPECT_EQ(page.Links(), "4/0:ca");
    EXPECT_EQ(page["b"].GetSmartLink(), nullptr);
    EXPECT_EQ(page["b"].m_chSmartLinkMark, ' ');
    const int beforeLeave = page.sent;
    page["a"].SetSmartLink(nullptr);
    EXPECT_EQ(page.sent, beforeLeave + 1);
    page.list.ReadStateText("");
    EXPECT_EQ(page.list.LinkCount(), 0u);
    EXPECT_EQ(page["c"].GetSmartLink(), nullptr);
}

TEST(SmartLinkStateText, APeersDamagedOrOverlongTextMakesOnlyTheLinksThePageCanHave) {
    const struct {
        const char* what;
        std::string text;
        const char* links;
    } cases[] = {
        {"version 2", LinkRecord("2 0 0 ", {"a", "b"}), ""},
        {"an id that is no number", LinkRecord("1 x 0 ", {"a", "b"}), ""},
        {"no flags", LinkRecord("1 0 ", {}), ""},
        {"an id below 1 is 0", LinkRecord("1 -3 0 ", {"a", "b"}), "0/0:ab"},
        {"an id beyond 32 bits", LinkRecord("1 99999999999 0 ", {"a", "b"}), ""},
        {"flags beyond the four bits", LinkRecord("1 2 255 ", {"a", "b"}), "2/7:ab"},
        {"a skipped link, then a good one", LinkRecord("7 0 0 ", {"a"}) + LinkRecord("1 1 0 ", {"b", "c"}), "1/0:bc"},
        {"descriptions of no page panel add nothing", LinkRecord("1 0 0 ", {"x", "a", "undef", "c"}), "0/0:ac"},
        {"a panel joins the first link naming it", LinkRecord("1 0 0 ", {"a", "b", "a"}) + LinkRecord("1 1 0 ", {"b", "c"}),
         "0/0:ab 1/0:c"},
        {"no more links than panels",
         LinkRecord("1 0 0 ", {}) + LinkRecord("1 1 0 ", {}) + LinkRecord("1 2 0 ", {}) + LinkRecord("1 3 0 ", {"a"}),
         "0/0: 1/0: 2/0:"},
        {"a field longer than the text ends the reading", LinkRecord("1 0 0 ", {"a", "b"}) + "999 1 1 0 ", "0/0:ab"},
        {"a member field longer than its link's ends the members", "16 1 0 0 3 1 a99 bc", "0/0:a"},
        {"a length that is not a number", "x1 0 0 ", ""},
        {"a negative length", "-5 1 0 0 ", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SStatePage page;
        page.list.ReadStateText(c.text);
        EXPECT_EQ(page.Links(), c.links);
        // What is read is written back the same way and reads to the same.
        const std::string written = page.list.WriteStateText();
        page.list.ReadStateText(written);
        EXPECT_EQ(page.Links(), c.links);
        EXPECT_EQ(page.list.WriteStateText(), written);
    }
}

TEST(SmartLinkRefreshOthers, TheOtherMembersDrawTheirOverlaysAgainUnlessTheLinkRepeatsNothing) {
    const struct {
        const char* flags;
        bool shown;
    } cases[] = {{"0", true}, {"4", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.flags);
        SStatePage page;
        page.list.ReadStateText(LinkRecord(std::string("1 0 ") + c.flags + " ", {"a", "b", "c"}));
        ASSERT_EQ(page.list.LinkCount(), 1u);
        for (const char* name : {"a", "b", "c"}) page[name].m_bOverlaysVisible = false;
        page.list.LinkAt(0)->RefreshOthers(page["a"]);
        EXPECT_EQ(page["b"].m_bOverlaysVisible, c.shown);
        EXPECT_EQ(page["c"].m_bOverlaysVisible, c.shown);
    }
}

// Two axial stacks of one frame of reference, 2 mm apart, numbered 0 and 1
// as a stored layout names them.
struct SPlacedPair {
    SPlacedPair() {
        for (int p = 0; p < 2; ++p) {
            auto panel = std::make_unique<CImagePanel>();
            panel->m_pMetrics = &world.metrics;
            panel->m_nDisplayState = 3;
            panel->Create(nullptr, RECT{40 + 200 * p, 40, 220 + 200 * p, 220});
            for (int i = 0; i < 8; ++i) {
                SImageShape shape(8, 8, 1.0, 1.0);
                shape.placed = true;
                shape.frameOfReference = "1.2.826.0.1.3680043.10.1217.62.9";
                shape.position = {0.0, 0.0, 2.0 * i};
                images.push_back(MakeImage(shape));
                auto tile = std::make_unique<CTileImg>();
                tile->AttachImage(images.back().get(), panel.get());
                panel->AddTile(std::move(tile));
            }
            panel->m_bIsStack = 1;
            panel->m_nSmartLinkId = p;
            page.push_back(panel.get());
            panels.push_back(std::move(panel));
        }
    }
    ~SPlacedPair() { list.DeleteLinkAt(-1); }
    SSmartLinkServices Services() {
        SSmartLinkServices services;
        services.pagePanels = [this] { return page; };
        return services;
    }
    PanelWorld world{2};
    std::vector<TestImage> images;
    std::vector<std::unique_ptr<CImagePanel>> panels;
    std::vector<CImagePanel*> page;
    CSmartLinkList list{Services()};
};

TEST(SmartLinkLayoutText, TheStoredOffsetsStandAgainOnTheLinkItForms) {
    const struct {
        const char* what;
        const char* offsetOfB;
        int bAtFour;  // the slice B shows when A shows slice 4 (z = 8 mm)
    } cases[] = {
        {"no offset: the same place", "0.000000 0.000000 0.000000", 4},
        {"4 mm along the normal: two slices up", "0.000000 0.000000 4.000000", 2},
        {"-6 mm: three slices down", "0.000000 0.000000 -6.000000", 7},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SPlacedPair pair;
        std::string text = "1 0 0 2 0 1";
        WriteTextField(text, "0.000000 0.000000 0.000000");
        text += "01 1";
        WriteTextField(text, c.offsetOfB);
        text += "00 0 ";
        pair.list.ReadLayoutText(text);
        ASSERT_EQ(pair.list.LinkCount(), 1u);
        const CSmartLink* link = pair.list.LinkAt(0);
        ASSERT_NE(link->FindSeries(*pair.page[1]), nullptr);
        pair.page[0]->ScrollToImage(4, true, 0, false);
        EXPECT_EQ(pair.page[1]->m_nStackIndex, c.bAtFour);
        // Written again, the text carries the offset it was given.
        EXPECT_EQ(pair.list.WriteLayoutText(), text);
    }
}

TEST(SmartLinkLayoutText, APanelNamedTwiceIsOneMemberWithItsFirstOffset) {
    SPlacedPair pair;
    const auto member = [](std::string& text, int number, const char* offset) {
        text += std::to_string(number) + " 1";
        WriteTextField(text, offset);
        text += "0";
    };
    std::string text = "1 0 0 3 ";
    member(text, 0, "0.000000 0.000000 0.000000");
    member(text, 0, "0.000000 0.000000 -6.000000");
    member(text, 1, "0.000000 0.000000 4.000000");
    text += "0 0 ";
    pair.list.ReadLayoutText(text);
    ASSERT_EQ(pair.list.LinkCount(), 1u);
    EXPECT_EQ(pair.list.LinkAt(0)->MemberCount(), 2u) << "one series for each panel";
    pair.page[0]->ScrollToImage(4, true, 0, false);
    EXPECT_EQ(pair.page[1]->m_nStackIndex, 2);
    std::string written = "1 0 0 2 ";
    member(written, 0, "0.000000 0.000000 0.000000");
    member(written, 1, "0.000000 0.000000 4.000000");
    written += "0 0 ";
    EXPECT_EQ(pair.list.WriteLayoutText(), written);
}

}  // namespace
