#pragma once
// What a volume tile should show, computed on the CPU on its own: the rays
// of an orthographic camera through a volume of 16-bit texels, sampled
// trilinearly (voxel i's centre at grid coordinate i, its world position
// origin + i x spacing) from the front face of the sampled box [1, dims - 1]
// (the box the volume's brick cores cover) at a fixed step, within the
// slab's depths: the
// maximum (the nearest of equal maxima keeps its depth) or the running
// mean, then windowed and looked up in a grey table as the present does.
// A volume of one brick per axis has one front face per ray, as here.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace volumetest {

struct SV3 {
  double x = 0, y = 0, z = 0;
};
inline SV3 operator+(SV3 a, SV3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline SV3 operator*(double s, SV3 a) { return {s * a.x, s * a.y, s * a.z}; }
inline double Dot(SV3 a, SV3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

struct SRefVolume {
  int dims[3] = {0, 0, 0};
  double spacing[3] = {1, 1, 1};
  SV3 axes[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};  // orthonormal rows: columns, rows, slices
  SV3 origin;                                       // centre of voxel 0
  std::vector<uint16_t> texels;                     // x fastest
  uint16_t At(int x, int y, int z) const {
    x = std::clamp(x, 0, dims[0] - 1), y = std::clamp(y, 0, dims[1] - 1), z = std::clamp(z, 0, dims[2] - 1);
    return texels[(static_cast<size_t>(z) * dims[1] + y) * dims[0] + x];
  }
  // Trilinear at grid coordinates, as a fraction of 65535.
  double Sample(double gx, double gy, double gz) const {
    const double t[3] = {gx, gy, gz};
    int i[3];
    double f[3];
    for (int a = 0; a < 3; ++a) {
      i[a] = static_cast<int>(std::floor(t[a]));
      f[a] = t[a] - i[a];
    }
    double sum = 0;
    for (int c = 0; c < 8; ++c) {
      const int dx = c & 1, dy = (c >> 1) & 1, dz = (c >> 2) & 1;
      const double wgt = (dx ? f[0] : 1 - f[0]) * (dy ? f[1] : 1 - f[1]) * (dz ? f[2] : 1 - f[2]);
      sum += wgt * At(i[0] + dx, i[1] + dy, i[2] + dz);
    }
    return sum / 65535.0;
  }
  uint16_t Lowest() const { return *std::min_element(texels.begin(), texels.end()); }
  uint16_t Highest() const { return *std::max_element(texels.begin(), texels.end()); }
};

enum class ERefKind { Maximum, Average, VolumeRendering };

// Direct volume rendering's table: entry j (0 to N - 1) holds premultiplied
// (red, green, blue) and minus the opacity per millimetre; it is reached
// with a value v at column frac(256 v) x 256, row v x 256 as the programs
// read it. The light comes along the view; a ray stops below 5 % of its
// light. No empty-space skip: the tile's skip must change nothing.
struct SRefTransfer {
  std::vector<float> colour;  // 4 N
  void Lookup(double v, double q[4]) const {
    const double f = 256.0 * v;
    const int column = std::clamp(static_cast<int>(std::floor((f - std::floor(f)) * 256.0)), 0, 255);
    const int row = std::clamp(static_cast<int>(std::floor(v * 256.0)), 0, 255);
    const size_t j = static_cast<size_t>(row) * 256 + column;
    for (int c = 0; c < 4; ++c) q[c] = j * 4 < colour.size() ? colour[j * 4 + c] : 0.0;
  }
};

struct SRefCamera {
  SV3 centre, u, v, w;  // w: the viewing direction
  double extent = 1;    // half the width in millimetres
  int width = 1, height = 1;
  double step = 0.5;
  double slabFront = -1e9, slabBack = 1e9;  // view depths
};

struct SRefPixel {
  bool reached = false;
  double value = 0;  // fraction of 65535
  int grey = 0;      // after window and table
  int rgb[3] = {0, 0, 0};  // volume rendering's colour
};

inline std::vector<SRefPixel> Composite(const SRefVolume& vol, const SRefCamera& cam, ERefKind kind,
                                        const SRefTransfer* transfer = nullptr) {
  std::vector<SRefPixel> out(static_cast<size_t>(cam.width) * cam.height);
  const double lo = vol.Lowest(), hi = vol.Highest();
  const double span = std::max(hi - lo, 1.0);
  const double aspect = static_cast<double>(cam.width) / cam.height;
  for (int py = 0; py < cam.height; ++py)
    for (int px = 0; px < cam.width; ++px) {
      const double x = ((px + 0.5) / cam.width - 0.5) * 2 * cam.extent;
      const double y = ((py + 0.5) / cam.height - 0.5) * 2 * cam.extent / aspect;
      const SV3 base = cam.centre + x * cam.u + y * cam.v;
      // The ray in grid coordinates: g(z) = g0 + z dg.
      SV3 rel = base + (-1.0) * vol.origin;
      double g0[3], dg[3];
      for (int a = 0; a < 3; ++a) {
        g0[a] = Dot(rel, vol.axes[a]) / vol.spacing[a];
        dg[a] = Dot(cam.w, vol.axes[a]) / vol.spacing[a];
      }
      double enter = -1e30, leave = 1e30;
      for (int a = 0; a < 3; ++a) {
        const double lo_ = 1.0, hi_ = vol.dims[a] - 1.0;
        if (std::fabs(dg[a]) < 1e-12) {
          if (g0[a] < lo_ || g0[a] > hi_) enter = 1e30;
          continue;
        }
        double t1 = (lo_ - g0[a]) / dg[a], t2 = (hi_ - g0[a]) / dg[a];
        if (t1 > t2) std::swap(t1, t2);
        enter = std::max(enter, t1);
        leave = std::min(leave, t2);
      }
      SRefPixel& pixel = out[static_cast<size_t>(py) * cam.width + px];
      if (enter >= leave || leave < cam.slabFront || cam.slabBack < enter) continue;
      double depth = std::max(enter, cam.slabFront);
      const double end = std::min(leave, cam.slabBack);
      if (kind == ERefKind::VolumeRendering) {
        double colour[3] = {0, 0, 0}, T = 1;
        for (; depth < end && T >= 0.05; depth += cam.step) {
          const double p[3] = {g0[0] + depth * dg[0], g0[1] + depth * dg[1], g0[2] + depth * dg[2]};
          const double v = vol.Sample(p[0], p[1], p[2]);
          double q[4];
          transfer->Lookup(v, q);
          double g[3] = {vol.Sample(p[0] + 1, p[1], p[2]) - v, vol.Sample(p[0], p[1] + 1, p[2]) - v,
                         vol.Sample(p[0], p[1], p[2] + 1) - v};
          double length = std::sqrt(g[0] * g[0] + g[1] * g[1] + g[2] * g[2]);
          if (length < 0.001) g[0] = cam.w.x, g[1] = cam.w.y, g[2] = cam.w.z, length = 1;
          const double shade = std::fabs((g[0] * cam.w.x + g[1] * cam.w.y + g[2] * cam.w.z) / length);
          for (int c = 0; c < 3; ++c) colour[c] += T * shade * cam.step * q[c];
          T += T * cam.step * q[3];
        }
        pixel.reached = true;
        for (int c = 0; c < 3; ++c) pixel.rgb[c] = static_cast<int>(std::lround(std::clamp(colour[c], 0.0, 1.0) * 255.0));
        continue;
      }
      double m = 0, n = 0;
      bool first = true;
      while (first || depth < end) {
        const double s = vol.Sample(g0[0] + depth * dg[0], g0[1] + depth * dg[1], g0[2] + depth * dg[2]);
        if (kind == ERefKind::Maximum) {
          m = std::max(m, s);
        } else {
          m = (m * n + s) / (n + 1);
          n += 1;
        }
        depth += cam.step;
        first = false;
      }
      pixel.reached = true;
      pixel.value = m;
      const double windowed = std::clamp((m * 65535.0 - lo) / span, 0.0, 1.0);
      pixel.grey = static_cast<int>(std::floor(windowed * 255.0 + 0.5));
    }
  return out;
}

}  // namespace volumetest
