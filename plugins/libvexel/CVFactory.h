/*
 * Declares a slice that walks one image's pixels and the factory that creates such slices and the
 * matching textures. The slice holds the host's lock on its image for its whole lifetime, so
 * pointers into the pixels are valid only while it exists.
 */
#pragma once
// The factory over the viewer's images: textures on the library's device
// and slices that read one host image's cached pixels in place.

#include <string>
#include <vector>

#include "plugins/libvexel/TextureFactory.h"

namespace vexel {

class jGlDevice;

class CCVSourceSlice : public jSourceSlice {
 public:
  explicit CCVSourceSlice(const std::string& imageId);
  ~CCVSourceSlice() override;
  void SetPosition(int x, int y) override;
  uint32_t GetValue(int i) const override;
  void ReadRun(int count, uint32_t* out) const override;
  void NextRow() override;
  float GetSlope() const override { return slope_; }
  float GetIntercept() const override { return intercept_; }
  int32_t GetMinimum() const override { return minimum_; }
  int Columns() const override { return columns_; }
  int Rows() const override { return rows_; }
  int PixelType() const { return pixelType_; }

 private:
  // Moved by SetPosition and NextRow; GetValue and ReadRun leave it in place, so repeated reads
  // return the same pixels.
  const unsigned char* cursor_ = nullptr;
  int columns_ = 0, rows_ = 0, bytesPerPixel_ = 1;
  std::string imageId_;
  // Start of the locked data, null when the lock gave none. SetPosition computes from here, and
  // the destructor releases only if it is set.
  const unsigned char* pixels_ = nullptr;
  float slope_ = 1, intercept_ = 0;
  int32_t minimum_ = 0;
  int pixelType_ = 0;
};

class CCVD3DFactory final : public jTextureFactory {
 public:
  CCVD3DFactory(jGlDevice* device, int count, const char* const* imageIds);
  jTexObject2D* NewTexture2D(int width, int height, int bytesPerTexel, TexelFormat format) override;
  jTexObject3D* NewTexture3D(int width, int height, int depth, int bytesPerTexel, TexelFormat format) override;
  jSourceSlice* NewSlice(int index) override;
  int SliceCount() const override { return static_cast<int>(imageIds_.size()); }

 private:
  // Passed on to each new texture and not deleted here.
  jGlDevice* device_;
  std::vector<std::string> imageIds_;
};

}  // namespace vexel
