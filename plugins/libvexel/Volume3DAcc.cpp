/*
 * Cuts the voxel grid into bricks, fills their textures slice by slice and keeps the records that
 * describe them for drawing. The constructor fixes the value range and the partition, then runs
 * BuildTextures, which also serves geometry-only updates and the reload of one evicted texture.
 * BuildBrick derives the value texture, the empty-space table and the histogram from the same
 * converted rows, and ComputeRecordGeometry places the brick. records_ and slots_ run parallel
 * under SlotOf: a record stays while its texture comes and goes. SortBricks and PrepareBrick work
 * from those records.
 */
#include "plugins/libvexel/Volume3DAcc.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace vexel {

namespace {

int RoundUp8(int n) { return (n + 7) / 8 * 8; }

// The corner selectors of a box in the order of the volume's corners.
constexpr int kCornerBits[8][3] = {{0, 0, 0}, {1, 0, 0}, {1, 0, 1}, {0, 0, 1},
                                   {0, 1, 0}, {1, 1, 0}, {1, 1, 1}, {0, 1, 1}};

// Clamps before narrowing, since the bare cast would wrap 65536 to 0.
uint16_t Clamp16(int64_t v) {
  return static_cast<uint16_t>(std::clamp<int64_t>(v, 0, 65535));
}

}  // namespace

// Sizes are multiples of 8, so that a brick divides into whole 8-voxel blocks. 300 voxels with
// brick size 256 and overlap 2 give {0, 256} and {254, 48}: the 46 voxels left from 254 are
// rounded up to 48, two past the end. No voxels, or a brick size below 8, gives no spans.
std::vector<SBrickSpan> PartitionAxis(int voxels, int brickSize, int overlap) {
  std::vector<SBrickSpan> spans;
  if (voxels <= 0 || brickSize < 8) return spans;
  brickSize = brickSize / 8 * 8;
  // Keeps the step to the next brick at 8 voxels or more, without which the loop below might not
  // end.
  overlap = std::clamp(overlap, 0, brickSize - 8);
  int start = 0;
  for (;;) {
    const int size = std::min(brickSize, RoundUp8(voxels - start));
    spans.push_back({start, size});
    if (start + size >= voxels) break;
    start += size - overlap;
  }
  return spans;
}

jVolume3DAcc::jVolume3DAcc(jTextureManager* manager, jTextureFactory* factory, int dimX, int dimY,
                           int dimZ, jVec3 spacingIn, const jMatrix4& orientationIn, jVec3 originIn,
                           int32_t base, int32_t top, float interceptIn, float slopeIn, float low,
                           float high, bool raw, const SVolumeBuildOptions& options,
                           const jMatrix4& preTransform, ProgressFn progress, MessageFn message)
    : jVolume3D(dimX, dimY, dimZ, spacingIn, orientationIn, originIn, base, top, interceptIn, slopeIn),
      manager_(manager),
      factory_(factory),
      progress_(std::move(progress)),
      message_(std::move(message)),
      low_(low),
      high_(high),
      raw_(raw),
      options_(options) {
  worldPreTransform = preTransform;
  if (raw_) {
    low_ = 0;
    high_ = 65535;
  } else {
    // Up to 65535 the difference from low_ fits a 16-bit texel as it is; a wider range has to be
    // scaled.
    wideRange_ = static_cast<double>(high_) - low_ > 65535.0;
    // Converted texels count up from low_, so the inherited mapping becomes low_ + t. Raw volumes
    // keep the mapping they were given, and BuildBrick still needs their storedBase.
    storedBase = 0;
    storedTop = 1;
    intercept = low_;
    slope = 1;
  }
  floatTexels_ = !raw_ && wideRange_ && !options_.force16BitTextures;
  hasEST_ = (options_.options & kOptionEmptySpaceTable) != 0;
  texturesPerBrick_ = hasEST_ ? 2 : 1;
  // The partition is the same in every pass.
  const auto xs = PartitionAxis(dims[0], options_.brickSize, options_.overlap);
  const auto ys = PartitionAxis(dims[1], options_.brickSize, options_.overlap);
  const auto zs = PartitionAxis(dims[2], options_.brickSize, options_.overlap);
  if (dims[0] > 0 && dims[1] > 0 && dims[2] > 0)
    for (const auto& z : zs)
      for (const auto& y : ys)
        for (const auto& x : xs) bricks_.push_back({{x.start, y.start, z.start}, {x.size, y.size, z.size}});
  // A virtual call from a constructor runs this class's own version, not one of a class derived
  // from it. The partition and the texel format must be settled by now.
  BuildTextures(true, true, -1);
  // Registration is not held to the budget; what the new volume pushed
  // over it goes now, the oldest textures of other volumes first.
  manager_->EvictAtLeast(0);
}

// The explicit release matters: slots_ is declared after records_ and would be destroyed first,
// and a record that then evicts its texture would reach into a dead vector.
jVolume3DAcc::~jVolume3DAcc() { ReleaseTextures(); }

// The brick number is not checked and must lie inside the partition. The size is the texture's,
// including any voxels repeated past the volume's edge.
void jVolume3DAcc::BrickExtent(int brick, int start[3], int size[3]) const {
  for (int a = 0; a < 3; ++a) {
    start[a] = bricks_[static_cast<size_t>(brick)].start[a];
    size[a] = bricks_[static_cast<size_t>(brick)].size[a];
  }
}

// allocate starts over with a new histogram, slots and records and registers them; build reads
// voxels; brick < 0 means all bricks. Without allocate, the records of an earlier allocating pass
// must still exist, because the geometry is written into them.
bool jVolume3DAcc::BuildTextures(bool allocate, bool build, int brick) {
  if (progress_) progress_(0);
  lastProgress_ = 0;
  const int count = static_cast<int>(bricks_.size());
  if (allocate) {
    histogram.reset(new int32_t[kHistogramBins]());
    histogramValid = false;
    slots_.clear();
    slots_.resize(static_cast<size_t>(count * texturesPerBrick_));
    records_.clear();
    records_.resize(static_cast<size_t>(count * texturesPerBrick_));
    for (auto& record : records_) record = std::make_unique<jTextureRecord>();
  }
  voxelsConverted_ = 0;
  voxelsToConvert_ = 0;
  for (int b = 0; b < count; ++b)
    if (brick < 0 || b == brick)
      voxelsToConvert_ += static_cast<int64_t>(bricks_[b].size[0]) * bricks_[b].size[1] * bricks_[b].size[2];
  bool complete = true;
  for (int b = 0; b < count; ++b) {
    if (brick >= 0 && b != brick) continue;
    if (build && !BuildBrick(b, allocate, rebuildOnly_)) {
      complete = false;
      break;
    }
    // The record's geometry, slot and owner are filled in before the manager is handed it.
    ComputeRecordGeometry(b);
    if (allocate)
      for (int k = 0; k < texturesPerBrick_; ++k) {
        jTextureRecord* record = records_[static_cast<size_t>(SlotOf(b, k))].get();
        record->slot = SlotOf(b, k);
        record->owner = this;
        manager_->Register(record, true);
      }
  }
  // Reloads and geometry updates skip this, so the compressed counts of the first build stay as
  // they are. An incomplete build leaves histogramValid false.
  if (build && allocate && complete) {
    CompressHistogram();
    histogramValid = true;
  }
  // A pass over all bricks, even one for geometry alone, puts the order back to plain index order,
  // so SortBricks has to follow it. The reload of one brick leaves the order alone. After a failed
  // build brickCount_ is 0, and the acquire calls return null.
  if (brick < 0) {
    brickCount_ = complete ? count : 0;
    brickOrder_.resize(static_cast<size_t>(brickCount_));
    for (int i = 0; i < brickCount_; ++i) brickOrder_[static_cast<size_t>(i)] = i;
    brickDepth_.assign(static_cast<size_t>(brickCount_), 0.0f);
  }
  return complete;
}

bool jVolume3DAcc::BuildBrick(int b, bool countHistogram, int only) {
  const SBrick& brick = bricks_[static_cast<size_t>(b)];
  const int w = brick.size[0], h = brick.size[1], d = brick.size[2];
  const size_t voxels = static_cast<size_t>(w) * h * d;
  // Four bytes a voxel hold either texel format. The buffer grows but does not shrink, and
  // leftovers from another brick do no harm because the loops below write all w x h x d texels.
  if (staging_.size() < voxels) staging_.assign(voxels, 0u);
  auto* staging16 = reinterpret_cast<uint16_t*>(staging_.data());
  auto* stagingF = reinterpret_cast<float*>(staging_.data());

  const size_t estSlot = static_cast<size_t>(SlotOf(b, estSlot_));
  // hasEST_ must be tested first: without tables there is one slot per brick, and estSlot then
  // names the next brick's slot or lies past the end.
  const bool makeEst = hasEST_ && !slots_[estSlot] && (only < 0 || only == estSlot_);
  // One extra block on each side, so that the neighbour search at the end needs no edge tests. The
  // extra blocks keep the starting pair 65535, 0, which changes neither a minimum nor a maximum.
  const int bw = w / 8 + 2, bh = h / 8 + 2, bd = d / 8 + 2;
  std::vector<uint16_t> blocks;
  if (makeEst) {
    std::unique_ptr<jTexObject3D> est(factory_->NewTexture3D(w / 8, h / 8, d / 8, 4, TexelFormat::R16G16Unorm));
    if (!est || !est->Create(nullptr)) return false;
    slots_[estSlot] = std::move(est);
    blocks.resize(static_cast<size_t>(bw) * bh * bd * 2);
    for (size_t i = 0; i < blocks.size(); i += 2) {
      blocks[i] = 65535;
      blocks[i + 1] = 0;
    }
  }


  // A voxel counts in the histogram once: in the brick whose own range
  // (after the overlap it shares with the brick before) holds it.
  int own[3][2];
  // With 300 voxels and overlap 2 the first brick owns 0 to 255, and the second, which starts at
  // 254, owns 256 to 299. The upper limit also keeps repeated voxels past the edge out of the
  // counts.
  for (int a = 0; a < 3; ++a) {
    own[a][0] = brick.start[a] == 0 ? 0 : brick.start[a] + options_.overlap;
    own[a][1] = std::min(brick.start[a] + brick.size[a], dims[a]);
  }
  const float range = high_ - low_;
  std::vector<uint32_t> row(static_cast<size_t>(w)), values(static_cast<size_t>(w));
  std::vector<uint16_t> binRow(static_cast<size_t>(w));
  for (int z = 0; z < d; ++z) {
    const int gz = std::min(brick.start[2] + z, dims[2] - 1);
    // Without a slice the rows below are filled with 0 and converted like any others, with slope 1
    // and intercept 0.
    std::unique_ptr<jSourceSlice> slice(gz < factory_->SliceCount() ? factory_->NewSlice(gz) : nullptr);
    const int columns = slice ? slice->Columns() : 0, rows = slice ? slice->Rows() : 0;
    const float sliceSlope = slice ? slice->GetSlope() : 1.0f;
    const float sliceIntercept = slice ? slice->GetIntercept() : 0.0f;
    const int32_t sliceMinimum = slice ? slice->GetMinimum() : 0;
    // Pixels are relative to the slice's minimum, raw texels to storedBase. With minimum -1000 and
    // storedBase -1024 the shift is 24, so pixel 10, stored value -990, becomes texel 34.
    const int64_t rawShift = std::max<int64_t>(0, static_cast<int64_t>(sliceMinimum) - storedBase);
    const bool zOwned = brick.start[2] + z >= own[2][0] && brick.start[2] + z < own[2][1];
    int cursorRow = -1;
    for (int y = 0; y < h; ++y) {
      const int gy = std::min(brick.start[1] + y, dims[1] - 1);
      // Read the row; past the volume's edge the last voxel repeats, and a
      // slice smaller than the volume reads 0 where it has no pixels.
      if (slice && gy < rows) {
        if (cursorRow < 0) {
          slice->SetPosition(std::min(brick.start[0], std::max(columns - 1, 0)), gy);
          cursorRow = gy;
        }
        // The cursor moves downwards only, one row at a time. In the rows past the volume's edge
        // gy stays at the last row, so the cursor rests and that row is read again.
        while (cursorRow < gy) {
          slice->NextRow();
          ++cursorRow;
        }
        // The run inside both the volume and the slice is read at once; past
        // it the last voxel of the volume repeats, or 0 where the slice ends
        // before the volume does.
        const int x0 = std::min(brick.start[0], std::max(columns - 1, 0));
        // For the brick at 254 with w = 48 in a volume and slice 300 wide, inside is 46, and
        // texels 46 and 47 repeat row[45], voxel 299. If the slice had 280 columns, inside would
        // be 26 and the rest 0.
        const int inside = std::max(0, std::min({w, dims[0] - brick.start[0], columns - brick.start[0]}));
        slice->ReadRun(inside, row.data());
        const uint32_t pad = brick.start[0] + inside == dims[0] && inside > 0 ? row[static_cast<size_t>(inside - 1)] : 0u;
        for (int x = inside; x < w; ++x) {
          const int gx = std::min(brick.start[0] + x, dims[0] - 1);
          row[static_cast<size_t>(x)] = gx < columns ? (gx - x0 < inside ? row[static_cast<size_t>(gx - x0)] : pad) : 0u;
        }
      } else {
        std::fill(row.begin(), row.end(), 0u);
      }
      const bool yOwned = zOwned && brick.start[1] + y >= own[1][0] && brick.start[1] + y < own[1][1];
      const size_t base = (static_cast<size_t>(z) * h + y) * w;
      uint16_t* bins = binRow.data();
      // One mode for the whole row, in loops the compiler can vectorise.
      if (raw_) {
        const uint32_t shift = static_cast<uint32_t>(std::min<int64_t>(rawShift, 65535));
        for (int x = 0; x < w; ++x) bins[x] = static_cast<uint16_t>(std::min<uint32_t>(row[x] + shift, 65535u));
        std::memcpy(staging16 + base, bins, static_cast<size_t>(w) * 2);
      } else {
        const float minimum = static_cast<float>(sliceMinimum);
        for (int x = 0; x < w; ++x) {
          // Subtracting low_ makes the bottom of the range texel 0. With intercept -1024, slope 1,
          // minimum 0 and low_ -1024, pixel 1064 is modality value 40 and becomes 1064. The cap
          // below keeps the cast inside uint32_t, outside which its result is undefined.
          const float vf = sliceIntercept + sliceSlope * (static_cast<float>(row[x]) + minimum) - low_;
          // Negative values and NaN become 0; truncated toward zero.
          values[x] = vf > 0.0f ? (vf < 4.0e9f ? static_cast<uint32_t>(vf) : 4000000000u) : 0u;
        }
        if (!wideRange_) {
          for (int x = 0; x < w; ++x) bins[x] = static_cast<uint16_t>(std::min<uint32_t>(values[x], 65535u));
          std::memcpy(staging16 + base, bins, static_cast<size_t>(w) * 2);
        } else {
          // Scales the range onto 16 bits: with a range of 131070 the value 65535 becomes 32767.
          // The bins are needed even when the texels are floats, because the table and the
          // histogram read them.
          for (int x = 0; x < w; ++x)
            bins[x] = Clamp16(static_cast<int64_t>(static_cast<double>(values[x]) / range * 65535.0));
          if (options_.force16BitTextures) {
            std::memcpy(staging16 + base, bins, static_cast<size_t>(w) * 2);
          } else {
            // A fraction of the range, on the same 0 to 1 scale that a 16-bit normalised texel
            // reads as. Values above high_ are not clamped here and exceed 1.
            for (int x = 0; x < w; ++x) stagingF[base + x] = static_cast<float>(static_cast<double>(values[x]) / range);
          }
        }
      }
      if (makeEst) {
        // The + 1 on each axis steps over the border of extra blocks. The 64 rows of a block all
        // fold into the same pair.
        uint16_t* pairs = &blocks[((static_cast<size_t>(z / 8 + 1) * bh + (y / 8 + 1)) * bw + 1) * 2];
        for (int bx = 0; bx < w / 8; ++bx) {
          uint16_t lo = bins[bx * 8], hi = bins[bx * 8];
          for (int k = 1; k < 8; ++k) {
            lo = std::min(lo, bins[bx * 8 + k]);
            hi = std::max(hi, bins[bx * 8 + k]);
          }
          pairs[bx * 2] = std::min(pairs[bx * 2], lo);
          pairs[bx * 2 + 1] = std::max(pairs[bx * 2 + 1], hi);
        }
      }
      // Set for allocating passes alone; a reload reads the same voxels again and would count them
      // twice.
      if (countHistogram && yOwned) {
        const int from = own[0][0] - brick.start[0], to = own[0][1] - brick.start[0];
        for (int x = std::max(0, from); x < std::min(w, to); ++x) ++histogram[bins[x]];
      }
    }
    slice.reset();
    voxelsConverted_ += static_cast<int64_t>(w) * h;
    if (progress_ && voxelsToConvert_ > 0) {
      const int percent = static_cast<int>(100 * voxelsConverted_ / voxelsToConvert_);
      if (percent != lastProgress_) {
        lastProgress_ = percent;
        progress_(percent);
      }
    }
  }

  const size_t valueSlot = static_cast<size_t>(SlotOf(b, 0));
  // Texture 0 of a brick holds the values, so this runs in a full build (-1) or a reload of that
  // texture (0), but not in a reload of the table. A texture still in its slot is kept.
  if (!slots_[valueSlot] && only <= 0) {
    const int bytes = floatTexels_ ? 4 : 2;
    std::unique_ptr<jTexObject3D> value(
        factory_->NewTexture3D(w, h, d, bytes, floatTexels_ ? TexelFormat::R32Float : TexelFormat::R16Unorm));
    // A texture the device refused stays without data; the build goes on.
    if (value) value->Create(staging_.data());
    slots_[valueSlot] = std::move(value);
  }

  if (makeEst) {
    jTexObject3D* est = slots_[estSlot].get();
    // The table can be filled only now, since the last slices may still widen a block's range. A
    // failed lock ends the whole pass through BuildTextures.
    if (!est->Lock()) {
      if (message_) message_("...lock est texture", "FAILED to...");
      return false;
    }
    // The pitches are byte strides and may exceed the packed row size, so the addresses are built
    // from them and not from w / 8.
    auto* out = static_cast<uint8_t*>(est->GetData());
    const uint32_t rowPitch = est->GetRowPitch(), depthPitch = est->GetDepthPitch();
    for (int z = 0; z < d / 8; ++z)
      for (int y = 0; y < h / 8; ++y) {
        auto* texel = reinterpret_cast<uint16_t*>(out + static_cast<size_t>(z) * depthPitch +
                                                  static_cast<size_t>(y) * rowPitch);
        for (int x = 0; x < w / 8; ++x) {
          // Block x is stored at x + 1, so offsets 0 to 2 cover the block and the neighbours on
          // both sides. The joint range also bounds a value interpolated across the block's edge.
          uint16_t lo = 65535, hi = 0;
          for (int dz = 0; dz < 3; ++dz)
            for (int dy = 0; dy < 3; ++dy)
              for (int dx = 0; dx < 3; ++dx) {
                const uint16_t* pair =
                    &blocks[((static_cast<size_t>(z + dz) * bh + (y + dy)) * bw + (x + dx)) * 2];
                lo = std::min(lo, pair[0]);
                hi = std::max(hi, pair[1]);
              }
          texel[x * 2] = lo;
          texel[x * 2 + 1] = hi;
        }
      }
    est->Unlock();
  }
  return true;
}

void jVolume3DAcc::ComputeRecordGeometry(int b) {
  const SBrick& brick = bricks_[static_cast<size_t>(b)];
  jMatrix4 w = modelRotation * voxelMatrix;
  const float shift[3] = {origin.x + modelTranslation.x, origin.y + modelTranslation.y,
                          origin.z + modelTranslation.z};
  for (int r = 0; r < 3; ++r) w.m[r][3] += shift[r];
  // TransformDirection ignores the translation column, so the offset is the rotated and scaled
  // step from the volume's origin; position adds the origin and the model translation.
  const jVec3 offset = TransformDirection(
      w, {static_cast<float>(brick.start[0] + 1), static_cast<float>(brick.start[1] + 1),
          static_cast<float>(brick.start[2] + 1)});
  const jVec3 position = offset + jVec3{shift[0], shift[1], shift[2]};
  float core[3], size[3];
  for (int a = 0; a < 3; ++a) {
    size[a] = static_cast<float>(brick.size[a]);
    // The last brick of an axis may reach past the volume: its core ends
    // at the volume's last voxel (voxel i's centre is at i), padded or not.
    const int inside = dims[a] - brick.start[a] - 2;
    core[a] = static_cast<float>(std::max(1, std::min(brick.size[a] - 2, inside)));
  }
  jTextureRecord& value = *records_[static_cast<size_t>(SlotOf(b, 0))];
  value.offset = offset;
  value.position = position;
  value.coreSize = {core[0], core[1], core[2]};
  value.textureSize = {size[0], size[1], size[2]};
  value.border = options_.overlap - 1;
  value.bytesPerTexel = floatTexels_ ? 4 : 2;
  value.unitToTexture = jMatrix4::Identity();
  // Unit 0 is voxel start + 1, the centre of texel 1 (texel j's centre
  // lies at (j + 1/2) / size), so a sample at a voxel's world position
  // reads that voxel's value.
  for (int a = 0; a < 3; ++a) {
    // For size 256 and core 254, unit 0 maps to 1.5 / 256 and unit 1 to 255.5 / 256, the centre of
    // texel 255.
    value.unitToTexture.m[a][a] = core[a] / size[a];
    value.unitToTexture.m[a][3] = 1.5f / size[a];
  }
  value.unitToWorld = worldPreTransform * w * jMatrix4::Diagonal(core[0], core[1], core[2], 1);
  value.unitToWorld.m[0][3] += offset.x;
  value.unitToWorld.m[1][3] += offset.y;
  value.unitToWorld.m[2][3] += offset.z;
  if (hasEST_) {
    jTextureRecord& est = *records_[static_cast<size_t>(SlotOf(b, estSlot_))];
    est.offset = offset;
    est.position = position;
    // A table texel covers 8 voxels, so the sizes shrink by 8, while texture coordinates are
    // fractions of the same box and both matrices carry over unchanged.
    est.coreSize = 0.125f * value.coreSize;
    est.textureSize = 0.125f * value.textureSize;
    est.border = value.border;
    est.bytesPerTexel = 4;
    est.unitToTexture = value.unitToTexture;
    est.unitToWorld = value.unitToWorld;
  }
}

void jVolume3DAcc::ReleaseTextures() {
  // Each record unregisters itself (and so evicts its texture) as it goes.
  records_.clear();
  slots_.clear();
}

// With two textures a brick, slot 5 is brick 2, texture 1, its table. The brick's slices are read
// again, and the result tells whether the slot is filled afterwards.
bool jVolume3DAcc::EnsureResident(int slot) {
  if (slot < 0 || texturesPerBrick_ <= 0) return false;
  const int brick = slot / texturesPerBrick_;
  if (brick >= static_cast<int>(bricks_.size())) return false;
  // Only the asked texture comes back: the manager counts that one.
  rebuildOnly_ = slot % texturesPerBrick_;
  BuildTextures(false, true, brick);
  // Must go back to -1, or a later full build would make just this one kind of texture.
  rebuildOnly_ = -1;
  return slots_[static_cast<size_t>(slot)] != nullptr;
}

// The record survives, so EnsureResident can remake the texture later. Pointers handed out for
// this slot are dead afterwards.
void jVolume3DAcc::EvictTexture(int slot) {
  if (slot >= 0 && static_cast<size_t>(slot) < slots_.size()) slots_[static_cast<size_t>(slot)].reset();
}

// Moves the records without reading voxels or touching textures.
void jVolume3DAcc::SetModelTransformAndUpdate(const jMatrix4& rotation, jVec3 translation) {
  SetModelTransform(rotation, translation);
  BuildTextures(false, false, -1);
}

// Unlike SetModelTransformAndUpdate, this keeps the brick order. The records must exist.
void jVolume3DAcc::SetWorldTransform(const jMatrix4& e) {
  worldPreTransform = e;
  for (int b = 0; b < static_cast<int>(bricks_.size()); ++b) ComputeRecordGeometry(b);
}

jTexObject3D* jVolume3DAcc::AcquireValueTexture(int brick) {
  if (brick < 0 || brick >= brickCount_) return nullptr;
  const size_t slot = static_cast<size_t>(SlotOf(brick, 0));
  // The slot is read after Acquire, so that a texture brought back during that call is the one
  // returned. The volume keeps ownership; pair the call with ReleaseValueTexture.
  records_[slot]->Acquire();
  return slots_[slot].get();
}

jTexObject3D* jVolume3DAcc::AcquireESTTexture(int brick) {
  if (!hasEST_ || brick < 0 || brick >= brickCount_) return nullptr;
  const size_t slot = static_cast<size_t>(SlotOf(brick, estSlot_));
  records_[slot]->Acquire();
  return slots_[slot].get();
}

void jVolume3DAcc::ReleaseValueTexture(int brick) {
  if (brick >= 0 && brick < brickCount_) records_[static_cast<size_t>(SlotOf(brick, 0))]->ReleaseUse();
}

void jVolume3DAcc::ReleaseESTTexture(int brick) {
  if (hasEST_ && brick >= 0 && brick < brickCount_)
    records_[static_cast<size_t>(SlotOf(brick, estSlot_))]->ReleaseUse();
}

// Checked against records_ and not brickCount_, so a released volume gives null, while after a
// failed build the records can still be read.
const jTextureRecord* jVolume3DAcc::GetBrickRecord(int brick) const {
  if (brick < 0 || static_cast<size_t>(SlotOf(brick, 0)) >= records_.size()) return nullptr;
  return records_[static_cast<size_t>(SlotOf(brick, 0))].get();
}

const jTextureRecord* jVolume3DAcc::GetESTRecord(int brick) const {
  if (!hasEST_ || brick < 0 || static_cast<size_t>(SlotOf(brick, estSlot_)) >= records_.size()) return nullptr;
  return records_[static_cast<size_t>(SlotOf(brick, estSlot_))].get();
}

// Orders the bricks by the smallest view depth among their eight core corners. Without a tile the
// order is by index. Call it again when the view or the model transform changes.
void jVolume3DAcc::SortBricks(const jTransformer* tile) {
  for (int i = 0; i < brickCount_; ++i) brickOrder_[static_cast<size_t>(i)] = i;
  if (!tile) return;
  const jMatrix4 rv = modelRotation * voxelMatrix;
  for (int b = 0; b < brickCount_; ++b) {
    const jTextureRecord& r = *records_[static_cast<size_t>(SlotOf(b, 0))];
    float depth = 100000.0f;
    for (const auto& bits : kCornerBits) {
      const jVec3 local{bits[0] * r.coreSize.x, bits[1] * r.coreSize.y, bits[2] * r.coreSize.z};
      const jVec3 world = r.position + TransformDirection(rv, local);
      depth = std::min(depth, tile->WorldToView(world).z);
    }
    brickDepth_[static_cast<size_t>(b)] = depth;
  }
  // Nearest first; a brick once placed is out of the running.
  constexpr float kTaken = std::numeric_limits<float>::infinity();
  for (int i = 0; i < brickCount_; ++i) {
    int best = -1;
    for (int b = 0; b < brickCount_; ++b) {
      const float depth = brickDepth_[static_cast<size_t>(b)];
      // Placed bricks hold infinity and fail the first test. The strict comparison lets the lower
      // index win a tie. When the sort ends brickDepth_ holds these marks, not depths.
      if (depth < 999999.0f && (best < 0 || depth < brickDepth_[static_cast<size_t>(best)])) best = b;
    }
    if (best < 0) break;
    brickOrder_[static_cast<size_t>(i)] = best;
    brickDepth_[static_cast<size_t>(best)] = kTaken;
  }
}

// Writes the brick's corners into members shared by all bricks, so they describe the last one
// prepared, and the volume's own world corners in corners[] are overwritten. An unknown brick
// changes nothing, not even the two depths.
void jVolume3DAcc::PrepareBrick(int brick, const jTransformer& tile, float* nearest, float* farthest) {
  const jTextureRecord* record = GetBrickRecord(brick);
  if (!record) return;
  // The depths are written only if both pointers are given.
  const bool range = nearest && farthest;
  if (range) {
    *farthest = -10000.0f;
    *nearest = 10000.0f;
  }
  const float core[3] = {record->coreSize.x, record->coreSize.y, record->coreSize.z};
  const float size[3] = {record->textureSize.x, record->textureSize.y, record->textureSize.z};
  const float border = static_cast<float>(record->border);
  for (int c = 0; c < 8; ++c) {
    const jVec3 local{kCornerBits[c][0] * core[0], kCornerBits[c][1] * core[1], kCornerBits[c][2] * core[2]};
    corners[c] = TransformPoint(local) + record->offset;
    // With overlap 2 the border is 1, and corner 0 gets 1.5 / size, the same point as unit 0 in
    // the record's unitToTexture.
    cornerTexCoords[c] = {(border + 0.5f + kCornerBits[c][0] * core[0]) / size[0],
                          (border + 0.5f + kCornerBits[c][1] * core[1]) / size[1],
                          (border + 0.5f + kCornerBits[c][2] * core[2]) / size[2]};
    projectedCorners[c] = tile.WorldToView(corners[c]);
    if (range) {
      *farthest = std::max(*farthest, projectedCorners[c].z);
      *nearest = std::min(*nearest, projectedCorners[c].z);
    }
  }
}

}  // namespace vexel
