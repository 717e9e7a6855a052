// A peer's settings text (outlet 1) from any bytes, applied to a display
// state of its own: nothing is read past the bytes, the switches stay in
// the ranges their setters take, and what the objects then say reads back
// to the same state.
#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "collaboration/SettingObjects.h"
#include "stream/CollabConnection.h"

namespace {

class CQuietHost final : public ICollabHost {
public:
    HWND CollabMessageWindow() override { return nullptr; }
    void ShowCollabMessage(const std::string&, const std::string&, int, bool) override {}
    void LogCollabLine(const std::string&) override {}
};

class CDisplay final : public ISettingObjectsHost {
public:
    int Switch(ESwitch which) override { return switches[which]; }
    void SetSwitch(ESwitch which, int value) override {
        // The setters' own ranges.
        if (which == kShowScale && (value < 0 || value > 9)) std::abort();
        if (which == kOrientationInfo && value != 0 && value != 1) std::abort();
        switches[which] = value;
    }
    int InteractionMode() override { return mode; }
    void LeaveInteractionMode() override { mode = 0; }
    void RefreshAllCells() override {}
    int AnnotationFontSize() override { return fontSize; }
    void ChangeAnnotationFontSize(int size) override { fontSize = size; }
    uint32_t ColourValue(int tableIndex) override { return uint32_t(tableIndex) * 0x030201u; }
    std::map<ESwitch, int> switches;
    int mode = 0, fontSize = 9;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 16)) return 0;
    static CQuietHost quiet;
    static std::unique_ptr<CCollabConnection> connection = CCollabConnection::Create(quiet);
    if (!connection) return 0;
    CDisplay display;
    CSettingObjectList list(*connection);
    list.SetHost(&display);
    // As a frame's payload: read to its NUL, or to its end.
    list.OnReceive(data, uint32_t(size), 1);
    const std::string text = list.GetFullStateText();
    CDisplay again;
    again.mode = display.mode;
    list.SetHost(&again);
    list.ApplySettingsText(text);
    if (list.GetFullStateText() != text) std::abort();
    return 0;
}
