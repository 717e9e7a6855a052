#pragma once
// Error messages of the import for the user. Imports run on scheduler
// workers, which must never open a window or wait for one: a message is
// posted to the application, which shows it on its own thread. Until the
// application connects its message path (and in tests that do not care),
// messages are only logged.
#include <atomic>
#include <cstdint>
#include <string>

class IImportMessages {
public:
    virtual ~IImportMessages() = default;
    // Must return at once, from any thread.
    virtual void PostImportMessage(const std::string& caption, const std::string& text) = 0;
    // Whether the next failure may be said (logged and posted); false counts
    // it as unsaid. Asked once per failure, before its log line.
    virtual bool Admit() { return true; }
};

// What the imports of one reply say of their failures: the first kSaid are
// logged and posted (to the application's path), the rest only counted, and
// Flush says "... and N more" once, so that a reply of many damaged objects
// costs a few lines, not one per object.
class CImportMessageBudget final : public IImportMessages {
public:
    static constexpr uint32_t kSaid = 10;
    void PostImportMessage(const std::string& caption, const std::string& text) override;
    bool Admit() override;
    uint32_t Unsaid() const { return m_unsaid.load(); }
    // Silent: nothing is said at all (a caller that gathers the failures
    // from the imports says them itself, in one message).
    void SetSilent(bool on) { m_silent = on; }
    // Logs and posts "Import failed: ... and N more" when failures went
    // unsaid; the next failure is said again.
    void Flush();

private:
    std::atomic<uint32_t> m_said{0};
    std::atomic<uint32_t> m_unsaid{0};
    std::atomic<bool> m_silent{false};
};

// Replaces the application's message path; null disconnects it. The object
// must outlive every import that may still post.
void SetImportMessages(IImportMessages* messages);
IImportMessages* ImportMessages();

// Logs the message and posts it to `messages` (the application's path when
// null), unless `messages` does not admit it.
void PostImportError(const std::string& caption, const std::string& text, IImportMessages* messages = nullptr);

// The user's message that the disk holding the cache is full, posted once
// however many frames find no room, until a frame finds room again
// (DiskHasRoomAgain) and the disk may fill anew.
inline constexpr char kDiskFullCaption[] = "Disk full";
inline constexpr char kDiskFullText[] =
    "The disk holding the cache is full: the images that find no room are not shown. Free disk space or make "
    "the cache smaller in the settings.";
void PostDiskFullOnce(IImportMessages* messages = nullptr);
void DiskHasRoomAgain();
