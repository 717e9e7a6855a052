/*
 * Records mono 16-bit sound from an ALSA device opened in non-blocking mode, so that Read's
 * waiting is governed by its own time limit. Open must succeed before Read can deliver, and Close
 * may be called repeatedly.
 */
#include "platform/AudioCapture.h"

#include <alsa/asoundlib.h>

bool CAudioCapture::Open(const std::string& device, unsigned rate, std::string* reason) {
    Close();
    snd_pcm_t* pcm = nullptr;
    const std::string name = device.empty() ? std::string("default") : device;
    int error = snd_pcm_open(&pcm, name.c_str(), SND_PCM_STREAM_CAPTURE, SND_PCM_NONBLOCK);
    if (error == 0)
        error = snd_pcm_set_params(pcm, SND_PCM_FORMAT_S16_LE, SND_PCM_ACCESS_RW_INTERLEAVED, 1, rate, 1, 4000000);
    // Started explicitly because Read waits before it reads, and waiting does not start a capture.
    if (error == 0) error = snd_pcm_start(pcm);
    if (error < 0) {
        if (reason) *reason = name + ": " + snd_strerror(error);
        if (pcm) snd_pcm_close(pcm);
        return false;
    }
    m_pcm = pcm;
    return true;
}

void CAudioCapture::Close() {
    if (m_pcm) snd_pcm_close(static_cast<snd_pcm_t*>(m_pcm));
    m_pcm = nullptr;
}

bool CAudioCapture::Read(std::vector<int16_t>& samples, size_t most, int waitMs) {
    auto* pcm = static_cast<snd_pcm_t*>(m_pcm);
    if (!pcm) return false;
    const int ready = snd_pcm_wait(pcm, waitMs);
    if (ready == 0) return true;
    if (ready < 0 && snd_pcm_recover(pcm, ready, 1) < 0) return false;
    // Grows the vector by the most that may arrive, then trims it to what came; earlier samples
    // stay in place.
    const size_t at = samples.size();
    samples.resize(at + most);
    const snd_pcm_sframes_t got = snd_pcm_readi(pcm, samples.data() + at, snd_pcm_uframes_t(most));
    if (got < 0) {
        samples.resize(at);
        if (got == -EAGAIN) return true;
        return snd_pcm_recover(pcm, int(got), 1) == 0 && snd_pcm_start(pcm) >= 0;
    }
    samples.resize(at + size_t(got));
    return true;
}
