/*
 * Carries speech entries from the calling thread to the message window through a mutex-guarded
 * queue, and drives the report page's speech scripts. OnSpeechCallback adds an entry and posts one
 * message for it; RunNextEntry takes one off per call. Both hold the lock for the queue work
 * alone, so host and panel calls run without it.
 */
#include "app/shell/SpeechCommandLauncher.h"

#include <cstring>

#include "app/frames/ReportPanels.h"
#include "settings/AppMessages.h"

bool CSpeechCommandLauncher::OnSpeechCallback(const int* code, const std::u16string& text) {
    {
        std::lock_guard lock(m_mutex);
        // A full queue refuses the entry (and posts nothing): every post
        // still has its entry.
        if (m_queue.size() >= kMaxQueuedEntries) return false;
        // A null code is stored as 0.
        m_queue.emplace_back(code ? *code : 0, text.substr(0, kMaxEntryText));
    }
    return m_host.PostToMessageWindow(appmsg::kSpeechCommand);
}

size_t CSpeechCommandLauncher::QueuedEntries() const {
    std::lock_guard lock(m_mutex);
    return m_queue.size();
}

void CSpeechCommandLauncher::RunNextEntry() {
    std::pair<int, std::u16string> entry;
    {
        // Off the queue before it is handled: a step that ends early never
        // leaves it for the next 41053.
        std::lock_guard lock(m_mutex);
        if (m_queue.empty()) return;
        entry = std::move(m_queue.front());
        m_queue.pop_front();
    }
    // The whole text must match, case and spaces included; after the post the panel step below
    // still runs.
    if (entry.second == u"exit from viewer" || entry.second == u"exit viewer")
        m_host.PostToMessageWindow(appmsg::kExitViewer);
    CDcvStudy* study = m_host.ReportStudy();
    if (!study || m_host.IsReadingReport()) return;
    IReportPanel* panel = m_host.FindReportPanel(study);
    if (!panel) return;
    if (!panel->FocusedFieldName().empty()) panel->PostProcessPaste();
}

void CSpeechCommandLauncher::ApplyGlobalSpeech() {
    CDcvStudy* study = m_host.ReportStudy();
    if (!study || m_host.IsClosing()) return;
    IReportPanel* panel = m_host.FindReportPanel(study);
    if (!panel) return;
    std::string answer;
    // A failed script call counts as not initialised, just like any answer other than "true".
    const bool initialized = panel->CallPageScript("isInitialized", answer) && answer == "true";
    if (m_host.PageSpeechUsable()) {
        const std::string user = m_host.PageSpeechUser();
        if (user.empty()) return;
        if (!initialized) {
            panel->CallPageScriptWithText("loadGlobalSpeech", user);
            return;
        }
        std::string current;
        // A page that cannot name its user is loaded again, as if it held another one.
        if (!panel->CallPageScript("getGSUserId", current) || current != user)
            panel->CallPageScriptWithText("loadGlobalSpeech", user);
    } else if (initialized) {
        std::string ignored;
        panel->CallPageScript("GS_deinitialize", ignored);
    }
}

std::unique_ptr<uint8_t[]> CSpeechCommandLauncher::MakeKindRequest(int32_t kind, int32_t value) {
    auto block = std::make_unique<uint8_t[]>(kKindRequestSize);
    const int32_t fields[3] = {0, kind, value};
    // The fields fill bytes 0 to 11 and the marker 12 to 15; make_unique has zeroed the other 16.
    const uint32_t marker = kRequestMarker;
    std::memcpy(block.get(), fields, sizeof fields);
    std::memcpy(block.get() + sizeof fields, &marker, sizeof marker);
    return block;
}

std::unique_ptr<uint8_t[]> CSpeechCommandLauncher::MakeValuesRequest(int32_t a, int32_t b, int32_t c, int32_t d) {
    auto block = std::make_unique<uint8_t[]>(kValuesRequestSize);
    // Five fields take 20 of the 40 bytes; the rest stay zero.
    const int32_t fields[5] = {0, a, b, c, d};
    std::memcpy(block.get(), fields, sizeof fields);
    return block;
}
