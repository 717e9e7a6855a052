#pragma once
// The lowest layer of the core library, behind small interfaces: a factory
// that knows the GPU device and one volume's image IDs, a source slice that
// reads one host image's stored pixels with its rescale, and 2D and 3D
// texture objects. The volume code sees only these interfaces, so that its
// tests run on a fake factory.

#include <cstdint>

namespace vexel {

enum class TexelFormat : int { R32Float = 0, R16Unorm = 1, R8G8Unorm = 2, R16G16Unorm = 3 };

class jTexObject2D {
 public:
  virtual ~jTexObject2D() = default;
  // With data: filled once and immutable. Without: written between Lock and Unlock.
  virtual bool Create(const void* data) = 0;
  virtual bool Lock() = 0;
  virtual void Unlock() = 0;
  virtual uint32_t GetRowPitch() const = 0;
  virtual void* GetData() const = 0;
  // The last result of Create: 0 for success, else the device's error.
  virtual int32_t GetResult() const = 0;
  // The name shaders bind, 0 while the texture does not exist.
  virtual uint32_t ShaderView() const = 0;
};

class jTexObject3D : public jTexObject2D {
 public:
  virtual uint32_t GetDepthPitch() const = 0;
};

// The shader view of a texture object, 0 for none.
inline uint32_t GetShaderResourceView(const jTexObject2D* texture) {
  return texture ? texture->ShaderView() : 0u;
}

class jSourceSlice {
 public:
  virtual ~jSourceSlice() = default;
  virtual void SetPosition(int x, int y) = 0;
  // The unsigned stored value i pixels after the cursor, minus the minimum.
  virtual uint32_t GetValue(int i) const = 0;
  // The `count` values from the cursor on, as GetValue gives them one by one.
  virtual void ReadRun(int count, uint32_t* out) const {
    for (int i = 0; i < count; ++i) out[i] = GetValue(i);
  }
  virtual void NextRow() = 0;
  virtual float GetSlope() const = 0;
  virtual float GetIntercept() const = 0;
  virtual int32_t GetMinimum() const = 0;
  // The slice's size, so that a reader never leaves the buffer.
  virtual int Columns() const = 0;
  virtual int Rows() const = 0;
};

class jTextureFactory {
 public:
  virtual jTexObject2D* NewTexture2D(int width, int height, int bytesPerTexel, TexelFormat format) = 0;
  virtual jTexObject3D* NewTexture3D(int width, int height, int depth, int bytesPerTexel,
                                     TexelFormat format) = 0;
  virtual jSourceSlice* NewSlice(int index) = 0;
  virtual int SliceCount() const = 0;

 protected:
  ~jTextureFactory() = default;
};

}  // namespace vexel
