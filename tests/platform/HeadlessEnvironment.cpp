// The window tests here run on the headless display even on a desktop
// (DISPLAY set), before any window exists; QV_DISPLAY=x11 in the
// environment still chooses the server. The X11 tests are in x11/.
#include <cstdlib>

namespace {
[[maybe_unused]] const int g_headless = setenv("QV_DISPLAY", "headless", 0);
}
