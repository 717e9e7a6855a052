/*
 * Gives every label its own button next to a cancel button, and turns the pressed button back into
 * the label's index. Button ids start at kFirstStudy, so creation and the answer must keep using
 * the same offset.
 */
#include "app/dialogs/RecordChoiceBox.h"

#include <algorithm>

#include "widgets/ToolbarMetrics.h"

bool CRecordChoiceBox::Create(HWND owner, const std::vector<std::string>& labels) {
    // Each button is as wide as its label needs, at least the usual width.
    std::vector<float> widths;
    float total = 0;
    for (const std::string& label : labels) {
        const float width = std::max(kButtonWidth, m_metrics->Unscale(MeasureText(label, true).Width) + 1.0f);
        widths.push_back(width);
        total += width + 0.0625f;
    }
    total += kButtonWidth;
    // Only ever raises the minimum width, and does so before the window is created.
    m_minimumWidth = std::max(m_minimumWidth, total + 1.0f);
    m_text = "The document holds several studies.\nRecord the dictation for which study?";
    SetTitle("Dictation");
    SetWindowId(kModalId);
    m_owner = owner;
    m_pictureId = 1426;
    if (!CTQFloatingWindow::Create(owner, kMovable)) return false;
    LoadPicture();
    for (size_t i = 0; i < labels.size(); ++i) AddButton(labels[i], kFirstStudy + static_cast<int>(i), widths[i]);
    AddButtonById(1431, kMbIdCancel, kButtonWidth);
    Layout();
    return true;
}

int CRecordChoiceBox::DoModal() {
    const int button = CTQMessageBox::DoModal();
    // Id 102 gives index 2; an id below 100 counts as no choice and gives -1.
    return button >= kFirstStudy ? button - kFirstStudy : -1;
}

int CKitRecordChoice::Choose(HWND owner, const std::vector<SRecordingStudy>& studies) {
    // The box only reads its metrics.
    CRecordChoiceBox box(const_cast<IToolbarMetrics*>(&m_metrics(owner)));
    std::vector<std::string> labels;
    for (const SRecordingStudy& study : studies) labels.push_back(study.label.empty() ? study.key : study.label);
    if (!box.Create(owner, labels)) return -1;
    // The box lives on this stack frame, so the pointer is set only around its run and cleared
    // before the box is destroyed.
    m_running = &box;
    const int chosen = box.DoModal();
    m_running = nullptr;
    return chosen;
}
