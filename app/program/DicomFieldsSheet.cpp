#include "app/program/DicomFieldsSheet.h"

#include "app/program/OverlayTemplates.h"
#include "app/shell/QVApp.h"
#include "dicom/DcvImage.h"
#include "settingsui/PropDcmFields.h"
#include "viewport/ImagePanel.h"
#include "viewport/TileImg.h"
#include "viewport/TileView.h"

int RunDicomFieldsSheet(CQVApp& app, HWND owner, CTagTextCreatorSetApp& templates, IMessageBox& box,
                        const CImagePanel* active) {
    const CTileView* view = active != nullptr ? active->GetFirstView() : nullptr;
    const CDcvImage* image = view != nullptr && view->GetTile() != nullptr ? view->GetTile()->GetImage() : nullptr;
    const int row = image != nullptr ? image->GetModality() : 0;
    auto* metrics = const_cast<IToolbarMetrics*>(&app.DialogMetrics(owner));
    CPropDcmFields::SServices services;
    services.metrics = metrics;
    services.owner = owner;
    services.initialRow = row;
    services.runModal = [&app](CQVDialog& dialog) { return app.Modal().RunModalDialog(dialog, dialog.ParentFrame()); };
    services.commit = [&templates](const CTagTextCreatorSet& page) {
        // The copy tells the program, which repaints every tile once.
        templates.CopyFrom(page);
        templates.ResetDependencies();
    };
    CPropDcmFields page(templates, std::move(services), metrics, owner);
    const int result = app.Modal().RunModalDialog(page, owner);
    if (result == 1 && !page.SkippedItems().empty()) {
        std::string text = "These items name no DICOM element and were left out of the template:";
        for (const std::string& item : page.SkippedItems()) text += "\n" + item;
        box.Show(text, "DICOM fields", IMessageBox::kOk, IMessageBox::kWarning);
    }
    return result;
}
