/*
 * Listens to a capture device and turns spoken phrases into voice commands.
 * CLocalSpeechEngine::Start prepares a recogniser and a capture, then a thread moves each block of
 * samples from one to the other. The recogniser cuts the sound into utterances and compares the
 * text of each with the phrases its grammar was built from. The thread publishes its state through
 * atomics, while `heard` is called directly on it. Init has to succeed before Feed does anything.
 */
#include "reports/dictation/LocalSpeechEngine.h"

#include <pocketsphinx.h>
#include <sphinxbase/err.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>

#include "platform/AudioCapture.h"
#include "platform/Folders.h"
#include "platform/LocalChannel.h"
#include "reports/dictation/MicrophoneTopics.h"

#ifndef QV_SPHINX_MODEL_DIR
#define QV_SPHINX_MODEL_DIR "/usr/share/pocketsphinx/model"
#endif

struct CCommandRecogniser::SDecoder {
    cmd_ln_t* config = nullptr;
    ps_decoder_t* ps = nullptr;
    // Either pointer is null when its step of the load failed, so a half-built decoder is released
    // by the same path.
    ~SDecoder() {
        if (ps) ps_free(ps);
        if (config) cmd_ln_free_r(config);
    }
};

namespace {

// Runs of blanks give no empty words, and a blank phrase gives an empty list, which Init turns
// away.
std::vector<std::string> Words(const std::string& phrase) {
    std::vector<std::string> words;
    std::istringstream in(phrase);
    for (std::string word; in >> word;) words.push_back(word);
    return words;
}

void QuietLog() {
    // The decoder's own log would fill the viewer's error output.
    static std::once_flag once;
    std::call_once(once, [] { err_set_logfp(nullptr); });
}

}  // namespace

CCommandRecogniser::CCommandRecogniser() = default;

CCommandRecogniser::~CCommandRecogniser() = default;

// Every failure drops the decoder again, so a later Feed returns at once.
bool CCommandRecogniser::Init(const std::vector<SVoiceCommand>& commands, std::string* reason) {
    QuietLog();
    m_decoder = std::make_unique<SDecoder>();
    const std::string model = std::string(QV_SPHINX_MODEL_DIR) + "/en-us/en-us";
    const std::string dictionary = std::string(QV_SPHINX_MODEL_DIR) + "/en-us/cmudict-en-us.dict";
    // The rate has to agree with kRate, at which Start opens the capture.
    m_decoder->config = cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", model.c_str(), "-dict", dictionary.c_str(),
                                    "-samprate", "16000", nullptr);
    if (m_decoder->config) m_decoder->ps = ps_init(m_decoder->config);
    if (!m_decoder->ps) {
        if (reason) *reason = "the speech model cannot be loaded from " + model;
        m_decoder.reset();
        return false;
    }
    m_commands.clear();
    std::string rules;
    for (const SVoiceCommand& command : commands) {
        const std::vector<std::string> words = Words(command.phrase);
        // The empty test is needed because all_of is true for an empty list.
        const bool known = !words.empty() && std::all_of(words.begin(), words.end(), [&](const std::string& w) {
            return ps_lookup_word(m_decoder->ps, w.c_str()) != nullptr;
        });
        if (!known) continue;
        // One phrase, one command: the first of a phrase listed twice wins.
        if (std::any_of(m_commands.begin(), m_commands.end(),
                        [&](const SVoiceCommand& c) { return c.phrase == command.phrase; }))
            continue;
        m_commands.push_back(command);
        // m_commands and the rule grow together, so phrases "open" and "close" give "open | close"
        // and two entries to match against.
        rules += (rules.empty() ? "" : " | ") + command.phrase;
    }
    if (m_commands.empty()) {
        if (reason) *reason = "no command of the command file has words the dictionary knows";
        m_decoder.reset();
        return false;
    }
    const std::string grammar = "#JSGF V1.0;\ngrammar commands;\npublic <command> = " + rules + ";\n";
    // The first call only stores the grammar under a name; the second, with the same name, makes
    // it the search in use.
    if (ps_set_jsgf_string(m_decoder->ps, "commands", grammar.c_str()) != 0 ||
        ps_set_search(m_decoder->ps, "commands") != 0) {
        if (reason) *reason = "the command grammar is not taken";
        m_decoder.reset();
        return false;
    }
    return true;
}

// An utterance opens with the first samples, not the first speech, and closes when speech turns to
// silence. Blocks of silence, speech, speech, silence therefore make one utterance, ended in the
// fourth call.
void CCommandRecogniser::Feed(const int16_t* samples, size_t count, const Heard& heard) {
    if (!m_decoder || count == 0) return;
    if (!m_inUtterance) {
        ps_start_utt(m_decoder->ps);
        m_inUtterance = true;
        m_speaking = false;
    }
    ps_process_raw(m_decoder->ps, samples, count, FALSE, FALSE);
    const bool speaking = ps_get_in_speech(m_decoder->ps) != 0;
    if (speaking) m_speaking = true;
    else if (m_speaking) EndUtterance(heard);  // the speech ended: one utterance
}

// Judges a phrase cut off by the end of the sound; with no utterance open it does nothing.
void CCommandRecogniser::Finish(const Heard& heard) {
    if (m_inUtterance) EndUtterance(heard);
}

void CCommandRecogniser::EndUtterance(const Heard& heard) {
    ps_end_utt(m_decoder->ps);
    m_inUtterance = false;
    const bool spoke = m_speaking;
    m_speaking = false;
    if (!spoke) return;
    int32 score = 0;
    // The decoder gives null when it recognised nothing; that becomes an empty text, which matches
    // no command but is still counted.
    const char* hypothesis = ps_get_hyp(m_decoder->ps, &score);
    const std::string said(hypothesis ? hypothesis : "");
    for (const SVoiceCommand& command : m_commands)
        if (!said.empty() && command.phrase == said) {
            if (heard) heard(command);
            break;
        }
    ++m_utterances;
}

bool CLocalSpeechEngine::Start(const std::vector<SVoiceCommand>& commands, const std::string& device,
                               CCommandRecogniser::Heard heard, std::string* reason) {
    // An earlier thread must be joined first, since assigning to a joinable std::thread ends the
    // program.
    Stop();
    auto recogniser = std::make_shared<CCommandRecogniser>();
    if (!recogniser->Init(commands, reason)) return false;
    auto capture = std::make_shared<CAudioCapture>();
    if (!capture->Open(device, CCommandRecogniser::kRate, reason)) return false;
    // Stop has just set this flag; left set, the new loop would end at once.
    m_stop = false;
    m_thread = std::thread([this, recogniser, capture, heard = std::move(heard)] {
        std::vector<int16_t> samples;
        while (!m_stop) {
            samples.clear();
            if (!capture->Read(samples, 1600, 100)) break;
            recogniser->Feed(samples.data(), samples.size(), heard);
            m_hearing = recogniser->InSpeech();
            m_utterances = recogniser->Utterances();
        }
        // Finish may end one more utterance, so the count is published again after it.
        recogniser->Finish(heard);
        m_hearing = false;
        m_utterances = recogniser->Utterances();
    });
    return true;
}

// Waits for the thread, so `heard` can still run during this call but not after it. It must not be
// called from `heard`, which would make the thread join itself.
void CLocalSpeechEngine::Stop() {
    m_stop = true;
    if (m_thread.joinable()) m_thread.join();
}

// A file that is absent, too large or without commands leads to the built-in text.
std::vector<SVoiceCommand> LocalEngineCommands() {
    const std::filesystem::path path = folders::ConfigFolder() / kDictationCommandFileName;
    std::error_code error;
    const auto size = std::filesystem::file_size(path, error);
    if (!error && size <= kMaxCommandFileBytes) {
        std::ifstream in(path, std::ios::binary);
        const std::string bytes{std::istreambuf_iterator<char>(in), {}};
        std::vector<SVoiceCommand> commands = ReadDictationCommandFile(bytes);
        if (!commands.empty()) return commands;
    }
    return ReadDictationCommandFile(DictationCommandFileText());
}

bool SendToControlTopic(const std::string& text) {
    SChannelFrame reply;
    const EChannelRequestResult sent =
        SendChannelRequest(DefaultChannelPath(), {kFrameDdeExecute, kExecuteTopicControl, text}, reply, 10000);
    return sent == kAnswered && reply.argument == 1;
}
