// Report links dropped on a cell's panel: the cell registers the panel it
// takes with the application's drop-target collector, a link dropped over
// it runs "PutReportIntoCell" naming the panel's window, and the
// registrations go with the panel.
#include <gtest/gtest.h>

#include "commands/BuiltInCommands.h"
#include "commands/DropTargetCollector.h"
#include "tests/layout/LayoutTestSupport.h"

using namespace qvtest;

namespace {

class CReportLinkCommand final : public Corvane::ICommand {
public:
    CReportLinkCommand() : ICommand("PutReportIntoCell", kCommandPutReportIntoCell, 3) {}
    int Execute(Corvane::ICommandData* data) override {
        auto* request = dynamic_cast<WindowCommandData*>(data);
        if (!request) return 0;
        placed.push_back({static_cast<HWND>(request->window), request->text});
        return 1;
    }
    std::vector<std::pair<HWND, std::string>> placed;
};

class CReportLinkFormat final : public IDropDataFormat {
public:
    bool IsAcceptableText(const SDropData&, std::string_view text) const override {
        return text.find("report") != std::string_view::npos;
    }
};

struct SDropFixture {
    SDropFixture() {
        ResetInput();
        scope.host.dropCollector = &collector;
        scope.host.commands[kCommandPutReportIntoCell] = &command;
        scope.host.dropFormat = &format;
        f.page->SetGrid(2, 1);
        PumpAll();
    }
    // Drags a text over a screen point and drops it with the keys given;
    // the effect the source sees.
    int DropText(POINT at, const std::string& text, int keys, int allowed) {
        CDropTarget* target = collector.TargetAt(at);
        if (!target) return -1;
        POINT client = at;
        ScreenToClient(target->GetWindow(), &client);
        target->DragEnter(&text, keys, client);
        target->DragOver(true, keys, client);
        const int effect = target->Drop(&text, allowed, client);
        target->DragLeave();
        return effect;
    }
    CHostScope scope;
    CDropTargetCollector collector;
    CReportLinkCommand command;
    CReportLinkFormat format;
    CPageFixture f;
};

constexpr int kLeft = static_cast<int>(MK_LBUTTON), kLeftCtrl = static_cast<int>(MK_LBUTTON | MK_CONTROL);

}  // namespace

TEST(PanelDropTargets, AReportLinkDroppedOnACellsPanelRunsPutReportIntoCellForIt) {
    SDropFixture d;
    EXPECT_EQ(d.collector.TargetCount(), 0u) << "empty cells take no drops";
    CGridCell* cell = d.f.page->Cells()[1].get();
    ASSERT_TRUE(cell->CreateContent("image", ImageState(RGB(1, 2, 3), "s"), false));
    HWND panel = cell->GetContent()->GetHwnd();
    ASSERT_EQ(d.collector.TargetCount(), 1u);
    CDropTarget* target = d.collector.FindTarget(panel);
    ASSERT_NE(target, nullptr);
    // A copy with Ctrl held, a move and a link, in this order.
    ASSERT_EQ(target->Entries().size(), 3u);
    const std::pair<int, int> expected[3] = {{kLeftCtrl, kDropEffectCopy}, {kLeft, kDropEffectMove}, {kLeft, kDropEffectLink}};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(target->Entries()[i]->keyState, expected[i].first);
        EXPECT_EQ(target->Entries()[i]->effect, expected[i].second);
        EXPECT_EQ(target->Entries()[i]->format, &d.format);
    }

    const POINT over{750, 400};
    EXPECT_EQ(d.DropText(over, "http://srv/report/1", kLeft, kDropEffectMove), kDropEffectMove);
    ASSERT_EQ(d.command.placed.size(), 1u);
    EXPECT_EQ(d.command.placed[0].first, panel);
    EXPECT_EQ(d.command.placed[0].second, "http://srv/report/1");
    EXPECT_EQ(d.DropText(over, "http://srv/report/2", kLeftCtrl, kDropEffectCopy | kDropEffectMove), kDropEffectCopy);
    EXPECT_EQ(d.command.placed.size(), 2u);
    // Text the application's check refuses is not dropped.
    EXPECT_EQ(d.DropText(over, "plain words", kLeft, kDropEffectMove), kDropEffectNone);
    EXPECT_EQ(d.command.placed.size(), 2u);
    // The empty cell beside it is no target.
    EXPECT_EQ(d.DropText({250, 400}, "http://srv/report/3", kLeft, kDropEffectMove), -1);
}

TEST(PanelDropTargets, RegistrationsGoWithThePanelAndAreNotDoubled) {
    SDropFixture d;
    CGridCell* cell = d.f.page->Cells()[0].get();
    ASSERT_TRUE(cell->CreateContent("image", ImageState(RGB(1, 2, 3), "a"), false));
    ICellPanel* first = cell->GetContent();
    first->RegisterDropTargets();  // again: the old registrations go first
    EXPECT_EQ(d.collector.FindTarget(first->GetHwnd())->Entries().size(), 3u);

    // A second panel replaces it: the replaced one, destroyed, leaves no target.
    ASSERT_TRUE(cell->CreateContent("image", ImageState(RGB(4, 5, 6), "b"), false));
    ICellPanel* second = cell->GetContent();
    ASSERT_NE(second, first);
    EXPECT_EQ(d.collector.TargetCount(), 1u);
    EXPECT_NE(d.collector.FindTarget(second->GetHwnd()), nullptr);

    cell->ClearContent();
    EXPECT_EQ(d.collector.TargetCount(), 0u);
    EXPECT_EQ(d.DropText({250, 400}, "http://srv/report/1", kLeft, kDropEffectMove), -1);
    EXPECT_TRUE(d.command.placed.empty());
}

TEST(PanelDropTargets, WithoutTheApplicationsCollectorOrCommandPanelsTakeNoDrops) {
    SDropFixture d;
    d.scope.host.commands.clear();
    CGridCell* cell = d.f.page->Cells()[0].get();
    ASSERT_TRUE(cell->CreateContent("image", ImageState(RGB(1, 2, 3), "a"), false));
    EXPECT_FALSE(cell->GetContent()->HasDropTargets());
    EXPECT_EQ(d.collector.TargetCount(), 0u);
}
