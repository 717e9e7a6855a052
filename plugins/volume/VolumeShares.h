#pragma once
// The host volumes every qvdepth window shares: one record per ordered image
// list, counted by reference, and the view presets and keys of the plug-in.

#include <memory>
#include <string>
#include <vector>

#include "pluginhost/api/QVPluginApi.h"

#include "plugins/libvexel/Volume3DAcc.h"

namespace qvdepth {

// What a volume needs of the viewer; the plug-in passes the viewer's own
// functions, tests their stand-ins.
struct SVolumeHostCalls {
  SVolumeData* (*create)(int count, const char* const* imageIds, int flags) = nullptr;
  void (*release)(SVolumeData* volume) = nullptr;
  void (*prioritize)(const char* imageId) = nullptr;
};

// Any direction, geometry only, slices of a mixed rescale joining a run.
inline constexpr int kDepthVolumeFlags = kVolumeAnyDirection | kVolumeGeometryOnly | kVolumeMixedRescale;

class CPluginVolumeData {
 public:
  CPluginVolumeData(SVolumeData* volume, const SVolumeHostCalls& calls);
  ~CPluginVolumeData();
  CPluginVolumeData(const CPluginVolumeData&) = delete;
  CPluginVolumeData& operator=(const CPluginVolumeData&) = delete;

  const char* FirstImageId(int n) const;
  bool SameImages(const SVolumeData& other) const;
  int References() const { return references_; }
  SVolumeData* HostVolume() const { return volume_; }
  const std::vector<std::string>& ImageIds() const { return imageIds_; }

  // The bricked textures, made once by the first window that shows it, and
  // the factory their rebuilds read the slices through (made with its
  // concrete type, which the owner's release deletes).
  std::shared_ptr<vexel::jTextureFactory> factory;
  std::unique_ptr<vexel::jVolume3DAcc> textures;

 private:
  friend class CVolumeShares;
  SVolumeData* volume_;
  SVolumeHostCalls calls_;
  std::vector<std::string> imageIds_;
  int references_ = 1;
};

class CVolumeShares {
 public:
  explicit CVolumeShares(const SVolumeHostCalls& calls) : calls_(calls) {}
  ~CVolumeShares();
  CPluginVolumeData* AcquireVolume(const std::vector<std::string>& imageIds);
  void ReleaseVolume(CPluginVolumeData* volume);
  size_t Count() const { return volumes_.size(); }

 private:
  SVolumeHostCalls calls_;
  std::vector<std::unique_ptr<CPluginVolumeData>> volumes_;
};

// The five views of the menu.
enum EDepthCommand { kCmd3DDvr = 32860, kCmd3DMip = 32861, kCmd2DAxial = 32862, kCmd2DCoronal = 32863,
                     kCmd2DSagittal = 32864, kCmdDelete = 50002, kCmdConfigure = 17232,
                     // The active window's measuring tools.
                     kCmdLinearMeasurement = 50010, kCmdModalityValue = 50011 };
enum class ETileKind { Mip = 0, Dvr = 1, Avg = 2 };
enum class ESlabMode { Planar = 0, Thick = 1, Full = 2 };
enum class EOrientation { Axial, Coronal, Sagittal };

struct SViewPreset {
  int command;
  const char* text;
  ETileKind kind;
  ESlabMode slab;
  EOrientation orientation;
};
// The preset of a command, null for any other.
const SViewPreset* FindViewPreset(int command);
const std::vector<SViewPreset>& ViewPresets();

// Whether the plug-in window takes the key itself.
bool HasAcceleratorKey(unsigned virtualKey, bool ctrl, bool alt, bool shift);

}  // namespace qvdepth
