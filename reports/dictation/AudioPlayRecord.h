#pragma once
// The dictation recorder's state machine over one dictation file: it plays
// the file, records into it at the position (the new sound is inserted and
// the rest follows it), deletes everything after the position, winds, and
// reports its position and length. The application's recorder
// (`CAudioControl`) derives from it and binds it to studies and displays.
//
// Recording and deleting work on a copy: the sound up to the position is
// copied into a new file, the recording goes after it, then the rest. After
// each recording and deletion the new file replaces the attached file at
// once (closed, then renamed over it), so a crash afterwards loses nothing
// that was stopped.

#include <memory>
#include <string>

#include "dicom/WaveFile.h"
#include "reports/dictation/AudioDevices.h"

class CAudioPlayRecord : public CWndAudio, public IAudioPlayOwner, public IAudioDeviceListener {
public:
    enum : int { kClosed = -1, kStopped = 0, kPlaying = 1, kRecording = 2 };

    CAudioPlayRecord();
    ~CAudioPlayRecord() override;

    // The hidden window, the player and the recorder.
    bool Create();
    void SetDeviceNames(const SAudioDeviceNames& names);
    bool Open(const std::string& path);
    void Close();
    // From the file's position; false (and OnPlayFailed) when the player
    // cannot be opened or started.
    bool Play();
    // Stopped: moves the file; playing: the move waits for the player's end,
    // then playback goes on there.
    void PlayFrom(int milliseconds, int origin);
    bool StartRecording();
    bool Stop();
    bool DeleteRest();
    int GetPosition(int* positionMs, int* lengthMs);
    int NotifyPosition();

    int State() const { return m_state; }
    bool IsAttached() const { return m_state != kClosed; }
    const std::string& AttachedPath() const { return m_attachedPath; }
    const std::string& WorkingPath() const { return m_workingPath; }
    CWaveFile& CurrentFile() { return *m_current; }
    CAudioPlayContext* Player() { return m_player.get(); }
    CAudioRecordFile* Recorder() { return m_recorder.get(); }

protected:
    // Playback has ended (after any pending move was carried out).
    virtual void OnStopped() {}
    // Copies the working file over the attached file and removes it.
    virtual void SaveBack();
    virtual void OnPositionChanged(int positionMs, int lengthMs) = 0;
    // The rest may be deleted (a question may be asked); true by default.
    virtual bool MayDeleteRest() { return true; }
    // After the playback end: a deletion asked during playback, or the
    // device's stop.
    virtual void AfterPlaybackEnd(bool deleteRest);
    // A recording was stopped and merged.
    virtual void OnRecordingStopped() {}
    // Playback stopped by Stop, or it ended by itself.
    virtual void OnPlayStateOff() {}
    virtual void OnPlayFailed(const std::string& reason) { (void)reason; }
    // The recording file could not be written: the recording was dropped,
    // the dictation stays as it was.
    virtual void OnRecordingLost(const std::string& path) { (void)path; }
    virtual void OnLevel(int level) { (void)level; }

    LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;

    // IAudioPlayOwner, IAudioDeviceListener
    void OnPlaybackEnded() override;
    void OnInputLevel(int level) override { OnLevel(level); }
    void OnRecordingWriteFailed(const std::string& path) override;

private:
    // The new current file takes the attached file's place.
    void CommitWorkingFile(int position);
    void ExchangeFiles(const std::string& newName);

    std::string m_attachedPath, m_workingPath;
    CWaveFile m_files[2];
    CWaveFile* m_current = &m_files[0];
    CWaveFile* m_spare = &m_files[1];
    std::unique_ptr<CAudioRecordFile> m_recorder;
    std::unique_ptr<CAudioPlayContext> m_player;
    int m_state = kClosed;
    UINT_PTR m_positionTimer = 0;
    bool m_recordAfterStop = false;
    bool m_seekPending = false;
    int m_seekMs = 0, m_seekOrigin = 0;
    int m_basePosition = 0;
    int m_remainingLength = 0;
    int m_copiedPrefix = 0;  // p: bytes of the old file before the recording
    bool m_inPlaybackEnd = false;
    bool m_recordingLost = false;
};

// Moves `from` over `to`: renamed when both are on one file system, else
// copied beside `to` and renamed there. False leaves `to` as it was.
bool ReplaceFileWith(const std::string& from, const std::string& to);
