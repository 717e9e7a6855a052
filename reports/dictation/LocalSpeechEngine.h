#pragma once
// The local speech engine: recognises the voice command file's phrases
// (pocketsphinx with a grammar of exactly those phrases) in the sound of a
// capture device, on a thread of its own. A phrase heard is handed on with
// its command text; the same sound gives the same phrases every run.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "reports/dictation/DictationCommands.h"

// The decoding core over 16 kHz mono samples: utterances are cut where the
// speech ends (or by Finish).
class CCommandRecogniser {
public:
    static constexpr unsigned kRate = 16000;
    using Heard = std::function<void(const SVoiceCommand& command)>;

    CCommandRecogniser();
    ~CCommandRecogniser();
    CCommandRecogniser(const CCommandRecogniser&) = delete;
    CCommandRecogniser& operator=(const CCommandRecogniser&) = delete;

    // The commands whose every word the dictionary knows make the grammar;
    // false (and why) without a model or without one such command.
    bool Init(const std::vector<SVoiceCommand>& commands, std::string* reason);
    // The phrases listened for.
    const std::vector<SVoiceCommand>& Listened() const { return m_commands; }
    void Feed(const int16_t* samples, size_t count, const Heard& heard);
    void Finish(const Heard& heard);
    // Speech is being heard now (an utterance not yet ended).
    bool InSpeech() const { return m_speaking; }
    // Utterances that held speech, ended so far (a command heard or not).
    int Utterances() const { return m_utterances; }

private:
    void EndUtterance(const Heard& heard);
    struct SDecoder;
    std::unique_ptr<SDecoder> m_decoder;
    std::vector<SVoiceCommand> m_commands;
    bool m_inUtterance = false, m_speaking = false;
    int m_utterances = 0;
};

class CLocalSpeechEngine {
public:
    ~CLocalSpeechEngine() { Stop(); }
    // Listens on `device` ("Local/SpeechRecog/CaptureDevice"); `heard` runs
    // on the engine's thread. False (and why) when the commands or the
    // device cannot be had.
    bool Start(const std::vector<SVoiceCommand>& commands, const std::string& device,
               CCommandRecogniser::Heard heard, std::string* reason);
    void Stop();
    bool Running() const { return m_thread.joinable(); }
    // Speech is being heard now.
    bool Hearing() const { return m_hearing; }
    // Utterances heard to their end since the start.
    int Utterances() const { return m_utterances; }

private:
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_hearing{false};
    std::atomic<int> m_utterances{0};
    std::thread m_thread;
};

// The voice commands the engine listens for: the command file the user put
// into the configuration folder ("dragon_commands.xml", read strictly),
// else the exported one.
std::vector<SVoiceCommand> LocalEngineCommands();
// What the engine hears goes to the viewer's control topic as an outside
// client's text would (the local channel, same user only); false when the
// viewer did not take it.
bool SendToControlTopic(const std::string& text);
