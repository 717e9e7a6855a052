// A measurement's line of a stored qvdepth layout ("annotation <n> <text>"):
// any text gives a figure or none; a figure written and read again is the
// same figure, and its text the same text; drawing and hit-testing it over
// a tile is harmless whatever its numbers.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "plugins/volume/Annotations.h"

namespace {

bool Same(vexel::jVec3 a, vexel::jVec3 b) { return std::memcmp(&a, &b, sizeof a) == 0; }

}  // namespace

#ifndef LLVMFuzzerTestOneInput
// Run alone (not in the shared replay program, whose viewer libraries say
// the same): fontconfig keeps its configuration for the process.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
#endif

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    auto made = qvdepth::ParseAnnotationText(input);
    if (!made) return 0;
    const std::string text = qvdepth::WriteAnnotationText(made.get());
    auto again = qvdepth::ParseAnnotationText(text);
    if (!again || again->Type() != made->Type()) std::abort();
    if (qvdepth::WriteAnnotationText(again.get()) != text) std::abort();
    if (auto* d = dynamic_cast<qvdepth::CDistanceAnn*>(made.get())) {
        auto* e = static_cast<qvdepth::CDistanceAnn*>(again.get());
        if (!Same(d->first, e->first) || !Same(d->second, e->second)) std::abort();
    } else if (auto* m = dynamic_cast<qvdepth::CModAnn*>(made.get())) {
        auto* n = static_cast<qvdepth::CModAnn*>(again.get());
        if (!Same(m->centre, n->centre) || m->radius != n->radius || m->label != n->label) std::abort();
        if (m->label.size() > qvdepth::kMaxLabel || !(m->radius >= 0)) std::abort();
    } else {
        std::abort();
    }
    // Over a small axial tile, with its label: no fault, whatever the numbers.
    qvdepth::CTileCamera tile;
    tile.slab = qvdepth::ESlabMode::Planar;
    tile.extent = 20;
    tile.SetViewport({0, 0, 64, 48});
    static vexel::jGlText font("Sans", 9);
    std::vector<uint8_t> image(64 * 48 * 4, 0);
    qvdepth::SMeasurementUnits units;
    units.Update("cm", true);
    {
        qvdepth::COverlayPainter paint(image, 64, 48, font);
        made->Draw(paint, tile, {&units, true}, 0x00FFFF, 0);
    }
    (void)made->HitTest(tile, {1, 2, 0});
    return 0;
}
