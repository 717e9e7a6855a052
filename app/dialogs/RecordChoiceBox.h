#pragma once
// The choice of the study a dictation is recorded for, when the open
// document holds several: the kit's message box with one button per study
// (its label) and "Cancel". DoModal answers the study's position, or -1.

#include <functional>
#include <string>
#include <vector>

#include "app/dialogs/Confirmations.h"
#include "widgets/MessageBox.h"

class IToolbarMetrics;

class CRecordChoiceBox final : public CTQMessageBox {
public:
    using CTQMessageBox::CTQMessageBox;
    static constexpr int kModalId = 40392;
    bool Create(HWND owner, const std::vector<std::string>& labels);
    int DoModal() override;

private:
    static constexpr int kFirstStudy = 100;
};

// The choice as the application runs it: the box on the owner's metrics.
class CKitRecordChoice final : public IRecordChoice {
public:
    using MetricsSource = std::function<const IToolbarMetrics&(HWND owner)>;
    explicit CKitRecordChoice(MetricsSource metrics) : m_metrics(std::move(metrics)) {}
    int Choose(HWND owner, const std::vector<SRecordingStudy>& studies) override;
    // The box that runs now; null when none.
    CRecordChoiceBox* Current() const { return m_running; }

private:
    MetricsSource m_metrics;
    CRecordChoiceBox* m_running = nullptr;
};
