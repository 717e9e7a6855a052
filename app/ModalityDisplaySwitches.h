#pragma once
// The four per-modality display switches that commands and the modality
// switch set: BI-RADS, finding localizers automatically, showing all
// localizers and showing all hash marks. Each table has one entry per
// modality (0 the Default); -1 means the Default entry applies. A value is
// stored for the current modality only when it differs from what applies
// there, so a value equal to the Default's leaves an unset entry unset.

#include <array>
#include <functional>

class CTQSystemBaseItem;

constexpr int kSwitchModalities = 55;
using ModalitySwitchTable = std::array<int, kSwitchModalities>;

// The tables belong to the per-modality settings; the switches write them.
struct SModalitySwitchTables {
    ModalitySwitchTable* biRads = nullptr;
    ModalitySwitchTable* localizersAutoFind = nullptr;
    ModalitySwitchTable* showAllLocalizer = nullptr;
    ModalitySwitchTable* showAllHashmark = nullptr;
};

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

// The value that applies for a modality: its own, else the Default's.
int EffectiveSwitch(const ModalitySwitchTable& table, int modality);

class CModalityDisplaySwitches {
public:
    CModalityDisplaySwitches(SModalitySwitchTables tables, SModalitySwitchVariables variables = {},
                             SModalitySwitchHooks hooks = {});
    void SetCurrentModality(int modality);
    int CurrentModality() const { return m_modality; }

    void SetEnableBiRads(int value);
    void SetLocalizersAutoFind(int value);
    // Modes outside 0..2 become 0.
    void SetShowAllLocalizer(int mode);
    void SetShowAllHashmark(int mode);
    // The current values, as the image records ask for them.
    int AllLocalizerMode() const { return m_allLocalizer; }
    int AllHashmarkMode() const { return m_allHashmark; }

private:
    void Store(ModalitySwitchTable* table, int value);
    void SetMode(ModalitySwitchTable* table, CTQSystemBaseItem* variable, int mode, int& current);

    SModalitySwitchTables m_tables;
    SModalitySwitchVariables m_variables;
    SModalitySwitchHooks m_hooks;
    int m_modality = 0;
    int m_allLocalizer = 0, m_allHashmark = 0;
};
