#pragma once
// The linked-image type a plug-in from the archive's list registers when it
// answers QVGetLinkedImageCreator: kind 1, the plug-in's icon (a copy of
// the 32-bit bitmap QVPluginGetIcon gives; the handle stays the plug-in's),
// "<human name> Plugin" and the creator text. It lives while its plug-in is
// loaded.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/Gdi.h"
#include "platform/Graphics.h"
#include "settings/LinkedImageType.h"

class CPluginDll;

// A plug-in's icon as the viewer keeps it: top-down rows of 0xAARRGGBB.
class CPluginIconPicture final : public ILinkedImageIcon {
public:
    // Null for a handle that is no 32-bit bitmap or has no pixels.
    static std::unique_ptr<CPluginIconPicture> FromBitmap(HBITMAP bitmap);
    // The picture as the viewer draws bitmaps (its alpha kept).
    std::shared_ptr<gfx::CBitmap> ToBitmap() const;
    int width = 0, height = 0;
    std::vector<uint32_t> pixels;
};

class CPluginLinkedImageType final : public CLinkedImageType {
public:
    static constexpr int32_t kPluginKind = 1;
    // The type the plug-in's entry points describe; null when it registers
    // none (no QVGetLinkedImageCreator, or a null answer).
    static std::unique_ptr<CPluginLinkedImageType> Register(CPluginDll& plugin);
    CPluginDll& Owner() const { return m_owner; }

private:
    CPluginLinkedImageType(CPluginDll& owner, std::unique_ptr<ILinkedImageIcon> icon, std::string creator);
    CPluginDll& m_owner;
};
