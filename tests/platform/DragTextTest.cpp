// The viewer's own text drags between its windows: the source window holds
// the mouse, and the installed receiver hears the drag's steps with screen
// points and the key state, as it does for another program's drag.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "TestWindows.h"
#include "platform/DragDrop.h"

namespace {

struct SStep {
    std::string what;
    int keys;
    POINT screen;
    bool operator==(const SStep&) const = default;
};

class CStepsReceiver final : public IDropReceiver {
public:
    int DragEnter(const std::string* text, int keyState, POINT screen) override {
        steps.push_back({"enter " + (text ? *text : std::string("-")), keyState, screen});
        if (onEnter) onEnter();
        return DROPEFFECT_COPY;
    }
    int DragOver(int keyState, POINT screen) override {
        steps.push_back({"over", keyState, screen});
        return DROPEFFECT_COPY;
    }
    int Drop(int allowedEffects, int keyState, POINT screen) override {
        steps.push_back({"drop " + std::to_string(allowedEffects), keyState, screen});
        return DROPEFFECT_COPY;
    }
    void DragLeave() override { steps.push_back({"leave", 0, {}}); }

    std::function<void()> onEnter;  // the hand moving on once the drag runs
    std::vector<SStep> steps;
};

class DragTextTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetInput();
        SetVirtualMonitors({});
        SetDropReceiver(&m_receiver);
        m_source = qvtest::MakeWindow(&m_a, WS_POPUP | WS_VISIBLE, {0, 0, 200, 100});
        m_other = qvtest::MakeWindow(&m_b, WS_POPUP | WS_VISIBLE, {300, 0, 500, 100});
        ASSERT_TRUE(m_source && m_other);
        // The press the drag starts from.
        InjectMouseMove({50, 50});
        InjectMouseButton(VK_LBUTTON, true);
        qvtest::Drain();
    }
    void TearDown() override {
        SetDropReceiver(nullptr);
        qvtest::DestroyTestWindows({m_source, m_other});
        ResetInput();
    }
    qvtest::CHandler m_a, m_b;
    CStepsReceiver m_receiver;
    HWND m_source = nullptr, m_other = nullptr;
};

TEST_F(DragTextTest, TheTextGoesWhereTheButtonIsLetGoWithTheKeysHeldThen) {
    const int left = static_cast<int>(MK_LBUTTON), ctrl = static_cast<int>(MK_CONTROL);
    m_receiver.onEnter = [] {
        InjectMouseMove({150, 50});
        InjectKey(VK_CONTROL, true);
        InjectMouseMove({350, 60});
        InjectMouseButton(VK_LBUTTON, false);
    };
    const int all = DROPEFFECT_COPY | DROPEFFECT_MOVE | DROPEFFECT_LINK;
    EXPECT_EQ(DoDragText(m_source, "corvane://study?x", all), DROPEFFECT_COPY);
    InjectKey(VK_CONTROL, false);
    EXPECT_EQ(m_receiver.steps, (std::vector<SStep>{{"enter corvane://study?x", left, {50, 50}},
                                                    {"over", left, {150, 50}},
                                                    {"over", left | ctrl, {350, 60}},
                                                    {"drop " + std::to_string(all), ctrl, {350, 60}}}));
    EXPECT_EQ(GetCapture(), nullptr) << "the source lets the mouse go";
}

TEST_F(DragTextTest, EscapeLeavesTheDragAndNothingIsDropped) {
    m_receiver.onEnter = [] {
        InjectMouseMove({350, 50});
        InjectKey(VK_ESCAPE, true);
        InjectKey(VK_ESCAPE, false);
        InjectMouseButton(VK_LBUTTON, false);
    };
    EXPECT_EQ(DoDragText(m_source, "text", DROPEFFECT_COPY), DROPEFFECT_NONE);
    ASSERT_EQ(m_receiver.steps.size(), 3u);
    EXPECT_EQ(m_receiver.steps[1].what, "over");
    EXPECT_EQ(m_receiver.steps[2].what, "leave");
    EXPECT_EQ(GetCapture(), nullptr);
    // Another thread has no receiver: the installed one is this thread's.
    IDropReceiver* seen = &m_receiver;
    std::thread([&] { seen = GetDropReceiver(); }).join();
    EXPECT_EQ(seen, nullptr);
    // Without a receiver there is no drag at all.
    SetDropReceiver(nullptr);
    m_receiver.steps.clear();
    EXPECT_EQ(DoDragText(m_source, "text", DROPEFFECT_COPY), DROPEFFECT_NONE);
    EXPECT_TRUE(m_receiver.steps.empty());
}

}  // namespace
