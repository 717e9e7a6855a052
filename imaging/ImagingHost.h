#pragma once
// What the pixel pipeline needs of the application object: profile texts,
// the backlight tint of the display tables, which thread is the user-interface
// thread, and where temporary work images are filed. The application installs
// its own host; until then (and in tests that do not care) a built-in host
// answers with the neutral values and files work images in the per-user
// temporary folder.

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/Types.h"

class IWorkImageStore;

class IImagingHost {
public:
    // A text of the user profile; empty when it is not set.
    virtual std::string GetProfileString(std::string_view section, std::string_view entry) = 0;
    // Backlight processing: whether it is on, and the tint of a modality
    // index (0 the general entry; 0xFFFFFFFF where a modality takes the
    // general entry).
    virtual bool IsBacklightProcessing() = 0;
    virtual COLORREF GetBacklightColour(int32_t modalityIndex) = 0;
    // Renders split into bands only on the user-interface thread.
    virtual bool IsUserInterfaceThread() = 0;
    virtual IWorkImageStore& GetWorkImageStore() = 0;

protected:
    ~IImagingHost() = default;
};

// The installed host, or the built-in one.
IImagingHost& ImagingHost();
// Installs a host (not owned; it must outlive its use); null restores the built-in one.
void SetImagingHost(IImagingHost* host);
