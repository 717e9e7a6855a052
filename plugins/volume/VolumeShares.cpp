/*
 * Lets windows that show the same images hold one volume record between them. AcquireVolume has
 * the host build a volume and compares its image list with the records it holds: a match gains a
 * reference and the new volume goes back, otherwise a new record owns it until the last
 * ReleaseVolume. The view presets, looked up by command, and the table of keys are independent of
 * that.
 */
#include "plugins/volume/VolumeShares.h"

#include <algorithm>


namespace qvdepth {

CPluginVolumeData::CPluginVolumeData(SVolumeData* volume, const SVolumeHostCalls& calls)
    : volume_(volume), calls_(calls) {
  const int count = volume_ ? std::max(0, volume_->sliceCount) : 0;
  for (int i = 0; i < count && volume_->imageIds; ++i) {
    const char* id = volume_->imageIds[i];
    // A null id is kept as an empty string so that later ids stay at the index of their slice.
    imageIds_.emplace_back(id ? id : "");
    if (calls_.prioritize && id) calls_.prioritize(id);
  }
}

CPluginVolumeData::~CPluginVolumeData() {
  // The order matters: rebuilding textures reads through the factory, and the factory reads the
  // host's slices, so the host volume is released last.
  textures.reset();
  factory.reset();
  if (volume_ && calls_.release) calls_.release(volume_);
}

const char* CPluginVolumeData::FirstImageId(int n) const {
  if (n < 0 || static_cast<size_t>(n) >= imageIds_.size()) return nullptr;
  return imageIds_[static_cast<size_t>(n)].c_str();
}

bool CPluginVolumeData::SameImages(const SVolumeData& other) const {
  if (other.sliceCount != static_cast<int>(imageIds_.size()) || !other.imageIds) return false;
  for (size_t i = 0; i < imageIds_.size(); ++i)
    if (!other.imageIds[i] || imageIds_[i] != other.imageIds[i]) return false;
  return true;
}

CVolumeShares::~CVolumeShares() = default;

CPluginVolumeData* CVolumeShares::AcquireVolume(const std::vector<std::string>& imageIds) {
  if (imageIds.empty() || !calls_.create) return nullptr;
  std::vector<const char*> ids;
  ids.reserve(imageIds.size());
  for (const std::string& id : imageIds) ids.push_back(id.c_str());
  SVolumeData* made = calls_.create(static_cast<int>(ids.size()), ids.data(), kDepthVolumeFlags);
  if (!made) return nullptr;
  // The host's list is compared, not the requested one, so two different requests share a record
  // if the host made the same list for both.
  for (auto& shared : volumes_)
    if (shared->SameImages(*made)) {
      if (calls_.release) calls_.release(made);
      ++shared->references_;
      return shared.get();
    }
  // A new record starts with one reference. Its address stays valid while volumes_ grows, because
  // only the unique_ptrs move.
  volumes_.push_back(std::make_unique<CPluginVolumeData>(made, calls_));
  return volumes_.back().get();
}

void CVolumeShares::ReleaseVolume(CPluginVolumeData* volume) {
  if (!volume) return;
  // The pointer is looked up before it is followed, so one that is no longer held is ignored.
  auto it = std::find_if(volumes_.begin(), volumes_.end(), [&](const auto& v) { return v.get() == volume; });
  if (it == volumes_.end()) return;
  if (--volume->references_ <= 0) volumes_.erase(it);
}

const std::vector<SViewPreset>& ViewPresets() {
  // Built once and never changed, so the pointers FindViewPreset returns stay valid.
  static const std::vector<SViewPreset> presets = {
      {kCmd3DDvr, "3D DVR", ETileKind::Dvr, ESlabMode::Full, EOrientation::Coronal},
      {kCmd3DMip, "3D MIP", ETileKind::Mip, ESlabMode::Full, EOrientation::Coronal},
      {kCmd2DAxial, "2D Axial", ETileKind::Avg, ESlabMode::Planar, EOrientation::Axial},
      {kCmd2DCoronal, "2D Coronal", ETileKind::Avg, ESlabMode::Planar, EOrientation::Coronal},
      {kCmd2DSagittal, "2D Sagittal", ETileKind::Avg, ESlabMode::Planar, EOrientation::Sagittal},
  };
  return presets;
}

const SViewPreset* FindViewPreset(int command) {
  for (const SViewPreset& p : ViewPresets())
    if (p.command == command) return &p;
  return nullptr;
}

bool HasAcceleratorKey(unsigned key, bool ctrl, bool alt, bool shift) {
  const bool none = !ctrl && !alt && !shift;
  switch (key) {
    case 0x21: case 0x22: case 0x26: case 0x28:  // Page Up, Page Down, Up, Down
      return none;
    case 0x08: return alt && !ctrl && !shift;  // Backspace
    case 0x2D: return (ctrl && !alt && !shift) || (shift && !ctrl && !alt);  // Insert
    case 0x2E: return shift && !ctrl && !alt;  // Delete
    // Shift is not looked at here, so F6 and Shift+F6 both count.
    case 0x75: return !ctrl && !alt;           // F6
    default: break;
  }
  if (key >= '1' && key <= '7') return none;
  switch (key) {
    case 'A': case 'D': case 'F': case 'I': case 'M': case 'P': case 'T': return none;
    // These three are taken plain as well as with Ctrl.
    case 'C': case 'S': case 'V': return !alt && !shift;
    case 'N': case 'O': case 'X': case 'Z': return ctrl && !alt && !shift;
    default: return false;
  }
}

}  // namespace qvdepth
