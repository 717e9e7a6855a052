#pragma once
// A tile host that answers with the defaults: default zoom and stretch, one
// plain monitor, no presets, light characteristics made and released on
// demand, nothing to batch or refresh. Tests and benches derive from it and
// answer the few questions they are about.

#include <vector>

#include "imaging/LightCharacteristic.h"
#include "viewport/TileHost.h"

class DefaultTileHost : public ITileHost {
public:
    int GetDefaultZoomMode() const override { return 0; }
    int GetDefaultStretchMode() const override { return 0; }
    double GetDefaultSnapZoomFactor() const override { return 1.0; }
    bool GetMonitor(int, STileMonitor& out) const override {
        out = STileMonitor{};
        return true;
    }
    std::vector<STilePreset> GetPresets(int) const override { return {}; }
    bool IsActiveTile(const CTileImg*) const override { return false; }
    void OnActiveWindowChanged(double) override {}
    void OnActiveLevelChanged(double) override {}
    CLightCharacteristic* AcquireLightCharacteristic(const CLightCharacteristic::SValues& values) override {
        return new CLightCharacteristic(values);
    }
    void ReleaseLightCharacteristic(CLightCharacteristic* light) override { light->Release(); }
    void BeginBatchUpdate() override {}
    void EndBatchUpdate() override {}
    void RefreshToolbars() override {}
};
