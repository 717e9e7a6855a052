#pragma once
// The application's ties to the dictation devices: the connected dictation
// microphones sorted into their two device families (the configured
// microphone type decides which family's events count), a recording
// stopped before the study or the report changes, the playback wound while
// a microphone's rewind or forward button is held, and the speech wrapper
// library unloaded. The microphone control and the audio recorder belong
// to the dictation subsystem; they are reached through the interfaces below.

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

// One device of the microphone control's collection.
struct SDictationDevice {
    std::string id;
    int type = 0;  // the maker's model number
};

// The two families of model numbers.
struct SpeechMikeIdSets {
    SpeechMikeIdSets();
    // Appends each device's id to the list of its family (a type in neither
    // is ignored); bit 0: the first family met, bit 1: the second.
    unsigned ClassifyItems(const std::vector<SDictationDevice>& devices, std::vector<std::string>& first,
                           std::vector<std::string>& second) const;
    // A comma-separated list of model numbers replaces the set unless the
    // text is empty; a token without leading digits counts as 0.
    static void Parse(std::set<int>& types, std::string_view text);
    std::set<int> first, second;
};

class IDictationMicrophone {
public:
    // The hidden window the control reports to; false when it cannot be made.
    virtual bool EnsureWindow() = 0;
    // Makes the control; false without one.
    virtual bool InitControl() = 0;
    virtual std::vector<SDictationDevice> Devices() = 0;
    virtual void CloseControl() = 0;

protected:
    ~IDictationMicrophone() = default;
};

class IAudioRecorder {
public:
    virtual bool IsActive() = 0;
    virtual bool IsRecording() = 0;
    virtual bool IsBusy() = 0;
    virtual void Stop() = 0;
    // kind 0: from the start, 1: from the end, 2: by `milliseconds` from here.
    virtual void PlayFrom(int kind, int64_t milliseconds) = 0;

protected:
    ~IAudioRecorder() = default;
};

// The microphone types of "SpeechMikeType".
enum : int { kSpeechMikeNone = 0, kSpeechMikePushButtons = 1, kSpeechMikeFourPosition = 2 };

class CDictationDevices {
public:
    // Play-position codes of SeekPlayback besides a move in milliseconds.
    static constexpr int32_t kSeekStart = INT32_MIN, kSeekEnd = INT32_MAX;

    void SetMicrophone(IDictationMicrophone* microphone) { m_microphone = microphone; }
    void SetRecorder(IAudioRecorder* recorder) { m_recorder = recorder; }
    // The master frame's record command toggled (false: no master frame).
    std::function<bool()> toggleMasterRecord;

    // When dictation is switched on: the control made, its devices sorted,
    // the control closed; then the devices count as probed.
    void ProbeDevices();
    void ClassifyDevices();
    // The server's model lists ("Server/spmiketypes/PushButton", "…/FourPosition"),
    // in force from the next classification.
    void LoadFamilies(std::string_view pushButton, std::string_view fourPosition) {
        SpeechMikeIdSets::Parse(m_sets.first, pushButton);
        SpeechMikeIdSets::Parse(m_sets.second, fourPosition);
    }
    // An event of the device is handled: type 1 and a first-family device,
    // or type 2 and a second-family one.
    bool AcceptDeviceEvent(const std::string& id, int microphoneType) const;
    // Before the current study, the report tab or the document changes.
    void StopRecording();
    void SeekPlayback(int32_t code);
    // The 100 ms ticks while rewind or forward is held: `step` × 100 ms back
    // or on, unless the viewer is ending or jump mode is on.
    void RewindTick(int step, bool exiting, bool jumpMode);
    void ForwardTick(int step, bool exiting, bool jumpMode);

    bool Probed() const { return m_probed; }
    bool FirstFamilyConnected() const { return m_firstConnected; }
    bool SecondFamilyConnected() const { return m_secondConnected; }
    const std::vector<std::string>& FirstFamily() const { return m_first; }
    const std::vector<std::string>& SecondFamily() const { return m_second; }

private:
    SpeechMikeIdSets m_sets;
    IDictationMicrophone* m_microphone = nullptr;
    IAudioRecorder* m_recorder = nullptr;
    std::vector<std::string> m_first, m_second;
    bool m_firstConnected = false, m_secondConnected = false, m_probed = false;
};

// The speech wrapper library the dictation subsystem loads at start-up
// ("initDll", "GetSpeechWrapper"): what it returned, and its unloading.
class CSpeechWrapperHolder {
public:
    ~CSpeechWrapperHolder() { Unload(); }
    // The library at `path` (dlopen); false when it cannot be loaded.
    bool Load(const std::string& path);
    void SetWrapper(void* wrapper) { m_wrapper = wrapper; }
    std::vector<std::string>& List() { return m_list; }
    // The wrapper's list freed, the wrapper forgotten, "cleanUpDll" called
    // when the library has it, the library freed.
    void Unload();
    bool Loaded() const { return m_library != nullptr; }
    void* Wrapper() const { return m_wrapper; }
    // The loaded library, for its exports.
    void* Library() const { return m_library; }

private:
    void* m_library = nullptr;
    void* m_wrapper = nullptr;
    std::vector<std::string> m_list;
};
