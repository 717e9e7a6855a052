#pragma once
// The presentation-state creator ("Presentation state", dialog 42589): the
// label, one of three modes (selected image, selected frame, all frames;
// always exactly one), a secondary capture and queueing at closing, and
// whether the choices are kept. OK and Upload end the run with IDOK; Upload
// also asks for sending at once. The choices are read from and, when kept,
// written through the application's copies of "PS_Name", "PS_Mode" and
// "PS_Send" (which every save writes back), so a later save keeps them.
#include <string>

#include "app/dialogs/QVDialog.h"

class CPropertyManager;
struct SAppOptions;

struct SPresentationStateChoice {
    std::string label;
    int mode = 0;  // 0 selected image, 1 selected frame, 2 all frames
    bool createSC = false;
    bool queueToUpload = false;
    bool keepSettings = false;
    bool uploadNow = false;
};

class CPresentationStatesCreatorWnd final : public CQVDialog {
public:
    static constexpr int kTemplateId = 42589;
    static constexpr int kLabelEdit = 1001, kSelectedImage = 1011, kSelectedFrame = 1012, kAllFrames = 1013;
    static constexpr int kCreateSC = 1642, kQueueToUpload = 1641, kKeepSettings = 1647, kUpload = 42674;

    CPresentationStatesCreatorWnd(IToolbarMetrics* metrics, HWND parent, CPropertyManager& settings, SAppOptions& options);

    // The choices after a run (label, mode and flags as they were left).
    const SPresentationStateChoice& Choice() const { return m_choice; }
    // Reads the stored choices; each flag alone (a missing one is off).
    static SPresentationStateChoice LoadChoice(CPropertyManager& settings, const SAppOptions& options);

protected:
    bool OnOK() override;
    void OnCommand(int id) override;
    void OnCheckClicked(int id) override;

private:
    void Collect();
    void Store();

    CPropertyManager& m_settings;
    SAppOptions& m_options;
    SPresentationStateChoice m_choice;
};
