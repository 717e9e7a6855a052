/*
 * Routes import failures to the log and to the one message path the application installs; atomics
 * hold the shared state, so workers may call in from any thread.
 */
#include "dicom/ImportMessages.h"

#include <atomic>

#include "dicom/DicomLog.h"

namespace {
std::atomic<IImportMessages*> g_messages{nullptr};
std::atomic<bool> g_diskFullPosted{false};
}

void SetImportMessages(IImportMessages* messages) {
    g_messages.store(messages);
}

IImportMessages* ImportMessages() {
    return g_messages.load();
}

void PostImportError(const std::string& caption, const std::string& text, IImportMessages* messages) {
    if (messages != nullptr && !messages->Admit()) return;
    DicomLog(caption + ": " + text);
    IImportMessages* target = messages != nullptr ? messages : ImportMessages();
    if (target != nullptr) target->PostImportMessage(caption, text);
}

// The exchange lets one of several racing threads through; the others find the flag already set
// and return.
void PostDiskFullOnce(IImportMessages* messages) {
    if (g_diskFullPosted.exchange(true)) return;
    PostImportError(kDiskFullCaption, kDiskFullText, messages);
}

void DiskHasRoomAgain() {
    if (g_diskFullPosted.load(std::memory_order_relaxed)) g_diskFullPosted.store(false);
}

void CImportMessageBudget::PostImportMessage(const std::string& caption, const std::string& text) {
    if (IImportMessages* target = ImportMessages()) target->PostImportMessage(caption, text);
}

// fetch_add answers the count before this failure: 0 to 9 are admitted, the eleventh failure sees
// 10 and is counted as unsaid. Silent failures are not counted.
bool CImportMessageBudget::Admit() {
    if (m_silent.load()) return false;
    if (m_said.fetch_add(1) < kSaid) return true;
    m_unsaid.fetch_add(1);
    return false;
}

// After 13 failures this says "… and 3 more". It bypasses Admit, so the summary uses up none of
// the next ten.
void CImportMessageBudget::Flush() {
    const uint32_t unsaid = m_unsaid.exchange(0);
    m_said.store(0);
    if (unsaid == 0) return;
    const std::string text = "\u2026 and " + std::to_string(unsaid) + " more";
    DicomLog("Import failed: " + text);
    PostImportMessage("Import failed", text);
}
