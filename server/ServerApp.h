#pragma once
// What the transfers need of the application, declared here so that the
// server library never includes the application: profile values, the
// certificate and proxy questions, the error log and stopping a document's
// transfers. The application implements it; tests implement it with doubles.

#include <cstdint>
#include <string>

#include "platform/net/NetSession.h"

// The question of the certificate dialog (718).
struct SCertificateQuestion {
    std::string key;   // "host:port" of the server that presented the certificate
    std::string text;  // the dialog's second line: what is wrong
    uint32_t error = 0;  // the error number of the certificate problem (12037 ...)
    SCertificateInfo certificate;  // subject, issuer and SHA-256 fingerprint shown to the user
};

struct SCertificateAnswer {
    bool ignore = false;    // "Ignore" pressed
    bool remember = false;  // "Don't show this error message again" checked
};

struct SLoginRecord;

// The login dialog (739): what it shows and what the user gave.
struct SLoginDialogRequest {
    std::string message;   // the prompt ("Password required." ...)
    std::string hostLine;  // host, with ":port" unless the port is 80
    std::string userName;  // shown with blanks for underscores
    bool userEditable = true;
};

struct SLoginDialogAnswer {
    bool signOn = false;  // "Sign on" pressed; false for "Cancel"
    std::string userName;
    std::string password;
};

class IServerApp {
public:
    virtual ~IServerApp() = default;
    // The application profile (section "Local" and others).
    virtual std::string GetProfileString(const std::string& section, const std::string& name) = 0;
    virtual void WriteProfileString(const std::string& section, const std::string& name, const std::string& value) = 0;
    // Runs dialog 718 over the active frame, from whatever thread asks.
    virtual SCertificateAnswer AskCertificate(const SCertificateQuestion& question) = 0;
    // The proxy credentials dialog; true to send again with the credentials.
    virtual bool AskProxyCredentials(const std::string& proxy, std::string& user, std::string& password) = 0;
    // The error log line "Error: %s (%s)".
    virtual void LogError(const std::string& detail, const std::string& text) = 0;
    // StopPumpsAndTasks of a document with the class mask 7.
    virtual void StopDocumentTransfers(bool stopTasks, int32_t documentId) = 0;
    // One pass over the user-interface messages while the pump list is waited for.
    virtual void PumpMessages() = 0;
    // Connects the prefetch server record again with its stored argument.
    virtual bool ConnectPrefetchServer() = 0;
    // Setting values ("Local/Prefetch/Enable" ...).
    virtual bool GetSettingBool(const std::string& path) = 0;
    virtual std::string GetSettingString(const std::string& path) = 0;
    // The application flag that lets the check run while "StandBy" is on.
    virtual bool PrefetchCheckAllowed() = 0;
    virtual bool HasMessageWindow() = 0;
    // A balloon of the tray icon (message 41049) with its icon flags (3
    // for the prefetch server's error, 16 for the connection's notices).
    virtual void ShowBalloon(const std::string& title, const std::string& text, uint32_t infoFlags) = 0;
    // The tray icon follows the archive connection (messages 41056, 41057
    // and 41058 to the message window).
    enum class ETrayState { Connecting, Connected, NotConnected };
    virtual void ShowTrayState(ETrayState state) = 0;
    // Millisecond tick count.
    virtual uint32_t TickCount() = 0;
    // Runs the login dialog modally on the user-interface thread.
    virtual SLoginDialogAnswer RunLoginDialog(const SLoginDialogRequest& request) = 0;
    // A message box on the user-interface thread (error icon when `error`).
    virtual void ShowMessage(const std::string& text, const std::string& caption, bool error) = 0;
    // A partner's sign-in ended (message 41034 to the message window); the
    // record's password is empty.
    virtual void PartnerSignInDone(const SLoginRecord& record) = 0;
    // Waits before another attempt; the application sleeps, tests record it.
    virtual void Pause(uint32_t milliseconds) = 0;
    // One line for the log writer ("KESTO: ..." steps of a study download).
    virtual void LogEvent(const std::string&) {}
};
