// The program's services of a session: a question with a time limit
// answers itself No when nobody answers it, the machine switch for direct
// links is off unless set.
#include "tests/app/DialogAppTest.h"

#include <gtest/gtest.h>

#include <string>

#include "app/dialogs/ModalManager.h"
#include "collaboration/CollabServices.h"

namespace {

class CollabServicesTest : public dialog_test::CDialogAppTest {};

TEST_F(CollabServicesTest, AQuestionNobodyAnswersIsNoOnceItsTimeIsUp) {
    CCollabServices services(m_app->Modal(), nullptr);
    const int64_t before = services.NowMs();
    EXPECT_FALSE(services.AskYesNo("Cid asks for control. Hand it over?", 200));
    EXPECT_GE(services.NowMs() - before, 200);
    EXPECT_EQ(m_app->Modal().NewestModalWindow(), nullptr);
}

TEST_F(CollabServicesTest, DirectLinksAreOffUnlessTheMachineSettingIsOne) {
    std::string value;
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

}  // namespace
