// The magnifier outlet takes whatever a peer sends for the holder's glass:
// "show", "pos" (both forms, naming tiles of a headless grid or nothing),
// "size", "zoom" and "nodraw" with any rest, against a glass of this viewer.
// The glass's zoom stays within 1-20 and its size within its own limits;
// monitor-relative places are read against two monitors.
// Input: records of [word byte][length byte][rest bytes].

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "FuzzBytes.h"
#include "FuzzLayout.h"
#include "collaboration/MagnifierOutlet.h"
#include "platform/Window.h"
#include "stream/CollabConnection.h"
#include "viewport/MagnifierWindow.h"

namespace {

struct CHost : ICollabHost, IMagnifierOutletHost {
    HWND CollabMessageWindow() override { return nullptr; }
    void ShowCollabMessage(const std::string&, const std::string&, int, bool) override {}
    void LogCollabLine(const std::string&) override {}
    CMagnifierWindow* ActiveMagnifier() override { return glass.get(); }
    // Two monitors side by side, the second smaller.
    SCardMonitors Monitors() override {
        return SCardMonitors{{RECT{0, 0, 1920, 1080}, RECT{1920, 0, 3200, 1024}},
                             {RECT{0, 0, 1920, 1040}, RECT{1920, 0, 3200, 984}},
                             2};
    }
    void SetLinkedMagnifierZoom(double zoom) override { fuzz::Check(zoom >= 1.0 && zoom <= 20.0); }
    CMagnifierWindow* OpenMagnifier() override {
        glass = std::make_unique<CMagnifierWindow>();
        if (!glass->Create(SIZE{200, 200}, 2.0, 600)) glass.reset();
        return glass.get();
    }
    std::unique_ptr<CMagnifierWindow> glass;
};

std::string Word(uint8_t pick) {
    static const char* const kWords[] = {"show", "pos", "size", "zoom", "nodraw", "other"};
    return kWords[pick % 6];
}

// Beginnings of the rests, so that the fuzzer reaches the readers' inner steps.
std::string Start(uint8_t pick) {
    switch (pick % 8) {
        case 0: return "y";
        case 1: return "n";
        case 2: return "t" + CCollabOutlet::FieldText(CCollabOutlet::FieldText("maincoll") + "0 0 ");
        case 3: return "w" + CCollabOutlet::FieldText("0 0 1920 1080 ");
        case 4: return "240 ";
        case 5: return "35 ";
        default: return "";
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::CFuzzBytes in(data, size);
    ReusedFuzzGrid();
    CHost host;
    auto connection = CCollabConnection::Create(host);
    if (!connection) return 0;
    CMagnifierOutlet outlet(*connection);
    outlet.SetHost(&host);
    while (in.More()) {
        const uint8_t pick = in.Byte();
        std::string text = CCollabOutlet::FieldText(Word(pick & 7)) + Start((pick >> 3) & 15);
        const size_t n = in.Byte() % 48;
        for (size_t i = 0; i < n && in.More(); ++i) text.push_back(char(in.Byte()));
        std::vector<uint8_t> body(text.begin(), text.end());
        if (pick & 0x80) body.push_back(0);
        outlet.OnReceive(body.data(), uint32_t(body.size()), 1);
        if (CMagnifierWindow* glass = host.glass.get()) {
            fuzz::Check(glass->GetZoom() >= 1.0 && glass->GetZoom() <= 20.0);
            RECT r{};
            if (glass->IsWindow() && GetWindowRect(glass->GetSafeHwnd(), &r) && (pick & 7) == 2)
                fuzz::Check(r.right - r.left <= glass->GetMaxSize() && r.bottom - r.top <= glass->GetMaxSize());
        }
    }
    return 0;
}
