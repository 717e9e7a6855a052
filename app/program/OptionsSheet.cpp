#include "app/program/OptionsSheet.h"

#include <cstdio>

#include "StringTable.h"
#include "app/program/OverlayTemplates.h"
#include "app/shell/CustomizableData.h"
#include "app/shell/QVApp.h"
#include "dicom/DcvImage.h"
#include "settingsui/PropAdvanced.h"
#include "settingsui/PropAutoPS.h"
#include "settingsui/PropColors.h"
#include "settingsui/PropDcmFields.h"
#include "settingsui/PropHashMarks.h"
#include "settingsui/PropMemory.h"
#include "settingsui/PropSettings.h"
#include "settingsui/PropSheet.h"
#include "viewport/ImagePanel.h"
#include "viewport/TileImg.h"
#include "viewport/TileView.h"

int RunOptionsSheet(CQVApp& app, HWND owner, CTagTextCreatorSetApp& templates, IMessageBox& box,
                    const CImagePanel* active, CCustomizableData& record, uint32_t bits, bool fullAccess,
                    bool memoryRight, bool captureRight, bool transferRight) {
    const CTileView* view = active != nullptr ? active->GetFirstView() : nullptr;
    const CDcvImage* image = view != nullptr && view->GetTile() != nullptr ? view->GetTile()->GetImage() : nullptr;
    const int row = image != nullptr ? image->GetModality() : 0;
    auto* metrics = const_cast<IToolbarMetrics*>(&app.DialogMetrics(owner));

    CPropCustomize::SOptions options;
    char caption[128];
    const std::string format(LoadStringText(42122));
    std::snprintf(caption, sizeof caption, format.c_str(), "qvstation");
    options.caption = caption;
    options.currentModality = row;
    options.initialSelections[0] = options.initialSelections[1] = options.initialSelections[2] = row;
    options.bits = bits;
    options.fullAccess = fullAccess;
    CPropCustomize sheet(record, options, metrics, owner);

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
    auto fields = std::make_unique<CPropDcmFields>(templates, std::move(services));
    CPropDcmFields* fieldsPage = fields.get();
    sheet.AddPage(std::move(fields));
    sheet.AddPage(std::make_unique<CPropSettings>());
    sheet.AddPage(std::make_unique<CPropHashMarks>());
    sheet.AddPage(std::make_unique<CPropMemory>(memoryRight));
    sheet.AddPage(std::make_unique<CPropColors>());
    sheet.AddPage(std::make_unique<CPropAutoPS>(captureRight));
    sheet.AddPage(std::make_unique<CPropAdvanced>(
        transferRight, [&app](CPriorityDlg& dialog) { return app.Modal().RunModalDialog(dialog, dialog.ParentFrame()); }));
    if (sheet.Pages().empty()) return -1;

    const int result = app.Modal().RunModalDialog(sheet, owner);
    if (result == 1 && !fieldsPage->SkippedItems().empty()) {
        std::string text = "These items name no DICOM element and were left out of the template:";
        for (const std::string& item : fieldsPage->SkippedItems()) text += "\n" + item;
        box.Show(text, "DICOM fields", IMessageBox::kOk, IMessageBox::kWarning);
    }
    return result;
}
