#pragma once
// Presentation states made here and not sent, when their document or study
// closes ("Send Reports and Presentation States"): each is listed with the
// choices the user made for it before (the strip's "Queued for saving to
// server at closing" and "Create Secondary Capture at closing", or the
// creator's checks). With "Frame/Warnings/EnablePSWarning" on the user sees
// the list and answers OK (send what is ticked), Ignore (close, send
// nothing) or Cancel (the close stops); with it off the queued ones go
// without asking. A state goes only when the document has a server.
// User-interface thread.
#include <functional>
#include <string>
#include <vector>

#include "app/dialogs/QVDialog.h"

class CDicomDoc;
class CPSData;
class CPropertyManager;

struct SClosingStateRow {
    CPSData* state = nullptr;
    bool send = false;     // from the state's queue flag
    bool capture = false;  // from its secondary-capture flag
};

// The rows of the document's studies (of the one whose list key or study
// UID is `key`; all when empty): complete states made here that are neither sending nor
// sent, in study and state order.
std::vector<SClosingStateRow> CollectClosingStates(CDicomDoc& document, const std::string& key);
// Sends the ticked rows (each with its capture choice) and waits for them.
void SendClosingStates(CDicomDoc& document, const std::vector<SClosingStateRow>& rows);

class CClosingStatesWindow final : public CQVDialog {
public:
    static constexpr int kTemplateId = 42950;  // the window's own id
    static constexpr int kIgnore = 5;          // the run's answer for Ignore
    static constexpr int kFirstCapture = 2000, kFirstSend = 3000;
    CClosingStatesWindow(IToolbarMetrics* metrics, HWND parent, std::vector<SClosingStateRow> rows);
    // The rows with the user's choices (after the run).
    const std::vector<SClosingStateRow>& Rows() const { return m_rows; }

protected:
    std::optional<SDialogTemplate> LoadTemplate() override;
    bool OnOK() override;
    void OnCommand(int id) override;

private:
    std::vector<SClosingStateRow> m_rows;
};

// The decision of one close: 2 when the user cancelled (the close stops),
// else 1. `ask` runs the window (on those metrics, over the owner) modally
// and gives its answer; without it or metrics the queued states just go.
int ConfirmClosingStates(CDicomDoc& document, const std::string& key, CPropertyManager& settings,
                         IToolbarMetrics* metrics, HWND owner, const std::function<int(CClosingStatesWindow&)>& ask);
