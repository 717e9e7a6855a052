#pragma once
// Error messages of the import for the user. Imports run on scheduler
// workers, which must never open a window or wait for one: a message is
// posted to the application, which shows it on its own thread. Until the
// application connects its message path (and in tests that do not care),
// messages are only logged.
#include <string>

class IImportMessages {
public:
    virtual ~IImportMessages() = default;
    // Must return at once, from any thread.
    virtual void PostImportMessage(const std::string& caption, const std::string& text) = 0;
};

// Replaces the application's message path; null disconnects it. The object
// must outlive every import that may still post.
void SetImportMessages(IImportMessages* messages);
IImportMessages* ImportMessages();

// Logs the message and posts it to `messages` (the application's path when
// null).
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
