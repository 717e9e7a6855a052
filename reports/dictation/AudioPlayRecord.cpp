/*
 * Drives one attached dictation through the states closed, stopped, playing and recording. New
 * sound never goes straight into the attached file: StartRecording and DeleteRest build a
 * temporary file in m_spare, ExchangeFiles makes it m_current, and CommitWorkingFile renames it
 * over the attached path. A stop of playback completes later, when the player calls
 * OnPlaybackEnded, which also carries out a seek or deletion requested meanwhile. A timer reports
 * the position while playing or recording.
 */
#include "reports/dictation/AudioPlayRecord.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "platform/MessageQueue.h"

namespace {

constexpr UINT_PTR kPositionTimer = 1;
constexpr UINT kPositionTimerMs = 200;

// Uses the error_code overload, which does not throw for a failure; a file that is already gone
// does not matter here.
void RemoveFile(const std::string& path) {
    std::error_code error;
    if (!path.empty()) std::filesystem::remove(path, error);
}

}  // namespace

// On false the target is as it was and `from` is still there, so the caller can try again later.
bool ReplaceFileWith(const std::string& from, const std::string& to) {
    if (from == to) return true;
    if (std::rename(from.c_str(), to.c_str()) == 0) return true;
    if (errno != EXDEV) return false;
    // Another file system: a whole copy beside the target, then the rename,
    // so the target is never half written.
    const std::string part = to + ".part";
    std::error_code error;
    // Overwrites a .part file that an earlier attempt may have left.
    std::filesystem::copy_file(from, part, std::filesystem::copy_options::overwrite_existing, error);
    if (error || std::rename(part.c_str(), to.c_str()) != 0) {
        RemoveFile(part);
        return false;
    }
    RemoveFile(from);
    return true;
}

CAudioPlayRecord::CAudioPlayRecord() = default;

CAudioPlayRecord::~CAudioPlayRecord() {
    Close();
    m_player.reset();
    m_recorder.reset();
}

bool CAudioPlayRecord::Create() {
    if (!CreateAudioWindow()) return false;
    m_player = CAudioPlayContext::Create(this);
    m_recorder = CAudioRecordFile::Create();
    if (!m_player || !m_recorder) return false;
    m_player->SetListener(this);
    m_recorder->SetListener(this);
    return true;
}

void CAudioPlayRecord::SetDeviceNames(const SAudioDeviceNames& names) {
    if (m_player) m_player->SetDeviceName(names.playback);
    if (m_recorder) m_recorder->SetDeviceName(names.capture);
}

// The previous dictation is closed first, which also completes a running recording, so it stays
// closed even if the new path cannot be opened.
bool CAudioPlayRecord::Open(const std::string& path) {
    if (m_state != kClosed) Close();
    if (!m_current->OpenRead(path)) return false;
    m_attachedPath = m_workingPath = path;
    m_state = kStopped;
    int position = 0, length = 0;
    GetPosition(&position, &length);
    OnPositionChanged(position, length);
    return true;
}

// The state changes only after Stop, which needs it to merge a recording. After a playback stop
// the buffers are still on their way; the player's Close drops their messages, so no
// OnPlaybackEnded follows. Both files are closed before SaveBack renames.
void CAudioPlayRecord::Close() {
    if (m_state == kClosed) return;
    Stop();
    m_state = kClosed;
    if (m_positionTimer) ::KillTimer(GetSafeHwnd(), kPositionTimer);
    m_positionTimer = 0;
    if (m_player) m_player->Close();
    if (m_recorder) {
        m_recorder->Close();
        m_recorder->SetTarget(nullptr);
    }
    m_current->Close();
    m_spare->Close();
    SaveBack();
    m_attachedPath.clear();
    m_workingPath.clear();
    m_seekPending = m_recordAfterStop = false;
}

// Has work only when CommitWorkingFile could not put the new file in place; this is the second
// attempt.
void CAudioPlayRecord::SaveBack() {
    if (m_workingPath.empty() || m_workingPath == m_attachedPath) return;
    if (ReplaceFileWith(m_workingPath, m_attachedPath)) m_workingPath = m_attachedPath;
}

bool CAudioPlayRecord::Play() {
    if (m_state != kStopped || !m_player || !m_current->Format()) return false;
    // Read before Start, which moves the file position ahead by filling its buffers.
    m_basePosition = m_current->GetPositionMs();
    if (!m_player->Open(*m_current->Format())) {
        OnPlayFailed("the playback device cannot be opened");
        return false;
    }
    if (!m_player->Start(*m_current)) {
        m_player->Close();
        OnPlayFailed("nothing to play from here");
        return false;
    }
    m_positionTimer = ::SetTimer(GetSafeHwnd(), kPositionTimer, kPositionTimerMs, nullptr);
    m_state = kPlaying;
    NotifyPosition();
    return true;
}

// When stopped, it only moves the position: 1,500 ms at 16,000 bytes a second are 24,000 bytes.
// While playing, it stores the target and stops the player, and OnPlaybackEnded seeks and starts
// again. During a recording or before a pending deletion the call is ignored.
void CAudioPlayRecord::PlayFrom(int milliseconds, int origin) {
    if (m_state == kStopped) {
        const SWaveFormat* format = m_current->Format();
        const int64_t bytes = format ? int64_t(format->avgBytesPerSec) * milliseconds / 1000 : 0;
        m_current->Seek(int(std::clamp<int64_t>(bytes, INT_MIN, INT_MAX)), origin);
        NotifyPosition();
    } else if (m_state == kPlaying && !m_recordAfterStop) {
        m_seekPending = true;
        m_seekMs = milliseconds;
        m_seekOrigin = origin;
        m_player->Stop();
    }
}

// Prepares an insertion: the sound before the position is copied to a new file, the recorder
// appends to it, and Stop adds the rest. At 4 s of a 10 s dictation, 3 s of recording give 4 + 3 +
// 6 = 13 s.
bool CAudioPlayRecord::StartRecording() {
    if (m_state != kStopped || !m_recorder || !m_current->Format()) return false;
    const std::string name = MakeTempSoundFileName();
    if (name.empty()) return false;
    const SWaveFormat format = *m_current->Format();
    if (!m_spare->Create(name, format)) {
        RemoveFile(name);
        return false;
    }
    m_basePosition = m_current->GetPositionMs();
    m_remainingLength = m_current->GetLengthMs() - m_basePosition;
    m_copiedPrefix = m_current->GetAlignedPosition();
    // Copying from 0 leaves m_current at the end of the prefix, where CopyRestTo goes on in Stop.
    m_current->Seek(0, 0);
    m_current->CopyBytesTo(*m_spare, m_copiedPrefix);
    m_recordingLost = false;
    m_recorder->SetTarget(m_spare);
    if (m_recorder->Open(format)) {
        if (m_recorder->Start()) {
            m_state = kRecording;
            m_positionTimer = ::SetTimer(GetSafeHwnd(), kPositionTimer, kPositionTimerMs, nullptr);
        } else {
            m_recorder->Close();
        }
    }
    // Undoes the preparation whether Open or Start failed; the dictation itself has only been
    // read.
    if (m_state != kRecording) {
        m_recorder->SetTarget(nullptr);
        m_spare->Close();
        RemoveFile(name);
        m_current->Seek(m_copiedPrefix, 0);
        return false;
    }
    return true;
}

// After the swap m_spare is the old file. It is deleted unless it is the attached one, which has
// to stay until the new file is renamed over it.
void CAudioPlayRecord::ExchangeFiles(const std::string& newName) {
    std::swap(m_current, m_spare);
    const std::string oldName = m_spare->GetName();
    m_spare->Close();
    if (oldName != m_attachedPath) RemoveFile(oldName);
    m_workingPath = newName;
}

void CAudioPlayRecord::CommitWorkingFile(int position) {
    // The merged file, completed, takes the attached file's place now; the
    // recorder goes on with it there.
    m_current->Close();
    if (ReplaceFileWith(m_workingPath, m_attachedPath)) m_workingPath = m_attachedPath;
    // After a failed rename m_workingPath still names the temporary file, and work goes on there.
    if (m_current->OpenRead(m_workingPath)) m_current->Seek(position, 0);
}

// For playback this only asks the player to stop; m_state stays kPlaying until OnPlaybackEnded.
bool CAudioPlayRecord::Stop() {
    if (m_state == kPlaying) {
        m_seekPending = false;
        m_player->Stop();
        OnPlayStateOff();
        return true;
    }
    if (m_state != kRecording) return false;
    m_state = kStopped;
    if (m_positionTimer) ::KillTimer(GetSafeHwnd(), kPositionTimer);
    m_positionTimer = 0;
    // The last buffers are still written to m_spare during this call, so the target may be cleared
    // only afterwards.
    m_recorder->Stop();
    m_recorder->Close();
    m_recorder->SetTarget(nullptr);
    if (m_recordingLost || !m_spare->IsOpen()) {
        // The new file is not whole: the dictation stays as it was.
        const std::string name = m_spare->GetName();
        m_spare->Close();
        RemoveFile(name);
        m_current->Seek(m_copiedPrefix, 0);
        NotifyPosition();
        return true;
    }
    // Taken before the rest is appended, so the position after the stop is the end of the new
    // sound.
    const int end = m_spare->GetAlignedPosition();
    m_current->CopyRestTo(*m_spare);
    const std::string newName = m_spare->GetName();
    ExchangeFiles(newName);
    CommitWorkingFile(end);
    NotifyPosition();
    OnRecordingStopped();
    return true;
}

// During playback it notes the request, stops the player and returns false; AfterPlaybackEnd then
// calls it again in the stopped state.
bool CAudioPlayRecord::DeleteRest() {
    if (m_state == kPlaying && !m_seekPending) {
        m_recordAfterStop = true;
        m_player->Stop();
        return false;
    }
    if (m_state != kStopped || !m_current->Format()) return false;
    if (!MayDeleteRest()) return false;
    const std::string name = MakeTempSoundFileName();
    if (name.empty()) return false;
    if (!m_spare->Create(name, *m_current->Format())) {
        RemoveFile(name);
        return false;
    }
    const int keep = m_current->GetAlignedPosition();
    m_current->Seek(0, 0);
    m_current->CopyBytesTo(*m_spare, keep);
    // A closed m_spare means that a write failed; the dictation is unchanged, so only its position
    // has to be restored.
    if (!m_spare->IsOpen()) {
        RemoveFile(name);
        m_current->Seek(keep, 0);
        return false;
    }
    ExchangeFiles(name);
    CommitWorkingFile(INT_MAX);
    NotifyPosition();
    return true;
}

int CAudioPlayRecord::GetPosition(int* positionMs, int* lengthMs) {
    int position = 0, length = 0;
    // In OnPlaybackEnded the state is still kPlaying at first, but the player is closed and would
    // report 0, so the file is asked instead.
    if (m_state == kPlaying && !m_inPlaybackEnd) {
        position = m_player->GetPositionMs() + m_basePosition;
        length = m_current->GetLengthMs();
    } else if (m_state == kRecording) {
        // The sound behind the insertion point keeps its length: 3 s recorded at 4 s of 10 s give
        // position 7 s and length 7 + 6 = 13 s.
        position = m_recorder->GetDevicePositionMs() + m_basePosition;
        length = position + m_remainingLength;
    } else {
        // Stopped, or at the playback end: the player has left the file
        // where it stopped.
        position = m_current->GetPositionMs();
        length = m_current->GetLengthMs();
    }
    position = std::min(position, length);
    if (positionMs) *positionMs = position;
    if (lengthMs) *lengthMs = length;
    return position;
}

int CAudioPlayRecord::NotifyPosition() {
    int position = 0, length = 0;
    GetPosition(&position, &length);
    OnPositionChanged(position, length);
    return position;
}

void CAudioPlayRecord::AfterPlaybackEnd(bool deleteRest) {
    if (deleteRest) DeleteRest();
}

// Called from CAudioPlay::Finish with the stream closed and, after a Stop, the file back at the
// last sound heard. A relative pending seek therefore counts from there, not from the data read
// ahead.
void CAudioPlayRecord::OnPlaybackEnded() {
    m_inPlaybackEnd = true;
    if (m_seekPending) {
        m_seekPending = false;
        const SWaveFormat* format = m_current->Format();
        const int64_t bytes = format ? int64_t(format->avgBytesPerSec) * m_seekMs / 1000 : 0;
        m_current->Seek(int(std::clamp<int64_t>(bytes, INT_MIN, INT_MAX)), m_seekOrigin);
        m_basePosition = m_current->GetPositionMs();
        NotifyPosition();
        if (m_player->Open(*format) && m_player->Start(*m_current)) {
            // The state stays kPlaying and the timer runs on, so the displays see one continuous
            // playback.
            m_inPlaybackEnd = false;
            return;
        }
        m_player->Close();
    }
    if (m_positionTimer) ::KillTimer(GetSafeHwnd(), kPositionTimer);
    m_positionTimer = 0;
    m_state = kStopped;
    NotifyPosition();
    OnStopped();
    // Copied and cleared before the call, so that a request is carried out once; the state is
    // already kStopped, which DeleteRest requires.
    const bool deleteRest = m_recordAfterStop;
    m_recordAfterStop = false;
    AfterPlaybackEnd(deleteRest);
    m_inPlaybackEnd = false;
    OnPlayStateOff();
}

// The flag is set before Stop, which then discards the incomplete new file and keeps the
// dictation. If the recording was stopped meanwhile, only the loss is reported.
void CAudioPlayRecord::OnRecordingWriteFailed(const std::string& path) {
    m_recordingLost = true;
    if (m_state == kRecording) Stop();
    OnRecordingLost(path);
}

LRESULT CAudioPlayRecord::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_TIMER) {
        // A tick queued before KillTimer may still arrive and is ignored.
        if (m_state == kPlaying || m_state == kRecording) NotifyPosition();
        return 0;
    }
    return CWndAudio::WindowProc(msg, wParam, lParam);
}
