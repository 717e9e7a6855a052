#pragma once
// The view's GLSL 4.50 programs, compiled when the view starts. Texture
// units: t0 tVolume, t2 tEST, t3 tBuffer, t4 tColor, t5 tDVRLUT, t6 tESTLUT,
// t7 tBackface. Uniform blocks (std140, matrices by rows): the vertex
// stage's at binding 0, the fragment stage's at binding 1.

namespace qvdepth::shaders {

extern const char* const kQuadVertex;   // vsconsts (48 bytes)
extern const char* const kBrickVertex;  // vsbrickconst (224 bytes)
extern const char* const kFlatColour;   // psflatconsts (16 bytes)
extern const char* const kBackFace;
extern const char* const kCopy;
extern const char* const kMaximum;  // psmultidvr (64 bytes)
extern const char* const kAverage;
extern const char* const kVolumeRendering;
extern const char* const kPresentColourTable;  // psmipwl (32 bytes)
extern const char* const kPresentVolumeRendering;

}  // namespace qvdepth::shaders
