/*
 * Renders volumes brick by brick into floating-point tile buffers and composes these into a
 * presented image, with overlays painted on top. InitD3D has to succeed before Draw does anything;
 * it builds the programs, blocks, samplers and tables that the tiles borrow through Pipeline. Draw
 * takes each tile through Clear, one Render per volume and Present, then paints overlays into the
 * finished image. The interaction methods change the active tile's camera or window and set
 * redraw, and do no drawing themselves. GL objects belong to the view and its tiles, so creating
 * and deleting them needs the device's context to be current.
 */
#include "plugins/volume/PluginView.h"

#include <epoxy/gl.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "plugins/libvexel/GlDevice.h"
#include "plugins/volume/Shaders.h"

namespace qvdepth {

using vexel::jMatrix4;
using vexel::jVec3;

namespace {

// The uniform blocks' bytes.
// A gradient shorter than this (in normalized values) is shaded as if it
// faced the light.
constexpr float kGradientFloor = 0.001f;

// WriteBlock copies exactly this many bytes, so the float arrays in Render and Present must match:
// 224 bytes are 56 floats, three 4 by 4 matrices and two vectors of four; 64 bytes are 16 floats,
// 48 are 12 and 32 are 8.
constexpr GLsizeiptr kVsConsts = 48, kVsBrickConst = 224, kPsFlatConsts = 16, kPsMipWl = 32, kPsMultiDvr = 64;

struct SVertex {
  float position[3];
  float texcoord[3];
};
// MakeArray reads the texture coordinate at byte 12 and strides by this size, so padding would
// shift the attributes.
static_assert(sizeof(SVertex) == 24);

// The unit cube's six faces as four-index strips, with their outward normals.
constexpr uint32_t kCubeIndices[24] = {0, 1, 3, 2, 1, 5, 2, 6, 5, 4, 6, 7, 4, 0, 7, 3, 3, 2, 7, 6, 4, 5, 0, 1};
// Entry f belongs to the four indices from f * 4 in kCubeIndices. The second strip, corners 1, 5,
// 2 and 6, is the face x = 1, hence {1, 0, 0}. Reordering one table means reordering the other.
constexpr float kFaceNormals[6][3] = {{0, 0, -1}, {1, 0, 0}, {0, 0, 1}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}};

void WriteBlock(GLuint buffer, const void* data, GLsizeiptr bytes) { glNamedBufferSubData(buffer, 0, bytes, data); }

// Rows are written one after another, so a block read as column-major sees the transpose.
void PutMatrix(float* out, const jMatrix4& m) {
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) out[r * 4 + c] = m.m[r][c];
}

GLuint MakeBlock(GLsizeiptr bytes) {
  GLuint buffer = 0;
  glCreateBuffers(1, &buffer);
  // Storage made this way has a fixed size, and without the dynamic flag glNamedBufferSubData in
  // WriteBlock would fail.
  glNamedBufferStorage(buffer, bytes, nullptr, GL_DYNAMIC_STORAGE_BIT);
  return buffer;
}

// The filter is used for minifying too, without a mipmap mode, so textures with a single level are
// complete.
GLuint MakeSampler(GLint filter) {
  GLuint sampler = 0;
  glCreateSamplers(1, &sampler);
  glSamplerParameteri(sampler, GL_TEXTURE_MIN_FILTER, filter);
  glSamplerParameteri(sampler, GL_TEXTURE_MAG_FILTER, filter);
  // Mirroring makes a coordinate slightly past an edge read texels near that same edge, where
  // plain repeating would fetch from the opposite side.
  for (GLenum wrap : {GL_TEXTURE_WRAP_S, GL_TEXTURE_WRAP_T, GL_TEXTURE_WRAP_R})
    glSamplerParameteri(sampler, wrap, GL_MIRRORED_REPEAT);
  glSamplerParameterf(sampler, GL_TEXTURE_MIN_LOD, 0.0f);
  glSamplerParameteri(sampler, GL_TEXTURE_COMPARE_MODE, GL_NONE);
  return sampler;
}

GLuint MakeArray(GLuint vertices, GLuint indices) {
  GLuint array = 0;
  glCreateVertexArrays(1, &array);
  glVertexArrayVertexBuffer(array, 0, vertices, 0, sizeof(SVertex));
  for (GLuint a = 0; a < 2; ++a) {
    glEnableVertexArrayAttrib(array, a);
    glVertexArrayAttribFormat(array, a, 3, GL_FLOAT, GL_FALSE, a * 12);
    glVertexArrayAttribBinding(array, a, 0);
  }
  if (indices) glVertexArrayElementBuffer(array, indices);
  return array;
}

}  // namespace

// ---------------------------------------------------------------- tiles

CTile::~CTile() { ReleaseBuffers(); }

// Needs a current context. The names are zeroed afterwards, so a second call does nothing and
// MakeBuffers sees that it has to create new ones.
void CTile::ReleaseBuffers() {
  if (resultTarget_) glDeleteFramebuffers(1, &resultTarget_);
  if (backfaceTarget_) glDeleteFramebuffers(1, &backfaceTarget_);
  if (result_) glDeleteTextures(1, &result_);
  if (backface_) glDeleteTextures(1, &backface_);
  result_ = backface_ = resultTarget_ = backfaceTarget_ = 0;
  bufferWidth_ = bufferHeight_ = 0;
}

bool CTile::MakeBuffers() {
  if (rect.width <= 0 || rect.height <= 0) return false;
  // Buffers are kept while the tile's size is unchanged, so this can be called at every draw; a
  // resized tile gets new ones at its next Clear or Render.
  if (result_ && bufferWidth_ == rect.width && bufferHeight_ == rect.height) return true;
  ReleaseBuffers();
  bufferWidth_ = rect.width;
  bufferHeight_ = rect.height;
  const bool result = vexel::jGlView::MakeTarget(GL_RGBA32F, bufferWidth_, bufferHeight_, result_, resultTarget_);
  // The second target is made before result is looked at, so both are attempted even when the
  // first fails.
  return vexel::jGlView::MakeTarget(GL_R32F, bufferWidth_, bufferHeight_, backface_, backfaceTarget_) && result;
}

// Chooses scale and offset so that the histogram's span maps to 0 to 1 for a value normalized by
// 65535. For a span of 1000 to 5000 the scale is 65535 / 4000 and the offset -0.25: texel 1000
// gives 0 and texel 5000 gives 1. Without a usable histogram the full range is taken, with scale 1
// and offset 0.
void CTile::WindowFromVolume(const vexel::jVolume3DAcc& volume) {
  float low = 0, high = 65535;
  if (volume.histogramValid && volume.histogramLastRaw > volume.histogramFirst) {
    low = static_cast<float>(volume.histogramFirst);
    high = static_cast<float>(volume.histogramLastRaw);
  }
  const float span = std::max(high - low, 1.0f);
  windowScale = 65535.0f / span;
  windowOffset = -low / span;
}

void CTile::Clear(CPluginView&) {
  if (!MakeBuffers()) return;
  const float clear[4] = {0, 0, 0, 1};
  // Runs once per tile and draw, before the volumes; their bricks then build on this buffer, and
  // clearing between volumes would lose the earlier ones.
  glClearNamedFramebufferfv(resultTarget_, GL_COLOR, 0, clear);
}

// Each brick is drawn in two passes: its back faces store where a ray leaves it, then its front
// faces start the rays and update the result buffer. A brick therefore depends on those before it,
// which makes the order from SortBricks part of the picture.
void CTile::Render(CPluginView& view, vexel::jVolume3DAcc& volume) {
  if (!MakeBuffers()) return;
  const CPluginView::SPipeline& p = view.Pipeline();
  const GLuint program = kind == ETileKind::Avg ? p.average : kind == ETileKind::Mip ? p.maximum : p.volumeRendering;
  if (!program) return;
  volume.SortBricks(this);
  const jMatrix4 toProjection = WorldToProjection();
  const SSlabDepths slabDepths = GetSlabDepths();
  // Keeps the depth range positive even for a flat or unset one.
  const float range = std::max(backLimit - frontLimit, 1e-3f);

  // Combining with earlier bricks is done by the shader, which reads the result texture itself, so
  // fixed blending would apply it twice.
  glDisable(GL_BLEND);
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_CULL_FACE);
  glViewport(0, 0, bufferWidth_, bufferHeight_);
  glBindVertexArray(p.cubeArray);
  glBindBufferBase(GL_UNIFORM_BUFFER, 0, p.vsbrickconst);
  glBindBufferBase(GL_UNIFORM_BUFFER, 1, p.psmultidvr);
  glBindSampler(0, p.linear);
  glBindSampler(3, p.point);
  glBindSampler(7, p.point);
  // Both textures are also the render targets below, so they are read and written in the same
  // draws. This holds only with the barriers between passes and one fragment per pixel in a pass.
  glBindTextureUnit(3, result_);
  glBindTextureUnit(7, backface_);
  const bool dvr = kind == ETileKind::Dvr;
  if (dvr) {
    for (GLuint unit : {2u, 5u, 6u}) glBindSampler(unit, p.point);
    glBindTextureUnit(5, p.dvrLut);
    glBindTextureUnit(6, p.estLut);
  }

  for (int brick : volume.BrickOrder()) {
    const vexel::jTextureRecord* record = volume.GetBrickRecord(brick);
    vexel::jTexObject3D* texture = volume.AcquireValueTexture(brick);
    const uint32_t name = vexel::GetShaderResourceView(texture);
    // A brick without a record or texture is skipped, but its acquire is still matched by a
    // release.
    if (!record || !name) {
      volume.ReleaseValueTexture(brick);
      continue;
    }
    jMatrix4 unitFromWorld;
    vexel::Invert(record->unitToWorld, unitFromWorld);

    // Floats 0 to 15 hold the projection, 16 to 31 unit to world, 32 to 47 unit to texture, 48 to
    // 51 zTweak and 52 to 55 the resolution.
    float brickBlock[kVsBrickConst / 4] = {};
    PutMatrix(brickBlock, toProjection);
    PutMatrix(brickBlock + 16, record->unitToWorld);
    PutMatrix(brickBlock + 32, record->unitToTexture);
    const float zTweak[4] = {frontLimit, range, 0, step};
    const float resolution[4] = {1, 1, 1, 1};
    std::memcpy(brickBlock + 48, zTweak, sizeof zTweak);
    std::memcpy(brickBlock + 52, resolution, sizeof resolution);
    WriteBlock(p.vsbrickconst, brickBlock, kVsBrickConst);

    // One step along the view in the brick's texture coordinates.
    const jVec3 unitStep = vexel::TransformDirection(unitFromWorld, step * w);
    // The ray advances in texture coordinates, so the step goes from world to the unit cube and
    // from there to the brick's texture. It is recomputed per brick because both matrices come
    // from the brick's record.
    const jVec3 texStep = vexel::TransformDirection(record->unitToTexture, unitStep);
    // The lookup is acquired only for accelerated volume rendering. When it is missing, estName is
    // 0 and the flag in rays[14] tells the shader not to count on it.
    vexel::jTexObject3D* est = dvr && view.acceleratedDvr ? volume.AcquireESTTexture(brick) : nullptr;
    const uint32_t estName = vexel::GetShaderResourceView(est);
    const float rays[16] = {w.x, w.y, w.z, 0, texStep.x, texStep.y, texStep.z, step,
                            1.0f / record->textureSize.x, 1.0f / record->textureSize.y,
                            1.0f / record->textureSize.z, kGradientFloor, slabDepths.front, slabDepths.back,
                            estName ? 1.0f : 0.0f, 0};
    WriteBlock(p.psmultidvr, rays, kPsMultiDvr);
    glBindTextureUnit(0, name);
    if (dvr) glBindTextureUnit(2, estName);

    // A face looks toward the viewer when its outward normal (turned by the
    // inverse transpose of the brick's matrix) points against w.
    bool front[6];
    for (int f = 0; f < 6; ++f) {
      jVec3 n;
      n.x = unitFromWorld.m[0][0] * kFaceNormals[f][0] + unitFromWorld.m[1][0] * kFaceNormals[f][1] +
            unitFromWorld.m[2][0] * kFaceNormals[f][2];
      n.y = unitFromWorld.m[0][1] * kFaceNormals[f][0] + unitFromWorld.m[1][1] * kFaceNormals[f][1] +
            unitFromWorld.m[2][1] * kFaceNormals[f][2];
      n.z = unitFromWorld.m[0][2] * kFaceNormals[f][0] + unitFromWorld.m[1][2] * kFaceNormals[f][1] +
            unitFromWorld.m[2][2] * kFaceNormals[f][2];
      // Only the sign matters, so the normal is not brought to unit length. A face seen exactly
      // edge-on counts as a back face.
      front[f] = vexel::Dot3(n, w) < 0;
    }
    // Strips are drawn one face at a time: face f starts at index f * 4, which is byte f * 16.
    // Together the two calls draw each face once, split by front.
    auto drawFaces = [&](bool wanted) {
      for (int f = 0; f < 6; ++f)
        if (front[f] == wanted)
          glDrawElements(GL_TRIANGLE_STRIP, 4, GL_UNSIGNED_INT,
                         reinterpret_cast<const void*>(static_cast<uintptr_t>(f) * 4 * sizeof(uint32_t)));
    };
    // The back faces' depth, then the rays from the front faces; each
    // pixel of the brick reads and writes its own result texel once.
    glBindFramebuffer(GL_FRAMEBUFFER, backfaceTarget_);
    glUseProgram(p.backFace);
    drawFaces(false);
    // Makes the exit depths just written visible to the texture reads of the next pass. The
    // barrier after the front faces does the same for the result, which the next brick reads.
    glTextureBarrier();
    glBindFramebuffer(GL_FRAMEBUFFER, resultTarget_);
    glUseProgram(program);
    drawFaces(true);
    glTextureBarrier();
    volume.ReleaseValueTexture(brick);
    if (est) volume.ReleaseESTTexture(brick);
  }
  glBindVertexArray(0);
  // The early returns above do not get here, so a tile that could not be rendered keeps its redraw
  // request.
  redraw = 0;
}

void CTile::Present(CPluginView& view) {
  // The result has to exist already; Clear or Render creates it. Present neither makes nor resizes
  // it.
  if (!result_ || !view.BindTarget()) return;
  const CPluginView::SPipeline& p = view.Pipeline();
  glDisable(GL_BLEND);
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_CULL_FACE);
  glViewport(rect.x, rect.y, rect.width, rect.height);
  const float factor[12] = {1, 1, 1, 0};
  WriteBlock(p.vsconsts, factor, kVsConsts);
  // The first two floats turn a stored value into a display value as value x scale + offset, so a
  // changed window needs no new values from the volume.
  const float wl[8] = {windowScale, windowOffset, 0, 0, p.background[0], p.background[1], p.background[2],
                       p.background[3]};
  WriteBlock(p.psmipwl, wl, kPsMipWl);
  glBindBufferBase(GL_UNIFORM_BUFFER, 0, p.vsconsts);
  glBindBufferBase(GL_UNIFORM_BUFFER, 1, p.psmipwl);
  // The buffer has the tile's size: it is read texel for texel.
  glBindTextureUnit(3, result_);
  glBindSampler(3, p.point);
  // DefaultColour indexes the array directly and has to stay within 0 to kColourTables - 1.
  glBindTextureUnit(4, p.colourTables[view.DefaultColour()]);
  glBindSampler(4, p.point);
  glUseProgram(kind == ETileKind::Dvr ? p.presentVr : p.presentColour);
  glBindVertexArray(p.quadArray);
  glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
  glBindVertexArray(0);
}

// ----------------------------------------------------------------- view

CPluginView::~CPluginView() {
  if (Device() && Device()->MakeCurrent()) {
    // Tiles delete GL objects in their destructors, so they are reset here, while the context is
    // current, and not left to the member destructors that run later.
    for (auto& tile : tiles_) tile.reset();
    ReleasePipeline();
  }
}

// Copes with a half-built pipeline: zero names are skipped, so InitD3D can call it from whichever
// step failed.
void CPluginView::ReleasePipeline() {
  for (GLuint program : {p_.backFace, p_.flat, p_.copy, p_.maximum, p_.average, p_.volumeRendering, p_.presentColour,
                         p_.presentVr})
    if (program) glDeleteProgram(program);
  const GLuint buffers[] = {p_.vsconsts, p_.vsbrickconst, p_.psflatconsts, p_.psmipwl, p_.psmultidvr,
                            p_.lines, p_.cubeVertices, p_.quadVertices, p_.cubeIndices, p_.fanIndices};
  for (GLuint b : buffers)
    if (b) glDeleteBuffers(1, &b);
  for (GLuint s : {p_.linear, p_.point})
    if (s) glDeleteSamplers(1, &s);
  for (GLuint a : {p_.cubeArray, p_.quadArray})
    if (a) glDeleteVertexArrays(1, &a);
  for (GLuint t : p_.colourTables)
    if (t) glDeleteTextures(1, &t);
  for (GLuint t : {p_.dvrLut, p_.estLut})
    if (t) glDeleteTextures(1, &t);
  // The names go back to zero, which makes a second release harmless. The background colour lives
  // in p_ too and is cleared with them; InitD3D sets it again.
  p_ = SPipeline{};
  ready_ = false;
}

// A program that fails to build returns 3 and a later object 4. Both release everything made so
// far, leave error for the caller and keep ready_ false, which makes Draw return false.
int CPluginView::InitD3D(vexel::jGlDevice* device, int width, int height, uint32_t background, std::string& error) {
  SetDevice(device);
  if (!device || !device->MakeCurrent()) {
    error = "no device";
    return 0;
  }
  int stage = 3;
  // The depth range 0 to 1 and row 0 at the top, as the programs' depth and
  // texel-row arithmetic is written.
  glClipControl(GL_UPPER_LEFT, GL_ZERO_TO_ONE);
  NewSwapChain(width, height);

  const float red = (background & 0xFF) / 255.0f, green = ((background >> 8) & 0xFF) / 255.0f,
              blue = ((background >> 16) & 0xFF) / 255.0f;
  p_.background[0] = red;
  p_.background[1] = green;
  p_.background[2] = blue;
  p_.background[3] = 0.99f;
  // Red and blue change places while green and the top byte stay: 0x00112233 becomes 0x00332211.
  backgroundPacked_ = ((background >> 16) & 0xFF) | (background & 0xFF00) | ((background & 0xFF) << 16) |
                      (background & 0xFF000000u);

  struct SPair {
    uint32_t* program;
    const char* vertex;
    const char* fragment;
  };
  // The tile and screen passes share the quad vertex program and the ones that draw bricks share
  // the brick one, so a change in either vertex stage touches its whole group.
  const SPair pairs[] = {{&p_.flat, shaders::kQuadVertex, shaders::kFlatColour},
                         {&p_.copy, shaders::kQuadVertex, shaders::kCopy},
                         {&p_.presentColour, shaders::kQuadVertex, shaders::kPresentColourTable},
                         {&p_.presentVr, shaders::kQuadVertex, shaders::kPresentVolumeRendering},
                         {&p_.backFace, shaders::kBrickVertex, shaders::kBackFace},
                         {&p_.maximum, shaders::kBrickVertex, shaders::kMaximum},
                         {&p_.average, shaders::kBrickVertex, shaders::kAverage},
                         {&p_.volumeRendering, shaders::kBrickVertex, shaders::kVolumeRendering}};
  for (const SPair& pair : pairs) {
    *pair.program = MakeProgram(pair.vertex, pair.fragment, error);
    if (!*pair.program) {
      ReleasePipeline();
      return stage;
    }
  }
  p_.linear = MakeSampler(GL_LINEAR);
  p_.point = MakeSampler(GL_NEAREST);
  p_.vsconsts = MakeBlock(kVsConsts);
  p_.vsbrickconst = MakeBlock(kVsBrickConst);
  p_.psflatconsts = MakeBlock(kPsFlatConsts);
  p_.psmipwl = MakeBlock(kPsMipWl);
  p_.psmultidvr = MakeBlock(kPsMultiDvr);

  stage = 4;
  glCreateBuffers(1, &p_.lines);
  glNamedBufferData(p_.lines, 128 * sizeof(SVertex), nullptr, GL_DYNAMIC_DRAW);
  SVertex cube[8] = {};
  // Corner numbers must agree with kCubeIndices: 0 to 3 go round the face z = 0 and 4 to 7 repeat
  // them at z = 1.
  for (int c = 0; c < 8; ++c) {
    const int bits[8][3] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}};
    for (int a = 0; a < 3; ++a) cube[c].position[a] = static_cast<float>(bits[c][a]);
  }
  glCreateBuffers(1, &p_.cubeVertices);
  glNamedBufferData(p_.cubeVertices, sizeof cube, cube, GL_DYNAMIC_DRAW);
  // The order is that of a strip: top left, top right, bottom left, bottom right. With the
  // upper-left clip origin, y = 1 lands in row 0, where the texture's second coordinate is 0 as
  // well, so images are not flipped.
  const SVertex quad[4] = {{{-1, 1, 0}, {0, 0, 0}}, {{1, 1, 0}, {1, 0, 0}}, {{-1, -1, 0}, {0, 1, 0}}, {{1, -1, 0}, {1, 1, 0}}};
  glCreateBuffers(1, &p_.quadVertices);
  glNamedBufferData(p_.quadVertices, sizeof quad, quad, GL_DYNAMIC_DRAW);
  glCreateBuffers(1, &p_.cubeIndices);
  glNamedBufferData(p_.cubeIndices, sizeof kCubeIndices, kCubeIndices, GL_DYNAMIC_DRAW);
  uint32_t fan[60];
  // Twenty triangles share vertex 0: the first is 0, 1, 2 and the last 0, 20, 21, which fills the
  // 60 entries.
  for (uint32_t k = 2; k <= 21; ++k) {
    fan[(k - 2) * 3] = 0;
    fan[(k - 2) * 3 + 1] = k - 1;
    fan[(k - 2) * 3 + 2] = k;
  }
  glCreateBuffers(1, &p_.fanIndices);
  glNamedBufferData(p_.fanIndices, sizeof fan, fan, GL_DYNAMIC_DRAW);
  p_.cubeArray = MakeArray(p_.cubeVertices, p_.cubeIndices);
  p_.quadArray = MakeArray(p_.quadVertices, 0);
  if (!p_.cubeArray || !p_.quadArray) {
    error = "create vertex buffer (2)";
    ReleasePipeline();
    return stage;
  }

  // The nine colour tables, 16 rows of 256 entries, red and blue exchanged
  // in each texel (the present exchanges them back).
  for (int i = 0; i < kColourTables; ++i) {
    const uint8_t* table = ColourTable(i);
    std::vector<uint8_t> texels(256 * 16 * 4);
    for (int row = 0; row < 16; ++row)
      for (int j = 0; j < 256; ++j) {
        uint8_t* t = &texels[static_cast<size_t>((row * 256 + j) * 4)];
        // The table holds red, green, blue triples. The same 256 entries go into each of the 16
        // rows, so the row read does not change the colour.
        t[0] = table[j * 3 + 2], t[1] = table[j * 3 + 1], t[2] = table[j * 3], t[3] = 0;
      }
    glCreateTextures(GL_TEXTURE_2D, 1, &p_.colourTables[i]);
    glTextureStorage2D(p_.colourTables[i], 1, GL_RGBA8, 256, 16);
    glTextureSubImage2D(p_.colourTables[i], 0, 0, 0, 256, 16, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
  }
  // The transfer-function table and its empty-space lookup, filled when
  // the materials or the first volume change.
  glCreateTextures(GL_TEXTURE_2D, 1, &p_.dvrLut);
  glTextureStorage2D(p_.dvrLut, 1, GL_RGBA16F, 256, 256);
  glCreateTextures(GL_TEXTURE_2D, 1, &p_.estLut);
  glTextureStorage2D(p_.estLut, 1, GL_R16, 256, 256);
  {
    const std::vector<float> zero(256 * 256 * 4, 0.0f);
    glTextureSubImage2D(p_.dvrLut, 0, 0, 0, 256, 256, GL_RGBA, GL_FLOAT, zero.data());
    const std::vector<uint16_t> none(256 * 256, 0xFFFF);
    glTextureSubImage2D(p_.estLut, 0, 0, 0, 256, 256, GL_RED, GL_UNSIGNED_SHORT, none.data());
  }
  // GL keeps an error until it is read, so this one check covers the object creation above.
  ready_ = glGetError() == GL_NO_ERROR;
  if (!ready_) {
    error = "the pipeline's objects";
    ReleasePipeline();
    return stage;
  }
  return 0;
}

void CPluginView::Resize(int width, int height) {
  if (!Device()) return;
  // The new size has to be in place first, since PlaceTiles divides Width() and Height() into
  // cells.
  NewSwapChain(width, height);
  PlaceTiles();
}

void CPluginView::PlaceTiles() {
  if (rows_ <= 0 || columns_ <= 0) return;
  // Whole-pixel cells: a width of 1000 in 3 columns gives cells of 333, starting at 0, 333 and
  // 666, and the last pixel column stays background.
  const int cellWidth = Width() / columns_, cellHeight = Height() / rows_;
  for (int i = 0; i < rows_ * columns_ && i < 9; ++i)
    if (CTile* tile = tiles_[static_cast<size_t>(i)].get()) {
      tile->SetViewport({(i % columns_) * cellWidth, (i / columns_) * cellHeight, cellWidth, cellHeight});
      tile->redraw = 2;
    }
}

// Drops every tile and builds one that looks at the volume's centre. Rotation and centre are set
// before SetDepthRange, the order the other camera methods keep too, and PlaceTiles comes last
// because it reaches the tile through tiles_.
void CPluginView::SetSingleTile(ETileKind kind, ESlabMode slab, EOrientation orientation,
                                const vexel::jVolume3DAcc& volume) {
  for (auto& tile : tiles_) tile.reset();
  rows_ = columns_ = 1;
  activeTile_ = 0;
  auto tile = std::make_unique<CTile>();
  tile->kind = kind;
  tile->slab = slab;
  jVec3 x, y, step;
  OrientationAxes(orientation, x, y, step);
  tile->SetRotation(x, y, step);
  jVec3 centre;
  // The weight of an eighth on the corners gives their mean, the middle of the box.
  for (const jVec3& c : volume.corners) centre = centre + 0.125f * c;
  tile->centre = centre;
  tile->SetDepthRange(volume.corners);
  tile->extent = FitExtent(Width(), Height(), 0.5f * volume.extent);
  // Half the smallest voxel spacing: spacings of 0.7, 0.7 and 3 give 0.35, so a ray along the
  // finest axis samples each voxel about twice.
  tile->step = 0.5f * std::min({volume.spacing.x, volume.spacing.y, volume.spacing.z});
  tile->WindowFromVolume(volume);
  tiles_[0] = std::move(tile);
  PlaceTiles();
}

// Swaps in a new tile that keeps the old camera, window and step. Doing nothing for an unchanged
// kind keeps its buffers.
void CPluginView::SetTileKind(ETileKind kind) {
  CTile* old = Tile(activeTile_);
  if (!old || old->kind == kind) return;
  auto tile = std::make_unique<CTile>();
  // Copies the camera part alone. The GL names stay with the old tile, whose destructor deletes
  // them; the new tile makes its own at the next draw.
  static_cast<CTileCamera&>(*tile) = static_cast<const CTileCamera&>(*old);
  tile->windowScale = old->windowScale;
  tile->windowOffset = old->windowOffset;
  tile->step = old->step;
  tile->kind = kind;
  if (kind == ETileKind::Dvr) {
    // Volume rendering is given some depth: a planar tile becomes a thick one, and the half
    // thickness is raised to the default if it is smaller.
    if (tile->slab == ESlabMode::Planar) tile->slab = ESlabMode::Thick;
    tile->halfThickness = std::max(tile->halfThickness, defaultHalfThickness);
  }
  tiles_[static_cast<size_t>(activeTile_)] = std::move(tile);
  PlaceTiles();
}

void CPluginView::SetSlabMode(ESlabMode mode) {
  CTile* tile = Tile(activeTile_);
  if (!tile) return;
  // Asking for Thick while already thick resets the thickness to the default. Coming from another
  // mode, a positive thickness set earlier is kept.
  if (mode == ESlabMode::Thick && tile->slab == ESlabMode::Thick) tile->halfThickness = defaultHalfThickness;
  if (mode == ESlabMode::Thick && tile->halfThickness <= 0) tile->halfThickness = defaultHalfThickness;
  tile->slab = mode;
  tile->redraw = 2;
}

void CPluginView::SetOrientation(EOrientation orientation, bool force, const vexel::jVolume3DAcc& volume) {
  CTile* tile = Tile(activeTile_);
  if (!tile) return;
  jVec3 x, y, step;
  OrientationAxes(orientation, x, y, step);
  tile->SetRotation(x, y, step);
  // Without force the tile turns about its present centre and keeps its zoom; with it, the view is
  // also recentred and fitted to the volume.
  if (force) {
    jVec3 centre;
    for (const jVec3& c : volume.corners) centre = centre + 0.125f * c;
    tile->centre = centre;
    tile->extent = FitExtent(Width(), Height(), 0.5f * volume.extent);
  }
  tile->SetDepthRange(volume.corners);
  tile->redraw = 2;
}

void CPluginView::SetThickness(float total) {
  CTile* tile = Tile(activeTile_);
  if (!tile) return;
  tile->slab = ESlabMode::Thick;
  // The caller gives the whole thickness: 10 is stored as 5, which SlabLabel doubles again for
  // display.
  tile->halfThickness = 0.5f * total;
  tile->precast = 0;
  tile->redraw = 2;
}

namespace {
// Inside the box of the volume's corners, in its own axes.
bool InsideBox(jVec3 point, const vexel::jVolume3DAcc& volume) {
  // Corners 1, 4 and 3 are the neighbours of corner 0 along the three edges. The projection on an
  // edge, divided by its squared length, is the fraction of the way along: 50 into an edge of 200
  // gives 10000 / 40000 = 0.25. This assumes edges at right angles.
  const jVec3 rel = point - volume.corners[0];
  const jVec3 axes[3] = {volume.corners[1] - volume.corners[0], volume.corners[4] - volume.corners[0],
                         volume.corners[3] - volume.corners[0]};
  for (const jVec3& a : axes) {
    const float length2 = vexel::Dot3(a, a);
    // An edge without length counts as inside, which also avoids dividing by zero. A NaN point
    // fails the test below.
    const float t = length2 > 0 ? vexel::Dot3(rel, a) / length2 : 0;
    if (!(t >= 0 && t <= 1)) return false;
  }
  return true;
}

jVec3 Turned(jVec3 axis, float degrees, jVec3 d) { return vexel::TransformDirection(vexel::AxisAngleMatrix(axis, degrees), d); }
}  // namespace

bool CPluginView::MoveSlices(int n, const vexel::jVolume3DAcc& volume) {
  CTile* tile = Tile(activeTile_);
  if (!tile) return false;
  // Two steps are one smallest voxel spacing, as SetSingleTile sets step. With step 0.35, n = 3
  // moves the centre by 2.1 along w and a negative n moves it back. A move that would leave the
  // volume changes nothing and returns false.
  const jVec3 centre = tile->centre + (static_cast<float>(n) * 2.0f * tile->step) * tile->w;
  if (!InsideBox(centre, volume)) return false;
  tile->centre = centre;
  tile->SetDepthRange(volume.corners);
  tile->redraw = 2;
  return true;
}

int CPluginView::TileAt(int x, int y) const {
  // Tile edges are inclusive on both sides, so neighbours share a pixel line; counting down gives
  // it to the higher index. With cells 333 wide, x = 333 belongs to the second column.
  for (int i = 8; i >= 0; --i)
    if (const CTile* tile = Tile(i)) {
      const SPixelRect& r = tile->rect;
      if (x >= r.x && x <= r.x + r.width && y >= r.y && y <= r.y + r.height) return i;
    }
  return -1;
}

void CPluginView::SelectTileAt(int x, int y) {
  if (rows_ <= 0 || columns_ <= 0) return;
  // A point outside all tiles stores -1, so the methods that act on the active tile then need Tile
  // to return null for it.
  activeTile_ = TileAt(x, y);
}

bool CPluginView::PanInPlane(float dx, float dy, const vexel::jVolume3DAcc& volume) {
  CTile* tile = Tile(activeTile_);
  if (!tile || tile->rect.width <= 0) return false;
  // extent is half the width shown: 125 over 500 pixels is 0.5 mm per pixel, so a drag of 10
  // pixels shifts the centre by 5 mm. It is subtracted below so that the picture follows the
  // pointer.
  const float mmPerPixel = 2.0f * tile->extent / static_cast<float>(tile->rect.width);
  const jVec3 centre = tile->centre - (dx * mmPerPixel) * tile->u - (dy * mmPerPixel) * tile->v;
  if (!InsideBox(centre, volume)) return false;
  tile->centre = centre;
  tile->SetDepthRange(volume.corners);
  tile->redraw = 2;
  return true;
}

void CPluginView::Zoom(float dy, const vexel::jVolume3DAcc& volume) {
  CTile* tile = Tile(activeTile_);
  if (!tile) return;
  const jVec3 diagonal = volume.corners[6] - volume.corners[0];
  const float longest = std::sqrt(vexel::Dot3(diagonal, diagonal));
  // The half width stays between 5 and the volume's diagonal, corner 0 to corner 6. The inner max
  // keeps the limits in order for a volume smaller than 5.
  tile->extent = std::min(std::max(5.0f, tile->extent + dy), std::max(5.0f, longest));
  tile->redraw = 2;
}

void CPluginView::Rotate(float dx, float dy, const vexel::jVolume3DAcc& volume) {
  CTile* tile = Tile(activeTile_);
  if (!tile) return;
  const jVec3 z{0, 0, 1};
  // The horizontal drag turns all three axes about the volume space's z. The vertical drag then
  // turns y and w about the already turned x, which it leaves unchanged; swapping the two would
  // give another orientation.
  jVec3 x = Turned(z, dx, tile->u), y = Turned(z, dx, tile->v), w = Turned(z, dx, tile->w);
  y = Turned(x, dy, y);
  w = Turned(x, dy, w);
  tile->SetRotation(x, y, w);
  tile->SetDepthRange(volume.corners);
  tile->redraw = 2;
}

// Answers -1 without an active tile, 1 inside the bands at the left and right edges and 0
// elsewhere. A Full slab has no band.
int CPluginView::IsInSliceBand(int x, int) const {
  const CTile* tile = Tile(activeTile_);
  if (!tile) return -1;
  if (tile->slab == ESlabMode::Full) return 0;
  // A view 800 wide has bands of 120 pixels, below 120 and above 680; one 400 wide has bands of
  // 100.
  const int band = std::min(Width() / 4, 120);
  return x < band || x > Width() - band ? 1 : 0;
}

void CPluginView::DragSlab(float d) {
  CTile* tile = Tile(activeTile_);
  if (!tile) return;
  if (tile->slab == ESlabMode::Full && d < 0) {
    tile->slab = ESlabMode::Thick;
    tile->precast = 0;
    // Leaving Full starts from the slab that just reaches the farther limit: limits of -80 and 60
    // give 80. The drag distance itself is first applied by the next call.
    tile->halfThickness = std::max(-tile->frontLimit, tile->backLimit);
  } else if (d != 0) {
    if (tile->slab == ESlabMode::Planar && d > 0) {
      tile->slab = ESlabMode::Thick;
      tile->halfThickness = d;
    }
    tile->halfThickness += d;
    if (tile->kind == ETileKind::Dvr) tile->halfThickness = std::max(tile->halfThickness, defaultHalfThickness);
    // Shrinking past zero ends in Planar, with the thickness set to exactly 0.
    if (tile->halfThickness < 0) {
      tile->slab = ESlabMode::Planar;
      tile->halfThickness = 0;
    } else if (tile->frontLimit > -tile->halfThickness && tile->halfThickness > tile->backLimit) {
      // Reached when the slab passes both limits: a half thickness of 90 covers -80 to 60, while
      // 70 does not reach the front and stays Thick.
      tile->slab = ESlabMode::Full;
    } else {
      tile->slab = ESlabMode::Thick;
    }
  }
  tile->redraw = 2;
}

void CPluginView::MovePrecast(float d) {
  CTile* tile = Tile(activeTile_);
  // Precast changes only for a Full slab; SetThickness and leaving Full by dragging put it back to
  // 0.
  if (!tile || tile->slab != ESlabMode::Full) return;
  tile->precast += d;
  tile->redraw = 2;
}

void CPluginView::WindowLevelDrag(float dx, float dy) {
  CTile* tile = Tile(activeTile_);
  // A zero scale has no width to invert.
  if (!tile || tile->windowScale == 0) return;
  // value x scale + offset: the window is 1 / scale wide about its level.
  const float width = 1.0f / tile->windowScale, level = (0.5f - tile->windowOffset) * width;
  // Values are normalized, so 512 pixels of drag cover the whole range, and the floor on the width
  // keeps the new scale finite. From scale 4 and offset -0.5, width and level are both 0.25; dx =
  // 128 widens to 0.5, which gives scale 2 and offset 0.
  const float newWidth = std::max(1.0f / 65535.0f, width + dx / 512.0f), newLevel = level + dy / 512.0f;
  tile->windowScale = 1.0f / newWidth;
  tile->windowOffset = 0.5f - newLevel / newWidth;
  tile->redraw = 2;
}

void CPluginView::LoadProfile(const std::string& materials, const std::string& activeNames, int defaultColour) {
  materials_.clear();
  std::optional<MaterialList> parsed;
  // Text of two characters or fewer counts as no profile. That case and a failed parse both load
  // the factory presets.
  if (materials.size() > 2) parsed = ParseTransferFunctionText(materials);
  if (parsed) {
    materials_ = std::move(*parsed);
  } else {
    LoadFactoryPresets(materials_);
  }
  activeNames_ = activeNames;
  SetDefaultColour(defaultColour);
}

void CPluginView::RebuildAutoMaterials(const vexel::jVolume3DAcc& volume) {
  const TFMaterial* grey = FindMaterialContaining(materials_, "^grayscale");
  const TFMaterial* colour = FindMaterialContaining(materials_, "^color");
  // The flags are copied before the removal below, because grey and colour point at materials that
  // it may destroy.
  const bool greyOn = grey && grey->enabled, colourOn = colour && colour->enabled;
  RemoveMaterialsContaining(materials_, "^");
  double lo = 0, hi = 0;
  // If no window is found, the automatic materials stay removed and only the others are tabulated.
  if (volume.FindDensestWindow(95.0, lo, hi)) {
    // lo and hi are fractions of the texel range, scaled back here before the conversion to
    // modality values: by High - Low for float texels, by 65535 otherwise.
    const double range = volume.FloatTexels() ? static_cast<double>(volume.High()) - volume.Low() : 65535.0;
    const int c = volume.TextureToModality(lo * range), e = volume.TextureToModality(hi * range);
    // A tenth is trimmed from each end: a window of 0 to 1000 becomes a ramp from 100 to 900.
    const int f = (e - c) / 10;
    auto g = MakeGrayscaleMaterial("^grayscale", static_cast<float>(c + f), static_cast<float>(e - f));
    g->enabled = greyOn;
    materials_.push_back(std::move(g));
    if (defaultColour_ >= 1 && defaultColour_ <= 7) {
      auto m = MakeColorMaterial("^color", static_cast<float>(c + f), static_cast<float>(e - f), ColourTable(defaultColour_));
      m->enabled = colourOn;
      materials_.push_back(std::move(m));
    }
  }
  // Names are applied after the new materials are in the list, so that they can match those as
  // well, and the tables are filled last from the final state.
  ApplyActiveNames(materials_, activeNames_);
  RefreshTransferFunction(volume);
}

void CPluginView::RefreshTransferFunction(const vexel::jVolume3DAcc& volume) {
  // The upper limit is the number of texels in a 256 by 256 table. The tables are filled even
  // without a device; only the upload needs one.
  const int n = std::clamp(volume.histogramLastRaw, 0, 65536);
  tables_ = FillTransferTables(materials_, n, [&](int j) { return volume.TextureToModality(j); });
  if (!Device() || !Device()->MakeCurrent() || !p_.dvrLut) return;
  // Entry j at column j mod 256, row j div 256; texels past N keep what they held.
  const int rows = (n + 255) / 256;
  std::vector<float> colour(static_cast<size_t>(rows) * 256 * 4, 0.0f);
  std::vector<uint16_t> skip(static_cast<size_t>(rows) * 256, 0xFFFF);
  std::copy(tables_.colour.begin(), tables_.colour.end(), colour.begin());
  std::copy(tables_.skip.begin(), tables_.skip.end(), skip.begin());
  if (rows > 0) {
    glTextureSubImage2D(p_.dvrLut, 0, 0, 0, 256, rows, GL_RGBA, GL_FLOAT, colour.data());
    glTextureSubImage2D(p_.estLut, 0, 0, 0, 256, rows, GL_RED, GL_UNSIGNED_SHORT, skip.data());
  }
  for (auto& tile : tiles_)
    if (tile && tile->kind == ETileKind::Dvr) tile->redraw = 2;
}

// Returns false when the pipeline is not ready, the target cannot be bound or the image cannot be
// presented. In the last case the tiles have been rendered but no overlays are drawn.
bool CPluginView::Draw(vexel::jVolume3DAcc* const* volumes, int count) {
  if (!ready_ || !BindTarget()) return false;
  glViewport(0, 0, Width(), Height());
  glClearBufferfv(GL_COLOR, 0, p_.background);
  for (auto& tile : tiles_) {
    if (!tile) continue;
    tile->Clear(*this);
    // Stops at the first null volume, so the pointers have to be packed at the front, and at most
    // 16 are drawn.
    for (int i = 0; i < count && i < 16 && volumes[i]; ++i) tile->Render(*this, *volumes[i]);
    tile->Present(*this);
  }
  // Overlays are painted into the presented image, so they have to wait until this has filled it.
  if (!jGlView::Present()) return false;
  DrawOverlays();
  return true;
}

bool CPluginView::WorldAt(float x, float y, vexel::jVec3& world) const {
  const CTile* tile = Tile(activeTile_);
  if (!tile || !std::isfinite(x) || !std::isfinite(y)) return false;
  vexel::jVec3 view = tile->PixelToView(x - static_cast<float>(tile->rect.x), y - static_cast<float>(tile->rect.y));
  const SSlabDepths slab = tile->GetSlabDepths();
  // A pixel alone gives no depth, so the middle of the slab is used: a front of -10 and a back of
  // 30 give 10.
  view.z = 0.5f * (slab.front + slab.back);
  world = tile->ViewToWorld(view);
  return true;
}

void CPluginView::EnableOverlays(const std::string& family, int size) {
  text_ = std::make_unique<vexel::jGlText>(family, size);
}

void CPluginView::DrawOverlays() {
  // No text is set up until EnableOverlays is called, and without it the frame, marks and cube are
  // left out too.
  if (!text_) return;
  COverlayPainter paint(PresentedImage(), Width(), Height(), *text_);
  const uint32_t textColour = colours.Of(15, 0x00FFFF), textShadow = colours.ShadowOf(textColour);
  bool downloading = false;
  const std::string status = StatusLine(statusText, completions, false, downloading);
  if (!status.empty()) paint.Text(2, 2, status, textColour, textShadow);
  int w = 0, h = 0;
  if (rows_ > 0 && Tile(0)) {
    const std::string label = SlabLabel(*Tile(0));
    paint.Measure(label, w, h);
    paint.Text(static_cast<float>(Width() - w - 5), 5, label, textColour, textShadow);
  } else {
    const std::string waiting = downloading ? "Waiting for images to download..." : "Drop series to reconstruct...";
    paint.Measure(waiting, w, h);
    paint.Text(static_cast<float>((Width() - w) / 2), static_cast<float>((Height() - h) / 2), waiting, textColour,
               textShadow);
    return;
  }
  if (const CTile* active = Tile(activeTile_); active && !measuring && probeValue > -99990) {
    char text[48];
    // The leading newline puts the value on the line below the status text, since both are drawn
    // from the same corner.
    std::snprintf(text, sizeof text, "%s%.1f", !status.empty() && activeTile_ == 0 ? "\nM=" : "M=",
                  static_cast<double>(probeValue));
    paint.Text(2, 2, text, textColour, textShadow);
  }
  for (const auto& tile : tiles_) {
    if (!tile) continue;
    const std::string precast = PrecastLabel(tile->precast);
    if (precast.empty()) continue;
    paint.Measure(precast, w, h);
    const SPixelRect& r = tile->rect;
    paint.Text(static_cast<float>(r.x + (r.width - w) / 2), static_cast<float>(r.y + r.height - 3 - h), precast,
               0x0000FF, 0xFFFFFF);
  }
  const uint32_t cyan = 0xFFFF00, cube = colours.Of(13, 0xFFFF00);
  const uint32_t annotationColour = colours.Of(8, 0x00FFFF), measureColour = colours.Of(8, 0x00FF00);
  const uint32_t selectedColour = colours.Of(9, 0x00FFFF);
  // Cleared here because the loop below sets it only when both ends can be placed in the volume.
  if (!measuring || !Tile(activeTile_)) measuredLength_ = 0;
  for (int i = 0; i < 9; ++i) {
    const CTile* tile = Tile(i);
    if (!tile) continue;
    const SPixelRect& r = tile->rect;
    if (i == activeTile_) {
      paint.Quad(r.x, r.y, 2, r.height, cyan);
      paint.Quad(r.x, r.y, r.width, 2, cyan);
      paint.Quad(r.x + r.width - 2, r.y, 2, r.height, cyan);
      paint.Quad(r.x, r.y + r.height - 2, r.width, 2, cyan);
      const SSlabDepths depths = tile->GetSlabDepths();
      const float left = static_cast<float>(r.x), right = static_cast<float>(r.x + r.width);
      // SlabMarkY puts the front limit at the tile's bottom edge and the back limit near its top,
      // so a thicker slab moves the two pairs of marks apart.
      const float front = static_cast<float>(SlabMarkY(*tile, depths.front));
      const float back = static_cast<float>(SlabMarkY(*tile, depths.back));
      paint.Line(left + 3, front - 5, left + 28, front + 5, cyan);
      paint.Line(right - 3, front - 5, right - 28, front + 5, cyan);
      paint.Line(left + 3, back - 5, left + 28, back - 15, cyan);
      paint.Line(right - 3, back - 5, right - 28, back - 15, cyan);
    }
    if (i == activeTile_ && measuring) {
      vexel::jVec3 a, b;
      if (WorldAt(measureFrom[0], measureFrom[1], a) && WorldAt(measureTo[0], measureTo[1], b)) {
        paint.Line(measureFrom[0], measureFrom[1], measureTo[0], measureTo[1], measureColour);
        const vexel::jVec3 d = b - a;
        // The distance is measured between world points, not pixels, so it does not change with
        // the zoom. Both ends lie at the same mid-slab depth, which keeps the line in the view
        // plane.
        measuredLength_ = std::sqrt(vexel::Dot3(d, d));
      }
    }
    const SMeasureText labels{&units, calibrated};
    if (inProgress) inProgress->Draw(paint, *tile, labels, selectedColour, colours.ShadowOf(selectedColour));
    for (size_t k = 0; k < annotations.size(); ++k) {
      const uint32_t c = static_cast<int>(k) == selectedAnnotation ? selectedColour : annotationColour;
      annotations[k]->Draw(paint, *tile, labels, c, colours.ShadowOf(c));
    }
    const std::vector<float> segments = CubeSegments(*tile);
    // Four floats make one segment; the bound drops an incomplete group at the end.
    for (size_t k = 0; k + 3 < segments.size(); k += 4)
      paint.Line(segments[k], segments[k + 1], segments[k + 2], segments[k + 3], cube);
  }
  if (Tile(activeTile_) && measuring) {
    // Kind 0 selects the length unit. The text starts midway between the two ends and 24 pixels
    // above the higher one, and is drawn after the tiles so that their lines do not cover it.
    const std::string length = FormatUnitValue(units, "%.1f %s", measuredLength_, calibrated, 0);
    paint.Text(0.5f * (measureFrom[0] + measureTo[0]), std::min(measureFrom[1], measureTo[1]) - 24, length,
               measureColour, colours.ShadowOf(measureColour));
  }
}

}  // namespace qvdepth
