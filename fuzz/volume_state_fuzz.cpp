// qvdepth's state texts come from stored layouts and profiles: whatever the
// reader takes, written again and read back, is the same state; no text
// makes it leave the sixteen volume slots.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "plugins/volume/StateProperty.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    qvdepth::SWindowState state;
    qvdepth::ReadWindowState(input.c_str(), state);
    for (const qvdepth::SStateVolume& v : state.volumes)
        if (v.slot < 0 || v.slot >= qvdepth::kVolumeSlots || (v.byImages && v.imageIds.empty())) std::abort();
    const std::string written = qvdepth::WriteWindowState(state);
    qvdepth::SWindowState again;
    qvdepth::ReadWindowState(written.c_str(), again);
    if (again.preset != state.preset || again.annotations != state.annotations || again.hasTile != state.hasTile ||
        (state.hasTile && !(again.tile == state.tile)) || again.hasCamera != state.hasCamera ||
        (state.hasCamera && !(again.camera == state.camera)) ||
        again.volumes.size() != state.volumes.size())
        std::abort();
    for (size_t i = 0; i < state.volumes.size(); ++i) {
        const auto &a = state.volumes[i], &b = again.volumes[i];
        if (a.slot != b.slot || a.byImages != b.byImages || a.imageIds != b.imageIds || a.study != b.study ||
            a.group != b.group)
            std::abort();
    }
    if (qvdepth::WriteWindowState(again) != written) std::abort();
    return 0;
}
