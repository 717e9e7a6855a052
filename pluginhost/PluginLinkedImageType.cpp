/*
 * Turns what a plug-in's entry points answer into a linked-image type the viewer can keep.
 * Register asks for the creator text first and only then for the icon, which FromBitmap copies
 * into pixels of its own. ToBitmap later builds the drawable picture from that copy, without
 * touching the plug-in's handle.
 */
#include "pluginhost/PluginLinkedImageType.h"

#include <algorithm>
#include <cstring>

#include "platform/Gdi.h"
#include "pluginhost/PluginDll.h"

std::unique_ptr<CPluginIconPicture> CPluginIconPicture::FromBitmap(HBITMAP bitmap) {
    BITMAP info{};
    if (!bitmap || GetObject(bitmap, sizeof info, &info) != int{sizeof info}) return nullptr;
    // Bitmaps without directly readable pixels have null bmBits and are refused here, as are sides
    // over 1024. The stride must hold a full row: a width of 5 needs bmWidthBytes of at least 20,
    // or the row copy would run into the next row.
    if (info.bmBitsPixel != 32 || !info.bmBits || info.bmWidth <= 0 || info.bmWidth > 1024 || info.bmHeight == 0 ||
        info.bmHeight > 1024 || info.bmHeight < -1024 || info.bmWidthBytes < info.bmWidth * 4)
        return nullptr;
    auto picture = std::make_unique<CPluginIconPicture>();
    picture->width = info.bmWidth;
    picture->height = info.bmHeight < 0 ? -info.bmHeight : info.bmHeight;
    picture->pixels.resize(size_t(picture->width) * size_t(picture->height));
    const auto* bits = static_cast<const uint8_t*>(info.bmBits);
    // With 16 rows and a positive height, y = 0 reads source row 15; with height -16 it reads row
    // 0.
    for (int y = 0; y < picture->height; ++y) {
        // A positive height is a bottom-up bitmap.
        const int row = info.bmHeight > 0 ? picture->height - 1 - y : y;
        std::memcpy(&picture->pixels[size_t(y) * size_t(picture->width)], bits + size_t(row) * size_t(info.bmWidthBytes),
                    size_t(picture->width) * 4);
    }
    return picture;
}

std::shared_ptr<gfx::CBitmap> CPluginIconPicture::ToBitmap() const {
    auto bitmap = std::make_shared<gfx::CBitmap>(width, height);
    // A 32-bit bitmap whose alpha is zero throughout carries no alpha: opaque.
    const bool noAlpha = std::all_of(pixels.begin(), pixels.end(), [](uint32_t argb) { return (argb >> 24) == 0; });
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const uint32_t argb = pixels[size_t(y) * size_t(width) + size_t(x)];
            const BYTE alpha = noAlpha ? BYTE(255) : BYTE(argb >> 24);
            bitmap->SetPixel(x, y, gfx::Color(alpha, BYTE(argb >> 16), BYTE(argb >> 8), BYTE(argb)));
        }
    return bitmap;
}

CPluginLinkedImageType::CPluginLinkedImageType(CPluginDll& owner, std::unique_ptr<ILinkedImageIcon> icon,
                                               std::string creator)
    : CLinkedImageType(kPluginKind, std::move(icon), owner.HumanName() + " Plugin", std::move(creator)),
      m_owner(owner) {}

std::unique_ptr<CPluginLinkedImageType> CPluginLinkedImageType::Register(CPluginDll& plugin) {
    auto creator = plugin.Entry<QVGetLinkedImageCreatorFn>(kEntryGetLinkedImageCreator);
    const char* text = creator ? creator() : nullptr;
    // A null text means no type at all, while a missing or refused icon still gives a type, with a
    // null icon.
    if (!text) return nullptr;
    std::unique_ptr<ILinkedImageIcon> icon;
    if (auto getIcon = plugin.Entry<QVPluginGetIconFn>(kEntryGetIcon))
        icon = CPluginIconPicture::FromBitmap(static_cast<HBITMAP>(getIcon()));
    // The constructor is private, so make_unique cannot reach it.
    return std::unique_ptr<CPluginLinkedImageType>(new CPluginLinkedImageType(plugin, std::move(icon), text));
}
