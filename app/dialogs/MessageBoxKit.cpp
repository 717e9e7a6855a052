/*
 * Builds one message box per call, runs its modal loop and returns the answer. Running boxes are
 * kept as a stack, since a box can open while another runs, and its last entry is what Current
 * returns.
 */
#include "app/dialogs/MessageBoxKit.h"

#include "platform/Window.h"
#include "widgets/MessageBox.h"
#include "widgets/ToolbarMetrics.h"

CMessageBoxKit::CMessageBoxKit() {
    // The colors are loaded before the metrics that are given a pointer to them.
    LoadDefaultColors(m_colors);
    m_fallback = std::make_unique<CToolbarMetrics>(&m_colors, 32.0f, 4.0f, 0.75f, 0.48f);
}

// Defined here, where CToolbarMetrics is a complete type, as unique_ptr needs to delete it.
CMessageBoxKit::~CMessageBoxKit() = default;

const IToolbarMetrics& CMessageBoxKit::FallbackMetrics() const { return *m_fallback; }

bool CMessageBoxKit::HasMetrics(HWND owner) { return m_metrics && m_metrics(owner) != nullptr; }

int CMessageBoxKit::Run(const SMessageBoxSetup& setup) {
    const IToolbarMetrics* found = m_metrics ? m_metrics(setup.owner) : nullptr;
    // The box only reads its metrics.
    auto* metrics = const_cast<IToolbarMetrics*>(found ? found : m_fallback.get());
    std::unique_ptr<CTQMessageBox> made;
    if (setup.build) {
        made = setup.build(metrics, setup.owner);
        // A box that could not be made counts as canceled and never reaches onRun.
        if (!made) return kIdCancel;
    } else {
        made = std::make_unique<CTQMessageBox>(metrics);
        made->SetButtons(setup.buttons);
        if (!setup.key.empty()) made->SetDoNotShow(m_store, setup.key, setup.keyLabelId, setup.keyLabelId == 1618);
        if (!made->Create(setup.owner, setup.text, setup.caption, setup.style, setup.dialogId)) return kIdCancel;
    }
    CTQMessageBox& box = *made;
    if (setup.systemBox || (setup.style & kMbTopmost))
        SetWindowPos(box.GetSafeHwnd(), HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    // Pushed before onRun, so that Current already gives this box there. The pointer is not
    // owning: made keeps the box alive until the return.
    m_running.push_back(&box);
    if (onRun) onRun(box);
    const int answer = box.DoModal();
    m_running.pop_back();
    return answer;
}
