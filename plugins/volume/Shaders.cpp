/*
 * GLSL sources that cast rays through a volume brick by brick and then turn the gathered result
 * into screen colours. For each brick, kBackFace first stores where the rays leave; a ray caster
 * then marches from the front face to that depth, starting from the result already in tBuffer and
 * writing the updated one. Volume rendering composites front to back, so nearer bricks have to be
 * drawn first. The channels mean different things by mode, so kMaximum and kAverage go with
 * kPresentColourTable, and kVolumeRendering with kPresentVolumeRendering.
 */
#include "plugins/volume/Shaders.h"

namespace qvdepth::shaders {

// GLSL wants the version directive ahead of all other code, so this piece comes first in each
// source; its newline ends the directive before the next literal is joined on.
#define QV_GLSL_HEAD "#version 450 core\n"

// Positions arrive in clip space already. The texture coordinate is scaled about the centre, so a
// factor of 0.5 maps 0 to 0.25 and 1 to 0.75, while z is scaled from 0. Only vTex0 is written, so
// fragment shaders that read vTex1 or vTex2 need kBrickVertex instead.
const char* const kQuadVertex = QV_GLSL_HEAD R"(
layout(location = 0) in vec3 inPosition;
layout(location = 1) in vec3 inTexcoord;
layout(std140, row_major, binding = 0) uniform vsconsts {
  vec4 cResolutionFactor;
  vec4 cTexelCorrect;
  vec4 cZForce;
};
out vec3 vTex0;
void main() {
  gl_Position = vec4(inPosition, 1.0);
  vTex0 = vec3((inTexcoord.xy - 0.5) * cResolutionFactor.xy + 0.5, inTexcoord.z * cResolutionFactor.z);
}
)";

// Hands the fragment stage a position in the volume texture (vTex0), a place in the screen-sized
// buffers (vTex1) and the view depth (vTex2.z). The depth z stays unsqueezed for the ray
// arithmetic; only d goes to the depth test, where z = vZTweak.x gives 0.05 and z = vZTweak.x +
// vZTweak.y gives 0.95. vTex1 is taken from c without dividing by w, so it is right only while w
// is 1, as in a parallel projection. Its y is flipped: clip y 1 becomes 0.
const char* const kBrickVertex = QV_GLSL_HEAD R"(
layout(location = 0) in vec3 inPosition;
layout(location = 1) in vec3 inTexcoord;
layout(std140, row_major, binding = 0) uniform vsbrickconst {
  mat4 mWorld2Proj;
  mat4 mUnit2World;
  mat4 mUnit2Tex;
  vec4 vZTweak;
  vec4 vResolution;
};
out vec3 vTex0;
out vec2 vTex1;
out vec4 vTex2;
void main() {
  vec4 w = mUnit2World * vec4(inPosition, 1.0);
  vec4 p = mWorld2Proj * w;
  float z = p.z + vZTweak.z;
  // The view depth squeezed into 0.05 to 0.95.
  float d = ((z - vZTweak.x) / vZTweak.y) * 0.9 + 0.05;
  vec4 c = vec4(p.x, p.y, d, p.w) * vResolution;
  gl_Position = c;
  vTex0 = (mUnit2Tex * vec4(inPosition, 1.0)).xyz;
  vTex1 = vec2(c.x * 0.5 + 0.5, c.y * -0.5 + 0.5);
  vTex2 = vec4(vZTweak.w, vZTweak.w / vZTweak.y * 0.9, z, d);
}
)";

// Uniform binding 1 holds a differently laid out block here than in the ray casters and the
// presenting shaders, so each pass has to bind its own buffer there.
const char* const kFlatColour = QV_GLSL_HEAD R"(
layout(std140, binding = 1) uniform psflatconsts { vec4 cColor; };
layout(location = 0) out vec4 outColour;
void main() { outColour = cColor; }
)";

// Red receives the view depth of the brick's far side, which StartRay reads as b.x to end the ray.
// The value is not scaled to 0-1, so the target's format has to hold the full range of view
// depths.
const char* const kBackFace = QV_GLSL_HEAD R"(
in vec3 vTex0;
in vec2 vTex1;
in vec4 vTex2;
layout(location = 0) out vec4 outColour;
void main() { outColour = vec4(vTex2.z, 0.0, 0.0, 1.0); }
)";

// Passes on all four channels as they are; they carry ray state rather than plain colour, so a
// target that clamps to 0-1 would lose depths, sample counts and the 2.0 offset on red.
const char* const kCopy = QV_GLSL_HEAD R"(
layout(binding = 3) uniform sampler2D tBuffer;
in vec3 vTex0;
layout(location = 0) out vec4 outColour;
void main() { outColour = texture(tBuffer, vTex0.xy); }
)";

// What the three ray casters share: the slab test and the ray's start.
#define QV_RAY_HEAD                                                        \
  "layout(binding = 0) uniform sampler3D tVolume;\n"                       \
  "layout(binding = 3) uniform sampler2D tBuffer;\n"                       \
  "layout(binding = 7) uniform sampler2D tBackface;\n"                     \
  "layout(std140, binding = 1) uniform psmultidvr {\n"                     \
  "  vec4 cLightDir; vec4 cSpacing; vec4 cVoxelSize; vec4 cZStartStop;\n"  \
  "};\n"                                                                   \
  "in vec3 vTex0;\nin vec2 vTex1;\nin vec4 vTex2;\n"                       \
  "layout(location = 0) out vec4 outColour;\n"                             \
  "bool StartRay(out vec4 r, out vec3 pos, out float depth, out float endDepth) {\n" \
  "  vec4 b = texture(tBackface, vTex1);\n"                                \
  "  r = texture(tBuffer, vTex1);\n"                                       \
  "  float f = vTex2.z;\n"                                                 \
  "  if (b.x < cZStartStop.x || cZStartStop.y < f) return false;\n"        \
  "  if (f < cZStartStop.x) {\n"                                           \
  "    pos = vTex0 + (cZStartStop.x - f) * cSpacing.xyz / cSpacing.w;\n"   \
  "    depth = cZStartStop.x;\n"                                           \
  "  } else {\n"                                                           \
  "    pos = vTex0;\n"                                                     \
  "    depth = f;\n"                                                       \
  "  }\n"                                                                  \
  "  endDepth = min(b.x, cZStartStop.y);\n"                                \
  "  return true;\n"                                                       \
  "}\n"

// The projections' march: the first sample at the start, then one a step
// while the depth is short of the end, each handed to Gather; Result gives
// the output from the running pair.
#define QV_PROJECTION_MAIN                                   \
  "void main() {\n"                                         \
  "  vec4 r;\n"                                             \
  "  vec3 pos;\n"                                           \
  "  float depth, endDepth;\n"                              \
  "  if (!StartRay(r, pos, depth, endDepth)) {\n"           \
  "    outColour = r;\n"                                    \
  "    return;\n"                                           \
  "  }\n"                                                   \
  "  vec2 pair = r.xy;\n"                                   \
  "  pair = Gather(pair, textureLod(tVolume, pos, 0.0).x, depth);\n" \
  "  pos += cSpacing.xyz;\n"                                \
  "  depth += cSpacing.w;\n"                                \
  "  while (depth < endDepth) {\n"                          \
  "    pair = Gather(pair, textureLod(tVolume, pos, 0.0).x, depth);\n" \
  "    pos += cSpacing.xyz;\n"                              \
  "    depth += cSpacing.w;\n"                              \
  "  }\n"                                                   \
  "  outColour = vec4(pair, 0.5, r.w);\n"                   \
  "}\n"

// The maximum and its depth; of equal maxima the nearest keeps its depth.
const char* const kMaximum = QV_GLSL_HEAD QV_RAY_HEAD R"(
vec2 Gather(vec2 pair, float s, float depth) { return pair.x < s ? vec2(s, depth) : pair; }
)" QV_PROJECTION_MAIN;

// The running mean and the number of samples.
const char* const kAverage = QV_GLSL_HEAD QV_RAY_HEAD R"(
vec2 Gather(vec2 pair, float s, float depth) { return vec2((pair.x * pair.y + s) / (pair.y + 1.0), pair.y + 1.0); }
)" QV_PROJECTION_MAIN;

// Direct volume rendering: premultiplied colour through the transfer
// function, shaded by the gradient's angle to the light (two-sided),
// composited front to back; empty 8-cube blocks are skipped 16 steps at a
// time and a ray ends when less than 5 % of its light is left.
const char* const kVolumeRendering = QV_GLSL_HEAD QV_RAY_HEAD R"(
layout(binding = 2) uniform sampler3D tEST;
layout(binding = 5) uniform sampler2D tDVRLUT;
layout(binding = 6) uniform sampler2D tESTLUT;
void main() {
  vec4 r;
  vec3 pos;
  float depth, endDepth;
  if (!StartRay(r, pos, depth, endDepth)) {
    outColour = r;
    return;
  }
  vec3 colour = vec3(r.x >= 0.5 ? r.x - 2.0 : r.x, r.y, r.z);
  float T = r.w;
  int counter = 0;
  while (depth < endDepth) {
    // cZStartStop.z: 1 when the brick has its empty-space table.
    if (counter == 0 && cZStartStop.z > 0.5) {
      vec2 e = texture(tEST, pos).xy;
      float l = texture(tESTLUT, vec2(fract(256.0 * e.x), e.x)).x;
      if (e.y < l) {
        pos += 16.0 * cSpacing.xyz;
        depth += 16.0 * cSpacing.w;
      }
      counter = 16;
    }
    float v = textureLod(tVolume, pos, 0.0).x;
    vec4 q = texture(tDVRLUT, vec2(fract(256.0 * v), v));
    vec3 g = vec3(textureLod(tVolume, pos + vec3(cVoxelSize.x, 0.0, 0.0), 0.0).x - v,
                  textureLod(tVolume, pos + vec3(0.0, cVoxelSize.y, 0.0), 0.0).x - v,
                  textureLod(tVolume, pos + vec3(0.0, 0.0, cVoxelSize.z), 0.0).x - v);
    vec3 n = normalize(length(g) < cVoxelSize.w ? cLightDir.xyz : g);
    float shade = abs(dot(n, cLightDir.xyz));
    vec4 c = vec4(shade, shade, shade, 1.0) * cSpacing.w * q;
    colour += T * c.rgb;
    T += T * c.a;
    pos += cSpacing.xyz;
    depth += cSpacing.w;
    counter -= 1;
    if (T < 0.05) break;
  }
  outColour = vec4(colour.r + 2.0, colour.g, colour.b, T);
}
)";

const char* const kPresentColourTable = QV_GLSL_HEAD R"(
layout(binding = 3) uniform sampler2D tBuffer;
layout(binding = 4) uniform sampler2D tColor;
layout(std140, binding = 1) uniform psmipwl { vec4 cWL; vec4 cBgColor; };
in vec3 vTex0;
layout(location = 0) out vec4 outColour;
void main() {
  vec4 s = texture(tBuffer, vTex0.xy);
  float v = clamp(s.x * cWL.x + cWL.y, 0.0, 1.0);
  vec4 colour = texture(tColor, vec2(v * 0.99609 + 0.00195, 0.5));
  // The table's rows hold red and blue swapped.
  outColour = s.z > 0.0 ? vec4(colour.b, colour.g, colour.r, 1.0) : cBgColor;
}
)";

const char* const kPresentVolumeRendering = QV_GLSL_HEAD R"(
layout(binding = 3) uniform sampler2D tBuffer;
layout(std140, binding = 1) uniform psmipwl { vec4 cWL; vec4 cBgColor; };
in vec3 vTex0;
layout(location = 0) out vec4 outColour;
void main() {
  vec4 s = texture(tBuffer, vTex0.xy);
  outColour = s.x >= 0.5 ? vec4(s.x - 2.0, s.y, s.z, 1.0) : cBgColor;
}
)";

}  // namespace qvdepth::shaders
