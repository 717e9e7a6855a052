#pragma once
// The application's message box: the widget kit's box on the owner's
// monitor metrics. Before the monitors are known (start-up) there are no
// metrics and the box stands in for the system's: built on default metrics
// and kept above every other window.

#include <functional>
#include <memory>

#include "app/dialogs/ModalManager.h"
#include "settings/ColorSettings.h"

class IPropertyManager;
class IToolbarMetrics;
class CToolbarMetrics;
class CTQMessageBox;

class CMessageBoxKit final : public IMessageBoxKit {
public:
    using MetricsSource = std::function<const IToolbarMetrics*(HWND owner)>;

    CMessageBoxKit();
    ~CMessageBoxKit() override;

    // The settings store the "do not ask again" keys live in (not owned).
    void SetStore(IPropertyManager* store) { m_store = store; }
    void SetMetricsSource(MetricsSource source) { m_metrics = std::move(source); }

    bool HasMetrics(HWND owner) override;
    int Run(const SMessageBoxSetup& setup) override;
    // The metrics of a box before the monitors are known.
    const IToolbarMetrics& FallbackMetrics() const;
    // The box that runs now, innermost; null when none.
    CTQMessageBox* Current() const { return m_running.empty() ? nullptr : m_running.back(); }
    // Told on the user-interface thread when a box starts its modal loop
    // (whoever watches the screen, such as the program's tests, hears of it).
    std::function<void(CTQMessageBox&)> onRun;

private:
    IPropertyManager* m_store = nullptr;
    MetricsSource m_metrics;
    ColorSet m_colors;
    std::unique_ptr<CToolbarMetrics> m_fallback;
    std::vector<CTQMessageBox*> m_running;
};
