// Text drops on registered windows: which registrations arm by the keys and
// the text, which commands run on the drop and what effect the source sees.
#include <gtest/gtest.h>

#include "commands/BuiltInCommands.h"
#include "commands/DropTargetCollector.h"
#include "platform/WindowObject.h"

namespace {

// A command that records the text it was run with and answers `answer`.
class CDroppedTextCommand final : public Corvane::ICommand {
public:
    explicit CDroppedTextCommand(int answer = 1) : ICommand("DroppedText", 0x64726f70, 3), m_answer(answer) {}
    int Execute(Corvane::ICommandData* data) override {
        auto* text = dynamic_cast<strCommandData*>(data);
        runs.push_back(text ? text->text : "?");
        return m_answer;
    }
    std::vector<std::string> runs;

private:
    int m_answer;
};

class CPrefixFormat final : public IDropDataFormat {
public:
    bool IsAcceptableText(const SDropData&, std::string_view text) const override {
        return text.substr(0, 8) == "corvane:";
    }
};

// Registers one entry whose dropped text lands in a new text argument.
SDropData* RegisterText(CDropTargetCollector& c, HWND w, Corvane::ICommand& command, int keys, int effect,
                        const IDropDataFormat* format = nullptr) {
    auto* data = new strCommandData();
    return c.Register(w, &command, data, &data->text, keys, nullptr, format, effect);
}

constexpr int kLeft = static_cast<int>(MK_LBUTTON), kLeftCtrl = static_cast<int>(MK_LBUTTON | MK_CONTROL);

}  // namespace

TEST(DropTargetCollector, TheKeysAndTheAllowedEffectsChooseTheCommandsThatRun) {
    CDropTargetCollector collector;
    HWND window = reinterpret_cast<HWND>(0x1234);
    CDroppedTextCommand copy, move, link;
    RegisterText(collector, window, copy, kLeftCtrl, kDropEffectCopy);
    RegisterText(collector, window, move, kLeft, kDropEffectMove);
    RegisterText(collector, window, link, kLeft, kDropEffectLink);
    ASSERT_EQ(collector.TargetCount(), 1u) << "one drop target per window";
    CDropTarget* target = collector.FindTarget(window);
    const std::string text = "corvane://study?x";

    struct SCase {
        int keys, allowed;
        int overAnswer, dropAnswer;
        int copies, moves, links;
    };
    for (SCase c : {SCase{kLeft, kDropEffectCopy | kDropEffectMove, kDropEffectMove | kDropEffectLink, kDropEffectMove, 0, 1, 0},
                    SCase{kLeftCtrl, kDropEffectCopy | kDropEffectMove, kDropEffectCopy, kDropEffectCopy, 1, 0, 0},
                    // The left button itself is not compared.
                    SCase{0, kDropEffectLink, kDropEffectMove | kDropEffectLink, kDropEffectLink, 0, 0, 1}}) {
        copy.runs.clear(), move.runs.clear(), link.runs.clear();
        SCOPED_TRACE(c.keys);
        EXPECT_EQ(target->DragEnter(&text, c.keys, {5, 5}), kDropEffectCopy | kDropEffectMove | kDropEffectLink);
        EXPECT_EQ(target->DragOver(true, c.keys, {6, 6}), c.overAnswer);
        EXPECT_EQ(target->Drop(&text, c.allowed, {6, 6}), c.dropAnswer);
        EXPECT_EQ(copy.runs.size(), static_cast<size_t>(c.copies));
        EXPECT_EQ(move.runs.size(), static_cast<size_t>(c.moves));
        EXPECT_EQ(link.runs.size(), static_cast<size_t>(c.links));
        for (auto* runs : {&copy.runs, &move.runs, &link.runs})
            for (const std::string& got : *runs) EXPECT_EQ(got, text) << "the command gets the dropped text";
        target->DragLeave();
        for (const auto& e : target->Entries()) EXPECT_EQ(e->state, 0);
    }
}

TEST(DropTargetCollector, RejectedTextAndFailingCommandsGiveNoDrop) {
    CDropTargetCollector collector;
    HWND window = reinterpret_cast<HWND>(0x99);
    CPrefixFormat links;
    CDroppedTextCommand command, refusing(0);
    RegisterText(collector, window, command, kLeft, kDropEffectMove, &links);
    CDropTarget* target = collector.FindTarget(window);

    const std::string other = "http://elsewhere";
    EXPECT_EQ(target->DragEnter(&other, kLeft, {}), kDropEffectNone);
    EXPECT_EQ(target->DragOver(true, kLeft, {}), kDropEffectNone);
    EXPECT_EQ(target->Drop(&other, kDropEffectMove, {}), kDropEffectNone);
    EXPECT_TRUE(command.runs.empty());
    // No text at all is never taken.
    EXPECT_EQ(target->DragEnter(nullptr, kLeft, {}), kDropEffectNone);
    EXPECT_EQ(target->Drop(nullptr, kDropEffectMove, {}), kDropEffectNone);

    // A command that answers 0 does not hide the one that ran: the source
    // hears the effect of that one.
    RegisterText(collector, window, refusing, kLeft, kDropEffectMove);
    const std::string link = "corvane:open";
    EXPECT_EQ(target->DragEnter(&link, kLeft, {}), kDropEffectMove);
    EXPECT_EQ(target->DragOver(true, kLeft, {}), kDropEffectMove);
    EXPECT_EQ(target->Drop(&link, kDropEffectMove, {}), kDropEffectMove);
    EXPECT_EQ(command.runs.size(), 1u);
    EXPECT_EQ(refusing.runs.size(), 1u);
    // Only refusals: no effect.
    CDroppedTextCommand alone(0);
    HWND second = reinterpret_cast<HWND>(0x98);
    RegisterText(collector, second, alone, kLeft, kDropEffectMove);
    CDropTarget* refusingTarget = collector.FindTarget(second);
    EXPECT_EQ(refusingTarget->DragEnter(&link, kLeft, {}), kDropEffectMove);
    EXPECT_EQ(refusingTarget->DragOver(true, kLeft, {}), kDropEffectMove);
    EXPECT_EQ(refusingTarget->Drop(&link, kDropEffectMove, {}), kDropEffectNone);
    EXPECT_EQ(alone.runs.size(), 1u);
}

// A drag that was taken, or that never left, arms nothing for the next one:
// each enter starts every registration idle, and a drop ends idle.
TEST(DropTargetCollector, NoRegistrationStaysArmedFromAnEarlierDrag) {
    CDropTargetCollector collector;
    HWND window = reinterpret_cast<HWND>(0x77);
    CPrefixFormat links;
    CDroppedTextCommand command;
    RegisterText(collector, window, command, kLeft, kDropEffectLink, &links);
    CDropTarget* target = collector.FindTarget(window);
    const std::string link = "corvane:study", other = "http://elsewhere";

    // Dropped: everything idle again; a rejected text next arms nothing.
    EXPECT_EQ(target->DragEnter(&link, kLeft, {}), kDropEffectLink);
    EXPECT_EQ(target->DragOver(true, kLeft, {}), kDropEffectLink);
    EXPECT_EQ(target->Drop(&link, kDropEffectLink, {}), kDropEffectLink);
    for (const auto& e : target->Entries()) EXPECT_EQ(e->state, 0);
    EXPECT_EQ(target->DragEnter(&other, kLeft, {}), kDropEffectNone);
    EXPECT_EQ(target->DragOver(true, kLeft, {}), kDropEffectNone);
    EXPECT_EQ(target->Drop(&other, kDropEffectLink, {}), kDropEffectNone);
    EXPECT_EQ(command.runs, std::vector<std::string>({link}));

    // Armed, then gone without a leave (over a page): the next drag's
    // rejected text still arms nothing.
    EXPECT_EQ(target->DragEnter(&link, kLeft, {}), kDropEffectLink);
    EXPECT_EQ(target->DragOver(true, kLeft, {}), kDropEffectLink);
    EXPECT_EQ(target->DragEnter(&other, kLeft, {}), kDropEffectNone);
    EXPECT_EQ(target->DragOver(true, kLeft, {}), kDropEffectNone);
    EXPECT_EQ(target->Drop(&other, kDropEffectLink, {}), kDropEffectNone);
    EXPECT_EQ(command.runs.size(), 1u) << "nothing ran with the rejected text";
}

TEST(DropTargetCollector, TheLastRegistrationGoneTakesTheTargetAndItsData) {
    CDropTargetCollector collector;
    CWindowObject parent, child;
    CWindowObject::EnsureClass("QvTestDropWindow");
    ASSERT_TRUE(parent.CreateEx(0, "QvTestDropWindow", "", WS_POPUP | WS_VISIBLE, RECT{0, 0, 200, 200}, nullptr));
    ASSERT_TRUE(child.CreateEx(0, "QvTestDropWindow", "", WS_CHILD | WS_VISIBLE, RECT{10, 10, 100, 100},
                               parent.GetSafeHwnd()));
    CDroppedTextCommand command;
    Corvane::CommandDataPtr data(new strCommandData());
    SDropData* first = collector.Register(parent.GetSafeHwnd(), &command, data.Get(), nullptr, kLeft, nullptr, nullptr,
                                          kDropEffectCopy);
    SDropData* second = RegisterText(collector, parent.GetSafeHwnd(), command, kLeft, kDropEffectMove);
    EXPECT_EQ(data->GetRefCount(), 2);
    // Over the child the parent's target answers.
    EXPECT_EQ(collector.TargetAt({50, 50}), collector.FindTarget(parent.GetSafeHwnd()));
    EXPECT_EQ(collector.TargetAt({500, 500}), nullptr);

    collector.Unregister(parent.GetSafeHwnd(), first);
    EXPECT_EQ(data->GetRefCount(), 1);
    EXPECT_EQ(collector.TargetCount(), 1u);
    collector.Unregister(child.GetSafeHwnd(), second);  // not the child's
    EXPECT_EQ(collector.TargetCount(), 1u);
    collector.Unregister(parent.GetSafeHwnd(), second);
    EXPECT_EQ(collector.TargetCount(), 0u);
    EXPECT_EQ(collector.TargetAt({50, 50}), nullptr);
}

// A drag from another program comes to the collector with screen points: it
// goes to the target under the pointer, leaves one window for the next with
// its text, and the keys held at the drop choose the registration.
TEST(DropTargetCollector, AnOutsideDragFollowsThePointerAndTheKeysAtTheDropDecide) {
    CDropTargetCollector collector;
    CWindowObject left, right;
    CWindowObject::EnsureClass("QvTestDropWindow");
    ASSERT_TRUE(left.CreateEx(0, "QvTestDropWindow", "", WS_POPUP | WS_VISIBLE, RECT{0, 0, 100, 100}, nullptr));
    ASSERT_TRUE(right.CreateEx(0, "QvTestDropWindow", "", WS_POPUP | WS_VISIBLE, RECT{200, 0, 300, 100}, nullptr));
    CPrefixFormat links;
    CDroppedTextCommand leftMove, rightCopy, rightMove;
    RegisterText(collector, left.GetSafeHwnd(), leftMove, kLeft, kDropEffectMove, &links);
    RegisterText(collector, right.GetSafeHwnd(), rightCopy, kLeftCtrl, kDropEffectCopy, &links);
    RegisterText(collector, right.GetSafeHwnd(), rightMove, kLeft, kDropEffectMove, &links);
    const int all = kDropEffectCopy | kDropEffectMove | kDropEffectLink;
    const std::string text = "corvane://study?x";
    auto states = [&](const CWindowObject& w) {
        std::vector<int> s;
        for (const auto& e : collector.FindTarget(w.GetSafeHwnd())->Entries()) s.push_back(e->state);
        return s;
    };

    EXPECT_EQ(collector.DragEnter(&text, kLeft, {50, 50}), kDropEffectMove);
    EXPECT_EQ(states(left), std::vector<int>{2});
    // Onto the other window with Ctrl: the first is left, the second entered.
    EXPECT_EQ(collector.DragOver(kLeftCtrl, {250, 50}), kDropEffectCopy);
    EXPECT_EQ(states(left), std::vector<int>{0});
    EXPECT_EQ(states(right), (std::vector<int>{2, 1}));
    // Ctrl let go at the drop: the move registration runs, not the copy.
    EXPECT_EQ(collector.Drop(all, 0, {250, 50}), kDropEffectMove);
    EXPECT_EQ(rightMove.runs, std::vector<std::string>{text});
    EXPECT_TRUE(rightCopy.runs.empty());
    EXPECT_TRUE(leftMove.runs.empty());
    EXPECT_EQ(states(right), (std::vector<int>{0, 0}));

    // Beside every target, and with a text the checks refuse, nothing arms.
    EXPECT_EQ(collector.DragEnter(&text, kLeft, {150, 50}), kDropEffectNone);
    EXPECT_EQ(collector.Drop(all, kLeft, {150, 50}), kDropEffectNone);
    const std::string other = "https://elsewhere";
    EXPECT_EQ(collector.DragEnter(&other, kLeft, {50, 50}), kDropEffectNone);
    EXPECT_EQ(collector.Drop(all, kLeft, {50, 50}), kDropEffectNone);
    // A drag without a text (or one too long or not UTF-8) arms nothing either.
    EXPECT_EQ(collector.DragEnter(nullptr, kLeftCtrl, {250, 50}), kDropEffectNone);
    EXPECT_EQ(collector.Drop(all, kLeftCtrl, {250, 50}), kDropEffectNone);
    EXPECT_TRUE(leftMove.runs.empty());
    EXPECT_TRUE(rightCopy.runs.empty());
    EXPECT_EQ(rightMove.runs.size(), 1u);
    // A drag that leaves leaves no registration armed.
    EXPECT_EQ(collector.DragEnter(&text, kLeft, {50, 50}), kDropEffectMove);
    collector.DragLeave();
    EXPECT_EQ(states(left), std::vector<int>{0});
}

// Whether the viewer takes a drag's text where the pointer is (a page shown
// there gets it otherwise): a registration took the text, even when its
// keys do not match yet; a refused text, no text or no target there is not taken.
TEST(DropTargetCollector, ItSaysWhetherARegistrationTookTheTextUnderThePointer) {
    CDropTargetCollector collector;
    CWindowObject window;
    CWindowObject::EnsureClass("QvTestDropWindow");
    ASSERT_TRUE(window.CreateEx(0, "QvTestDropWindow", "", WS_POPUP | WS_VISIBLE, RECT{0, 0, 100, 100}, nullptr));
    CPrefixFormat links;
    CDroppedTextCommand copy;
    RegisterText(collector, window.GetSafeHwnd(), copy, kLeftCtrl, kDropEffectCopy, &links);
    const std::string link = "corvane://study?x", other = "plain words";
    struct SCase {
        const std::string* text;
        POINT at;
        bool taken;
    };
    for (SCase c : {SCase{&link, {50, 50}, true}, SCase{&other, {50, 50}, false}, SCase{nullptr, {50, 50}, false},
                    SCase{&link, {150, 50}, false}}) {
        collector.DragEnter(c.text, kLeft, c.at);
        EXPECT_EQ(collector.TakesTextAt(c.at), c.taken) << (c.text ? *c.text : "no text") << " at " << c.at.x;
        collector.DragLeave();
        EXPECT_FALSE(collector.TakesTextAt(c.at)) << "after the drag left";
    }
}
