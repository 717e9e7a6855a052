// The program's services of a session: a question with a time limit
// answers itself No when nobody answers it, the machine switch for direct
// links is off unless set.
#include "tests/app/DialogAppTest.h"
#include "tests/app/DialogClicks.h"
#include "tests/common/ModalSteps.h"
#include "tests/common/ScreenPng.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>

#include "SessionNet.h"
#include "app/dialogs/ModalManager.h"
#include "app/dialogs/QVDialog.h"
#include "collaboration/CollabServices.h"
#include "platform/Graphics.h"
#include "platform/WindowObject.h"
#include "platform/MessageQueue.h"
#include "settings/TextHelpers.h"

namespace {

using namespace collab_test;

// Drives the collaboration services' real windows in a running dialog app and checks what a
// session hears from them. CLone stands in for the host and the link: it collects messages and
// outgoing frames, while From hands the session packets as if a relay or a peer had sent them.
// Windows come up only while messages are handled, so a test sets onWindowRun, starts the action
// and then calls PumpUntil. The step queued by the hook reads or closes the running window, and
// Words turns the captured frames into short strings to compare. The services must be given the
// session with SetSession before such a window is used.
class CollabServicesTest : public dialog_test::CDialogAppTest {
protected:
    // A lone viewer's session whose windows are the services' own.
    struct CLone : ICollabHost, ILinkTap {
        HWND CollabMessageWindow() override { return nullptr; }
        void ShowCollabMessage(const std::string& text, const std::string&, int, bool) override {
            messages.push_back(text);
        }
        void LogCollabLine(const std::string&) override {}
        void SendLinkFrame(std::vector<uint8_t> frame, bool) override { sent.push_back(std::move(frame)); }
        void CloseTap() override {}
        std::vector<std::string> messages;
        std::vector<Bytes> sent;
    };
    void From(CCollabSession& session, int32_t sender, uint8_t outlet, const Bytes& body) {
        Bytes frames, packet;
        collab_test::Frame(frames, outlet, body);
        // The length counts the four bytes of the sender id and the frames, but not itself: 6
        // bytes of frames give a length of 10.
        Int(packet, int32_t(frames.size() + 4));
        Int(packet, sender);
        packet.insert(packet.end(), frames.begin(), frames.end());
        CSessionNet::Deliver(session, packet);
    }
    // The words of outlet 3 the viewer sent, to whom.
    static std::vector<std::string> Words(const std::vector<Bytes>& sent) {
        std::vector<std::string> out;
        for (const Bytes& frame : sent) {
            // The first eight bytes stand ahead of the first frame; only that first frame of each
            // packet is looked at here.
            const uint8_t* p = frame.data() + 8;
            size_t n = frame.size() - 8, target = 0;
            // A frame for one peer is wrapped in a frame of outlet 255 with command 160. Its
            // 5-byte header and 13 bytes of command make the 18 skipped here, and the peer's id
            // lies at offset 6. Without the wrapping the target stays 0.
            if (n > 18 && p[0] == 255 && p[5] == 160) {
                target = size_t(ReadInt(p + 6));
                p += 18;
                n -= 18;
            }
            if (n > 5 && p[0] == 3) {
                std::string_view text(reinterpret_cast<const char*>(p + 5), n - 5);
                std::string word;
                // ReadTextField takes the word off the front of the text, so the character
                // appended last is the first one of the argument, as the y in "7
                // invitingacceptence y".
                if (ReadTextField(text, word)) out.push_back(std::to_string(target) + " " + word + " " + std::string(text.substr(0, 1)));
            }
        }
        return out;
    }
    // Handles messages until the condition holds (ten seconds of nothing: false).
    static bool PumpUntil(const std::function<bool()>& done) {
        while (!done()) {
            MSG m;
            // The condition is tested again after each message, and the ten seconds count only
            // while the queue is empty, so a long run of messages does not use them up.
            if (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) {
                DispatchMessage(&m);
                continue;
            }
            if (!WaitMessageTimeout(10000)) return false;
        }
        return true;
    }
    CModalSteps m_steps;
};

TEST_F(CollabServicesTest, AQuestionNobodyAnswersIsNoOnceItsTimeIsUp) {
    CCollabServices services(m_app->Modal(), nullptr);
    const int64_t before = services.NowMs();
    // No step is queued, so nothing clicks the question and only its limit of 200 ms can end the
    // call. The lower bound below shows that the No was not given early.
    EXPECT_FALSE(services.AskYesNo("Cid asks for control. Hand it over?", 200));
    EXPECT_GE(services.NowMs() - before, 200);
    EXPECT_EQ(m_app->Modal().NewestModalWindow(), nullptr);
}

TEST_F(CollabServicesTest, DirectLinksAreOffUnlessTheMachineSettingIsOne) {
    std::string value;
    // The reader captures value by reference, so the one services object must see each change made
    // below. A setting read once and kept would fail at "1".
    CCollabServices services(m_app->Modal(), [&](const std::string& section, const std::string& entry) {
        return section == "Local/Collaboration" && entry == "AllowDirect" ? value : std::string();
    });
    EXPECT_FALSE(services.AllowDirect());
    value = "0";
    EXPECT_FALSE(services.AllowDirect());
    value = "1";
    EXPECT_TRUE(services.AllowDirect());
    EXPECT_FALSE(CCollabServices(m_app->Modal(), nullptr).AllowDirect());
}

TEST_F(CollabServicesTest, TheApprovalDialogShowsTheInvitationAndItsOkAnswersTheInviter) {
    CLone lone;
    CCollabServices services(m_app->Modal(), nullptr, [this] {
        return const_cast<IToolbarMetrics*>(&m_app->DialogMetrics(Frame()));
    });
    auto session = CreateCollabSession(lone, services);
    ASSERT_TRUE(session);
    services.SetSession(session.get());
    ASSERT_TRUE(session->Connection().AttachTap(&lone));
    // The relay opened a link to this viewer: an invitation from peer 7.
    session->Connection().LinkUpFromTap(0);
    Bytes list{36}, id{10};
    Int(list, 7);
    Int(id, 9);
    From(*session, -1, 255, id);
    From(*session, -1, 255, list);
    From(*session, -1, 255, {12});
    From(*session, 7, 3, Command("version", "y3 "));
    // Text fields are a length, a space and the characters: "3 Ann", "7 Reading", then a single
    // letter without a length, then "3 Bea".
    From(*session, 7, 3, Command("invitingmessage", "3 Ann7 Reading" + std::string("n") + "3 Bea"));
    ASSERT_TRUE(session->App().AwaitingApproval());
    // Nothing runs inside the command that asked for the window.
    EXPECT_EQ(services.RunningWindow(), nullptr);
    std::string text;
    std::function<void()> step = [&] {
        CQVDialog* dialog = services.RunningWindow();
        ASSERT_NE(dialog, nullptr);
        text = dialog->GetItemText(CCollabServices::kApprovalText);
        // Paints the window and its children at once; otherwise the picture could be taken before
        // the pending paint messages are handled.
        RedrawWindow(dialog->GetSafeHwnd(), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
        SaveWindowPng(dialog->GetSafeHwnd(), "collab_approval.png");
        dialog_test::Click(dialog_test::WidgetCentre(*dialog, "OK"));
    };
    // The hook only queues the step, which then finds the dialog through RunningWindow(). The step
    // is captured by reference and has to outlive the pumping.
    services.onWindowRun = [&](CQVDialog&) { m_steps.Then(step); };
    ASSERT_TRUE(PumpUntil([&] { return !session->App().AwaitingApproval(); }));
    EXPECT_EQ(text, "User Ann has invited you to a collaboration session.");
    EXPECT_EQ(services.RunningWindow(), nullptr);
    const auto words = Words(lone.sent);
    EXPECT_NE(std::find(words.begin(), words.end(), "7 invitingacceptence y"), words.end())
        << ::testing::PrintToString(words);
    // The session works with lone and services by reference, so it has to go before either of
    // them.
    session.reset();
}

TEST_F(CollabServicesTest, AWindowTheSessionHidesEndsWithoutAnsweringForTheReader) {
    CLone lone;
    CCollabServices services(m_app->Modal(), nullptr, [this] {
        return const_cast<IToolbarMetrics*>(&m_app->DialogMetrics(Frame()));
    });
    auto session = CreateCollabSession(lone, services);
    services.SetSession(session.get());
    ASSERT_TRUE(session->Connection().AttachTap(&lone));
    // In a session of its own, with two askers.
    session->App().Prepare(CAppOutlet::kCreate, "Reading", "Ann", "relay");
    session->Connection().LinkUpFromTap(1);
    From(*session, -1, 255, {12});
    // Both askers must be known to the session before a window can be asked for in their name.
    for (int asker : {5, 6}) {
        Bytes joined{33};
        Int(joined, asker);
        From(*session, -1, 255, joined);
    }
    ASSERT_EQ(session->App().state, CAppOutlet::kJoined);
    // Forgets the frames of the set-up, so that the check for no words at the end covers just the
    // two windows.
    lone.sent.clear();
    services.ShowJoinRequest("", 5);
    services.ShowJoinRequest("Cid", 6);
    std::vector<std::string> texts;
    std::function<void()> step = [&] {
        CQVDialog* dialog = services.RunningWindow();
        ASSERT_NE(dialog, nullptr);
        texts.push_back(dialog->GetItemText(CCollabServices::kJoinRequestText));
        // The asker went: its window closes, and the next one comes.
        services.CloseJoinRequest(texts.size() == 1 ? 5 : 6);
    };
    services.onWindowRun = [&](CQVDialog&) { m_steps.Then(step); };
    ASSERT_TRUE(PumpUntil([&] { return texts.size() == 2 && !services.RunningWindow(); }));
    EXPECT_EQ(texts, (std::vector<std::string>{"A user wants to join the collaboration.",
                                               "User Cid wants to join the collaboration."}));
    // Nobody was answered.
    EXPECT_TRUE(Words(lone.sent).empty()) << ::testing::PrintToString(Words(lone.sent));
    session.reset();
}

// A calling window fits its callee's name: a long one widens the window and
// its text so that the whole text shows, the Cancel button staying in the
// middle; a short one keeps the template's width.
TEST_F(CollabServicesTest, TheCallingWindowWidensToALongNameAndKeepsItsCancelInTheMiddle) {
    CLone lone;
    CCollabServices services(m_app->Modal(), nullptr, [this] {
        return const_cast<IToolbarMetrics*>(&m_app->DialogMetrics(Frame()));
    });
    auto session = CreateCollabSession(lone, services);
    services.SetSession(session.get());
    // Both middles are taken from screen rectangles, so they can be compared directly; the text
    // width is measured without regard to the box it is drawn in.
    struct SShape {
        int window = 0, text = 0, cancelMiddle = 0, windowMiddle = 0;
    };
    std::vector<SShape> shapes;
    std::function<void()> step = [&] {
        CQVDialog* dialog = services.RunningWindow();
        ASSERT_NE(dialog, nullptr);
        SShape shape;
        RECT r{};
        GetWindowRect(dialog->GetSafeHwnd(), &r);
        shape.window = r.right - r.left;
        shape.windowMiddle = (r.left + r.right) / 2;
        for (const auto& item : dialog->Controls()) {
            auto* widget = dynamic_cast<CWindowObject*>(item->widget);
            if (!widget || !widget->GetSafeHwnd() || item->text != "Cancel") continue;
            RECT c{};
            GetWindowRect(widget->GetSafeHwnd(), &c);
            shape.cancelMiddle = (c.left + c.right) / 2;
        }
        // The text as the kit draws it, in the dialog's run font.
        const float unit = float(m_app->DialogMetrics(Frame()).Scale(1.0f));
        // Points become pixels at 96 dpi and are then scaled by the dialog unit over 32: 9 points
        // are 12 pixels, and a unit of 64 would make them 24.
        const gfx::CFont font(dialog->RunFontFamily(), dialog->RunFontPoints() * 96.0f / 72.0f * unit / 32.0f);
        gfx::CBitmap scratch(1, 1);
        gfx::CGraphics graphics(scratch);
        shape.text = int(graphics
                             .MeasureString(dialog->GetItemText(CCollabServices::kCallingText), font,
                                            {0, 0, 1.0e6f, 1.0e6f}, gfx::StringFormat{})
                             .Width);
        shapes.push_back(shape);
        if (shapes.size() == 3) SaveWindowPng(dialog->GetSafeHwnd(), "collab_calling_long.png");
        services.HideCalling();
    };
    services.onWindowRun = [&](CQVDialog&) { m_steps.Then(step); };
    for (const char* name : {"Bea", "Al", "Dr. Bartholomew Featherstonehaugh-Cholmondeley of the Radiology Department"}) {
        // Each name must add one shape and its window must be gone before the next is shown, so
        // shapes keep the order of the names.
        const size_t before = shapes.size();
        services.ShowCalling(name);
        ASSERT_TRUE(PumpUntil([&] { return shapes.size() == before + 1 && !services.RunningWindow(); })) << name;
    }
    const SShape& brief = shapes[0];
    const SShape& longer = shapes[2];
    EXPECT_EQ(shapes[1].window, brief.window) << "short names keep the template's width";
    // The text's box spans the window but for the frame, which a wider
    // window keeps.
    const int frame = brief.window - m_app->DialogMetrics(Frame()).Scale(14.0f);
    EXPECT_GT(longer.window, brief.window);
    EXPECT_GE(longer.window - frame, longer.text) << "the whole text shows";
    // Each middle is halved to a whole pixel, so a small difference is rounding and not a shifted
    // button.
    EXPECT_LE(std::abs(longer.cancelMiddle - longer.windowMiddle), 2) << "Cancel stays in the middle";
    EXPECT_LE(std::abs(brief.cancelMiddle - brief.windowMiddle), 2);
    session.reset();
}

}  // namespace
