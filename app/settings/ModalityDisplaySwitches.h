#pragma once
// The four per-modality display switches that commands and the modality
// switch set: BI-RADS, finding localizers automatically, showing all
// localizer lines and showing all hash marks. They write the viewer
// switches of the current modality, and only where the value differs from
// what applies there, so a value equal to the general one leaves a
// modality that follows it following it.

#include <functional>

#include "app/settings/ViewerSettings.h"

class CTQSystemBaseItem;

// The switch's system variable that the user-interface items show; may be null.
struct SModalitySwitchVariables {
    CTQSystemBaseItem* biRads = nullptr;
    CTQSystemBaseItem* localizersAutoFind = nullptr;
    CTQSystemBaseItem* showAllLocalizer = nullptr;
    CTQSystemBaseItem* showAllHashmark = nullptr;
};

struct SModalitySwitchHooks {
    std::function<void()> refreshReportPanel;  // of the current study
    std::function<void()> beginBatch, endBatch;
    std::function<void()> refreshGridCells;    // none while there is no grid
};

class CModalityDisplaySwitches {
public:
    CModalityDisplaySwitches(CViewerSettings& settings, SModalitySwitchVariables variables = {},
                             SModalitySwitchHooks hooks = {});

    void SetEnableBiRads(int value);
    void SetLocalizersAutoFind(int value);
    // Modes outside 0..2 become 0.
    void SetShowAllLocalizer(int mode);
    void SetShowAllHashmark(int mode);
    // Automatic series splitting turns over for the current modality
    // (command 32904); returns the new value.
    bool FlipAutoSplit();
    // The current values, as the image records ask for them.
    int AllLocalizerMode() const { return m_allLocalizer; }
    int AllHashmarkMode() const { return m_allHashmark; }

private:
    void Store(EViewerKey key, int value);
    void SetMode(EViewerKey key, CTQSystemBaseItem* variable, int mode, int& current);

    CViewerSettings& m_settings;
    SModalitySwitchVariables m_variables;
    SModalitySwitchHooks m_hooks;
    int m_allLocalizer = 0, m_allHashmark = 0;
};
