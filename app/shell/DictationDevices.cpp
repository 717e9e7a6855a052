/*
 * Sorts the connected microphones' ids into two lists by model number and judges each device event
 * against the list the configured type selects. Probing opens the control, classifies and closes
 * it; events are later checked against the stored lists alone, so a device attached afterwards is
 * refused until the next classification. Recording and playback go through a borrowed recorder
 * pointer, tested before use. The speech library holder shares no state with the rest.
 */
#include "app/shell/DictationDevices.h"

#include <dlfcn.h>

#include <algorithm>
#include <climits>

SpeechMikeIdSets::SpeechMikeIdSets()
    : first{3000, 3200, 3300, 3500, 3600, 3700, 3800, 4000, 5274, 5276, 5284, 6174, 6184, 6274, 6284},
      second{3010, 3210, 3310, 3510, 3610, 3710, 3810, 4010, 5260, 5262,
             5270, 5272, 5280, 5282, 6164, 6170, 6264, 6294} {}

unsigned SpeechMikeIdSets::ClassifyItems(const std::vector<SDictationDevice>& devices, std::vector<std::string>& a,
                                         std::vector<std::string>& b) const {
    unsigned met = 0;
    for (const SDictationDevice& device : devices) {
        // The first set wins for a number listed in both, which loaded lists can cause. Devices of
        // types 3200 and 3210 under the built-in sets give 1 | 2 = 3.
        if (first.count(device.type)) {
            a.push_back(device.id);
            met |= 1u;
        } else if (second.count(device.type)) {
            b.push_back(device.id);
            met |= 2u;
        }
    }
    return met;
}

void SpeechMikeIdSets::Parse(std::set<int>& types, std::string_view text) {
    // This test comes before the clear, so an empty text keeps the numbers already held.
    if (text.empty()) return;
    types.clear();
    size_t start = 0;
    for (;;) {
        // Without a further comma find returns npos, which min turns into the text's size, so the
        // last token is cut like the others.
        const size_t end = std::min(text.find(',', start), text.size());
        std::string_view token = text.substr(start, end - start);
        while (!token.empty() && (token.front() == ' ' || token.front() == '\t')) token.remove_prefix(1);
        long value = 0;
        // Reading stops at the first non-digit: "3200, 3210x,,abc" yields 3200, 3210 and 0. The
        // cap keeps the later conversion to int in range.
        for (char c : token) {
            if (c < '0' || c > '9') break;
            value = std::min<long>(value * 10 + (c - '0'), INT_MAX);
        }
        types.insert(int(value));
        // A trailing comma still leads to one more, empty token, which inserts 0.
        if (end >= text.size()) break;
        start = end + 1;
    }
}

void CDictationDevices::ProbeDevices() {
    if (!m_microphone || !m_microphone->EnsureWindow()) return;
    if (m_microphone->InitControl()) {
        ClassifyDevices();
        m_microphone->CloseControl();
    }
    // Set even when the control could not be made, in which case the lists keep their earlier
    // content; without a window the flag stays as it was.
    m_probed = true;
}

void CDictationDevices::ClassifyDevices() {
    m_first.clear();
    m_second.clear();
    const unsigned met = m_microphone ? m_sets.ClassifyItems(m_microphone->Devices(), m_first, m_second) : 0u;
    m_firstConnected = (met & 1u) != 0;
    m_secondConnected = (met & 2u) != 0;
}

bool CDictationDevices::AcceptDeviceEvent(const std::string& id, int microphoneType) const {
    auto in = [&id](const std::vector<std::string>& list) { return std::find(list.begin(), list.end(), id) != list.end(); };
    if (microphoneType == kSpeechMikePushButtons) return in(m_first);
    if (microphoneType == kSpeechMikeFourPosition) return in(m_second);
    return false;
}

void CDictationDevices::StopRecording() {
    if (!m_recorder) return;
    // The toggle may change the recorder's state, so the next line asks for it afresh.
    if (m_recorder->IsActive() && m_recorder->IsRecording() && toggleMasterRecord) toggleMasterRecord();
    if (m_recorder->IsActive() && m_recorder->IsBusy()) m_recorder->Stop();
}

void CDictationDevices::SeekPlayback(int32_t code) {
    if (!m_recorder || !m_recorder->IsActive()) return;
    if (m_recorder->IsRecording() && m_recorder->IsBusy()) m_recorder->Stop();
    if (code == kSeekStart) m_recorder->PlayFrom(0, 0);
    else if (code == kSeekEnd) m_recorder->PlayFrom(1, 0);
    else m_recorder->PlayFrom(2, code);
}

void CDictationDevices::RewindTick(int step, bool exiting, bool jumpMode) {
    if (exiting || jumpMode || !m_recorder || !m_recorder->IsActive()) return;
    // The clamp stops a negative step from reversing the direction: step 5 moves by -500 ms, step
    // -5 by 0.
    m_recorder->PlayFrom(2, -int64_t{std::clamp(step, 0, 100000)} * 100);
}

void CDictationDevices::ForwardTick(int step, bool exiting, bool jumpMode) {
    if (exiting || jumpMode || !m_recorder || !m_recorder->IsActive()) return;
    m_recorder->PlayFrom(2, int64_t{std::clamp(step, 0, 100000)} * 100);
}

bool CSpeechWrapperHolder::Load(const std::string& path) {
    // Releases an earlier library first, since its handle is overwritten next.
    Unload();
    m_library = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    return m_library != nullptr;
}

void CSpeechWrapperHolder::Unload() {
    m_list.clear();
    m_wrapper = nullptr;
    if (!m_library) return;
    using CleanUp = void (*)();
    // Must run before dlclose, which may unmap the function's code.
    if (auto cleanUp = reinterpret_cast<CleanUp>(::dlsym(m_library, "cleanUpDll"))) cleanUp();
    ::dlclose(m_library);
    m_library = nullptr;
}
