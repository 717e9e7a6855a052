/*
 * Reads host image pixels through a moving cursor and makes textures and slices on request.
 * Constructing a slice locks its image's data and reads the rescale values, pixel type and size;
 * the destructor releases the lock. A reader places the cursor, takes values relative to it, then
 * steps down row by row. The factory keeps its own copies of the image ids, so a slice is locked
 * only when it is requested.
 */
#include "plugins/libvexel/CVFactory.h"

#include <new>

#include "plugins/libvexel/GlTextures.h"
#include "pluginhost/api/QVPluginApi.h"

namespace vexel {

CCVSourceSlice::CCVSourceSlice(const std::string& imageId) : imageId_(imageId) {
  pixels_ = static_cast<const unsigned char*>(QVLockImageData(imageId_.c_str()));
  cursor_ = pixels_;
  double intercept = 0, slope = 1;
  // A failed query falls back to the identity rescale, intercept 0 and slope 1, even if the call
  // wrote to the variable.
  if (!QVImageGetRescaleIntercept(imageId_.c_str(), &intercept)) intercept = 0;
  if (!QVImageGetRescaleSlope(imageId_.c_str(), &slope)) slope = 1;
  intercept_ = static_cast<float>(intercept);
  slope_ = static_cast<float>(slope);
  int32_t minimum = 0;
  minimum_ = QVImageGetQVMin(imageId_.c_str(), &minimum) ? minimum : 0;
  pixelType_ = QVImageGetType(imageId_.c_str());
  bytesPerPixel_ = pixelType_ == 1 ? 2 : 1;
  // A slice without pixels reads nothing: no size, so that no reader
  // addresses a buffer that is not there.
  if (pixels_) {
    columns_ = QVImageGetColumns(imageId_.c_str());
    rows_ = QVImageGetRows(imageId_.c_str());
    // One negative dimension zeroes both, so a loop bounded by them runs no pass.
    if (columns_ < 0 || rows_ < 0) columns_ = rows_ = 0;
  }
}

CCVSourceSlice::~CCVSourceSlice() {
  if (pixels_) QVReleaseImageData(imageId_.c_str());
}

void CCVSourceSlice::SetPosition(int x, int y) {
  if (!pixels_) return;
  // Coordinates are not checked against the size. With 512 columns and 2 bytes per pixel, (10, 3)
  // gives (10 + 3 * 512) * 2 = 3092 bytes.
  cursor_ = pixels_ + (static_cast<size_t>(x) + static_cast<size_t>(y) * static_cast<size_t>(columns_)) *
                          static_cast<size_t>(bytesPerPixel_);
}

uint32_t CCVSourceSlice::GetValue(int i) const {
  if (!cursor_) return 0;
  if (bytesPerPixel_ == 2) {
    const unsigned char* p = cursor_ + static_cast<size_t>(i) * 2;
    // Low byte first: 0x34, 0x12 gives 0x1234. The result is not sign-extended, so 0xFF, 0xFF
    // reads as 65535.
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8);
  }
  return cursor_[i];
}

void CCVSourceSlice::ReadRun(int count, uint32_t* out) const {
  if (!cursor_) {
    for (int i = 0; i < count; ++i) out[i] = 0;
    return;
  }
  if (bytesPerPixel_ == 2) {
    for (int i = 0; i < count; ++i)
      out[i] = static_cast<uint32_t>(cursor_[2 * i]) | (static_cast<uint32_t>(cursor_[2 * i + 1]) << 8);
  } else {
    for (int i = 0; i < count; ++i) out[i] = cursor_[i];
  }
}

void CCVSourceSlice::NextRow() {
  // Steps one full row from wherever the cursor stands, so the x offset set by SetPosition carries
  // over.
  if (cursor_) cursor_ += static_cast<size_t>(columns_) * static_cast<size_t>(bytesPerPixel_);
}

CCVD3DFactory::CCVD3DFactory(jGlDevice* device, int count, const char* const* imageIds) : device_(device) {
  // A null id becomes an empty string rather than being skipped, which keeps slice indexes equal
  // to the caller's.
  if (imageIds)
    for (int i = 0; i < count; ++i) imageIds_.emplace_back(imageIds[i] ? imageIds[i] : "");
}

jTexObject2D* CCVD3DFactory::NewTexture2D(int width, int height, int bytesPerTexel, TexelFormat format) {
  return new (std::nothrow) jD3DTexObject2D(device_, width, height, bytesPerTexel, format);
}

jTexObject3D* CCVD3DFactory::NewTexture3D(int width, int height, int depth, int bytesPerTexel, TexelFormat format) {
  return new (std::nothrow) jD3DTexObject3D(device_, width, height, depth, bytesPerTexel, format);
}

jSourceSlice* CCVD3DFactory::NewSlice(int index) {
  if (index < 0 || index >= SliceCount()) return nullptr;
  return new (std::nothrow) CCVSourceSlice(imageIds_[static_cast<size_t>(index)]);
}

}  // namespace vexel
