#include "collaboration/SessionOutlets.h"

#include <string_view>

#include "collaboration/AppOutlet.h"
#include "collaboration/CollabSession.h"
#include "collaboration/StudyOutlet.h"
#include "settings/TextHelpers.h"

void CFeatureOutlet::SendWord(const char* word) { SendText(FieldText(word), nullptr, 0); }

void CFeatureOutlet::SendFullState() {
    SendWord("initdatastart");
    // The newcomer first closes what it shows, then opens what this viewer shows.
    CStudyOutlet& study = m_session.Study();
    study.SendClose();
    if (study.DocumentShown()) study.SendOpen(false);
    SendWord("initdataend");
}

void CFeatureOutlet::SendAppInitEnd() { SendWord("appinitend"); }

void CFeatureOutlet::OnReceive(const uint8_t* body, uint32_t length, int) {
    std::string_view cursor(reinterpret_cast<const char*>(body), length);
    std::string word;
    if (!ReadTextField(cursor, word)) return;
    CAppOutlet& app = m_session.App();
    // Only the initial state this viewer waits for ends with it.
    if (word == "appinitend" && app.initState == 3) {
        app.initState = 4;
        m_session.Host().SessionChanged();
    }
}
