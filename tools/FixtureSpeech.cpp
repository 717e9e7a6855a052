// The sample user's dictation set-up: the file-drop speech engine (the XML
// file interface with the trigger "opened" ("TR" "O"), its message file
// below the user's home) and a push-button microphone in "Toggle to talk"
// with the record start and stop sounds, as a site's profile picks them
// (the machine's "Local/Audio/MicrophoneDevices" names the device).
#include "tools/FixtureServer.h"

std::string CFixtureServer::SpeechDropProfile(const std::string& home) {
    std::string file = home + "/Dictaphone/Study.xml";
    // The value line escapes "|" and "*" with "*"; the profile is XML.
    std::string line = "XML Interface Speech Recognition|OF|";
    for (const char c : file) {
        if (c == '|' || c == '*') line += '*';
        line += c;
    }
    line += "|TR|O|UN|reader";
    std::string escaped;
    for (const char c : line) {
        if (c == '&') escaped += "&amp;";
        else if (c == '<') escaped += "&lt;";
        else if (c == '>') escaped += "&gt;";
        else escaped += c;
    }
    return "<user><Settings><Audio><SpeechMikeType><I>1</I></SpeechMikeType><SpeechMikeMode><I>1</I></SpeechMikeMode>"
           "<RecordTick><I>1</I></RecordTick></Audio>"
           "<SpeechRecog><ExternalReporting><XML><external><action><data>" + escaped +
           "</data></action></external></XML></ExternalReporting></SpeechRecog></Settings></user>";
}

bool CFixtureServer::OfferSpeechDropProfile(const std::string& home) {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_profiles.emplace(m_options.user, SpeechDropProfile(home)).second;
}
