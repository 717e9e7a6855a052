/*
 * Stands in for the application behind IServerApp, so transfers can run without windows or a
 * reader. A test first fills the answer queues and plain values; calls coming back from the server
 * code then take answers from the front of a queue and append what they were asked to the public
 * records. An exhausted queue gives the answer of a reader who cancels, so no call waits for
 * input. Tests read the records as plain fields without the lock, so they do it once the work that
 * fills them has ended.
 */
#pragma once
// The application as the transfers see it, for tests: a profile in memory,
// scripted answers to the certificate and proxy questions, and a record of
// what was asked and logged.

#include <atomic>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "server/LoginTask.h"
#include "server/ServerApp.h"

class CServerAppDouble : public IServerApp {
public:
    std::string GetProfileString(const std::string& section, const std::string& name) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Section and name are joined with a slash, so a test that fills the map itself writes the
        // key as "Section/Name". A missing entry reads the same as one stored empty.
        auto found = profile.find(section + "/" + name);
        return found == profile.end() ? std::string() : found->second;
    }
    void WriteProfileString(const std::string& section, const std::string& name, const std::string& value) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        profile[section + "/" + name] = value;
    }
    SCertificateAnswer AskCertificate(const SCertificateQuestion& question) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Recorded before the queue is looked at, so a question without a scripted answer still
        // shows up in the record.
        asked.push_back(question);
        if (answers.empty()) return {};
        SCertificateAnswer answer = answers.front();
        answers.pop_front();
        return answer;
    }
    bool AskProxyCredentials(const std::string&, std::string& user, std::string& password) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        ++proxyAsked;
        if (proxyAnswers.empty()) return false;
        // Both strings are set from one queued pair. When the queue is empty they stay as the
        // caller passed them.
        std::tie(user, password) = proxyAnswers.front();
        proxyAnswers.pop_front();
        return true;
    }
    void LogError(const std::string& detail, const std::string& text) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        errors.push_back("Error: " + detail + " (" + text + ")");
    }
    void StopDocumentTransfers(bool stopTasks, int32_t documentId) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        stopped.emplace_back(stopTasks, documentId);
    }

    // Counted in an atomic instead of under the mutex.
    void PumpMessages() override { ++pumped; }
    bool ConnectPrefetchServer() override {
        // Counts attempts, including those that reconnectSucceeds turns into failures.
        ++reconnects;
        return reconnectSucceeds;
    }
    void LogEvent(const std::string& text) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        events.push_back(text);
    }
    // Events logged so far that hold `part`.
    size_t CountEvents(const std::string& part) {
        std::lock_guard<std::mutex> lock(m_mutex);
        size_t n = 0;
        // An event adds one however often it holds the text; an empty text matches each event.
        for (const std::string& event : events) n += event.find(part) != std::string::npos ? 1 : 0;
        return n;
    }
    std::vector<std::string> events;
    // Only the exact string "1" is true, so "true" or "yes" reads as false. Looking up an unknown
    // path adds an empty entry to the map, which reads as false.
    bool GetSettingBool(const std::string& path) override { return settings[path] == "1"; }
    std::string GetSettingString(const std::string& path) override { return settings[path]; }
    bool PrefetchCheckAllowed() override { return checkAllowed; }
    bool HasMessageWindow() override { return messageWindow; }
    void ShowBalloon(const std::string& title, const std::string& text, uint32_t) override {
        balloons.emplace_back(title, text);
    }
    void ShowTrayState(ETrayState state) override { trayStates.push_back(state); }
    uint32_t TickCount() override { return tick; }

    SLoginDialogAnswer RunLoginDialog(const SLoginDialogRequest& request) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        dialogs.push_back(request);
        if (loginAnswers.empty()) return {};
        SLoginDialogAnswer answer = loginAnswers.front();
        loginAnswers.pop_front();
        return answer;
    }
    void ShowMessage(const std::string& text, const std::string& caption, bool) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        messages.emplace_back(caption, text);
    }
    void PartnerSignInDone(const SLoginRecord& record) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        partnerSignIns.push_back(record);
    }
    // Returns at once and keeps the requested length, so tests can check waiting times without
    // spending them.
    void Pause(uint32_t milliseconds) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        pauses.push_back(milliseconds);
    }

    std::vector<SLoginDialogRequest> dialogs;
    std::deque<SLoginDialogAnswer> loginAnswers;  // empty: "Cancel"
    std::vector<std::pair<std::string, std::string>> messages;  // caption, text
    std::vector<uint32_t> pauses;
    std::vector<SLoginRecord> partnerSignIns;

    int reconnects = 0;
    bool reconnectSucceeds = false;
    std::map<std::string, std::string> settings;
    bool checkAllowed = false;
    bool messageWindow = true;
    std::vector<std::pair<std::string, std::string>> balloons;
    std::vector<ETrayState> trayStates;
    // The clock stands still until a test changes this, so time passes only in steps the test
    // chooses.
    uint32_t tick = 1000;

    std::map<std::string, std::string> profile;
    std::atomic<int> pumped{0};
    std::vector<SCertificateQuestion> asked;
    std::deque<SCertificateAnswer> answers;  // empty: "Cancel"
    int proxyAsked = 0;
    std::deque<std::pair<std::string, std::string>> proxyAnswers;  // empty: cancelled
    std::vector<std::string> errors;
    std::vector<std::pair<bool, int32_t>> stopped;

private:
    // Not recursive: a method that holds it must not call another one here that locks it too.
    std::mutex m_mutex;
};
