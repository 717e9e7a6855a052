/*
 * Builds the options sheet page by page, runs it modally and, after OK, names the field entries
 * that were left out. Pages reach the program through callbacks bundled per page, which hold the
 * application, the templates and the sheet by reference. That works because the modal run ends
 * before this function returns, and the sheet owns its pages until then. Actions supplied by the
 * caller are copied into the pages, and a missing one is either passed on empty or turned into a
 * plain refusal.
 */
#include "app/program/OptionsSheet.h"

#include <cstdio>

#include "StringTable.h"
#include "app/program/OverlayTemplates.h"
#include "app/shell/CustomizableData.h"
#include "app/shell/QVApp.h"
#include "settings/NotificationMessage.h"
#include "dicom/DcvImage.h"
#include "settingsui/PropAdvanced.h"
#include "settingsui/PropAudio.h"
#include "settingsui/PropAutoPS.h"
#include "settingsui/PropCacheDir.h"
#include "settingsui/PropColors.h"
#include "settingsui/PropDcmFields.h"
#include "settingsui/PropHashMarks.h"
#include "settingsui/PropImages.h"
#include "settingsui/PropLayout.h"
#include "settingsui/PropMemory.h"
#include "settingsui/PropMonitors.h"
#include "settingsui/PropPrefetch.h"
#include "settingsui/PropSettings.h"
#include "settingsui/PropSheet.h"
#include "settingsui/PropSpeechRecog.h"
#include "settingsui/PropSpine.h"
#include "viewport/ImagePanel.h"
#include "viewport/TileImg.h"
#include "viewport/TileView.h"

int RunOptionsSheet(CQVApp& app, HWND owner, CTagTextCreatorSetApp& templates, IMessageBox& box,
                    const CImagePanel* active, CCustomizableData& record, uint32_t bits, bool fullAccess,
                    bool memoryRight, bool captureRight, bool transferRight,
                    const SOptionsSheetActions& actions) {
    // Any missing link, from panel to view to tile to image, ends in a null image and so in row 0,
    // which the pages then start on.
    const CTileView* view = active != nullptr ? active->GetFirstView() : nullptr;
    const CDcvImage* image = view != nullptr && view->GetTile() != nullptr ? view->GetTile()->GetImage() : nullptr;
    const int row = image != nullptr ? image->GetModality() : 0;
    auto* metrics = const_cast<IToolbarMetrics*>(&app.DialogMetrics(owner));

    CPropCustomize::SOptions options;
    char caption[128];
    const std::string format(LoadStringText(42122));
    // The loaded text serves as the format for one string argument; a result over 127 characters
    // is cut to fit the buffer with its terminator.
    std::snprintf(caption, sizeof caption, format.c_str(), "qvstation");
    options.caption = caption;
    options.currentModality = row;
    options.initialSelections[0] = options.initialSelections[1] = options.initialSelections[2] = row;
    options.bits = bits;
    options.fullAccess = fullAccess;
    // Created before the pages because several of their callbacks capture it by reference.
    CPropCustomize sheet(record, options, metrics, owner);

    CPropDcmFields::SServices services;
    services.metrics = metrics;
    services.owner = owner;
    services.initialRow = row;
    services.runModal = [&app](CQVDialog& dialog) { return app.Modal().RunModalDialog(dialog, dialog.ParentFrame()); };
    services.commit = [&templates](const CTagTextCreatorSet& page) {
        // The copy tells the program, which repaints every tile once.
        templates.CopyFrom(page);
        // Comes after the copy, so the dependencies are reset against the new templates and not
        // the old ones.
        templates.ResetDependencies();
    };
    auto fields = std::make_unique<CPropDcmFields>(templates, std::move(services));
    // The plain pointer must be taken before the move empties the unique_ptr. It stays valid after
    // the modal run, since the sheet keeps the page, and the skipped items are read through it at
    // the end.
    CPropDcmFields* fieldsPage = fields.get();
    sheet.AddPage(std::move(fields));
    // Stays empty without openSettings. Wrapping the missing action in a lambda would look
    // callable and throw std::bad_function_call when used.
    std::function<void(HWND)> proposedStates;
    if (actions.openSettings)
        proposedStates = [open = actions.openSettings](HWND sheetWindow) { open(sheetWindow, "Report/Proposed states"); };
    sheet.AddPage(std::make_unique<CPropSettings>(std::move(proposedStates)));
    sheet.AddPage(std::make_unique<CPropHashMarks>());
    sheet.AddPage(std::make_unique<CPropMemory>(memoryRight));
    sheet.AddPage(std::make_unique<CPropMonitors>());
    // Either function may be empty here; both go to the page as they came.
    sheet.AddPage(std::make_unique<CPropLayout>(CPropLayout::SServices{actions.layoutNames, actions.resetRules}));
    sheet.AddPage(std::make_unique<CPropImages>(actions.documentModalities));
    CPropPrefetch::SServices prefetch;
    prefetch.right = actions.prefetchRight;
    prefetch.checkServer = actions.checkPrefetchServer;
    // The pages' notes show over the sheet at once (the viewer's own notes wait for the sheet's end).
    const auto tellOverSheet = [&app, &sheet](const std::string& text, const std::string& caption, UINT icon) {
        // The sheet's window is asked for when a message is shown, not while the pages are being
        // built, which is before the sheet runs.
        app.Modal().ShowMessageBox(sheet.GetSafeHwnd(), text, caption, kMbOk | icon);
    };
    prefetch.tell = [tellOverSheet](const std::string& text, const std::string& caption, bool error) {
        tellOverSheet(text, caption, error ? kMbIconHand : 0x40 /* information */);
    };
    sheet.AddPage(std::make_unique<CPropPrefetch>(std::move(prefetch)));
    CPropCacheDir::SServices cache;
    cache.cacheFolder = [&app] { return app.CacheFolder(); };
    cache.syncCache = actions.syncCache;
    cache.emptyCache = actions.emptyCache;
    cache.warn = [tellOverSheet](const std::string& text, const std::string& caption) {
        tellOverSheet(text, caption, kMbIconExclamation);
    };
    sheet.AddPage(std::make_unique<CPropCacheDir>(std::move(cache)));
    sheet.AddPage(std::make_unique<CPropColors>());
    sheet.AddPage(std::make_unique<CPropAutoPS>(captureRight));
    sheet.AddPage(std::make_unique<CPropAdvanced>(
        transferRight, [&app](CPriorityDlg& dialog) { return app.Modal().RunModalDialog(dialog, dialog.ParentFrame()); }));
    CPropSpine::SServices spine;
    spine.ask = [&app, &sheet](const std::string& text, const std::string& caption) {
        // Only Yes counts as consent; another result of the box is a no.
        return app.Modal().ShowMessageBox(sheet.GetSafeHwnd(), text, caption, kMbYesNo | kMbIconQuestion) == kIdYes;
    };
    sheet.AddPage(std::make_unique<CPropSpine>(std::move(spine)));
    CPropAudio::SServices audio;
    audio.connectedTypes = actions.connectedMikeTypes;
    audio.tell = [tellOverSheet](const std::string& text, const std::string& caption) {
        tellOverSheet(text, caption, kMbIconExclamation);
    };
    audio.askContinue = [&app, &sheet](const std::string& text, const std::string& caption) {
        // The buttons carry the ordinary OK and Cancel codes under their own captions, so Continue
        // comes back as kIdOk and anything else declines.
        return app.Modal().ShowChoiceBox(sheet.GetSafeHwnd(), text, caption, kMbIconQuestion,
                                         {{"Continue", kIdOk}, {"Cancel", kIdCancel}}, kIdCancel) == kIdOk;
    };
    // A download started from a page goes on after the sheet; the reader is told it runs.
    const auto tellDownload = [&app] {
        // The note goes to the application's notifications and not to a box over the sheet, so
        // telling the user does not stop the page with another dialog.
        SNotificationMsgData note;
        note.text = "Downloading in progress";
        note.timerMs = 5000;
        app.Notifications().PostNotification(note, 0);
        app.Notifications().RequestNotificationLayout();
    };
    audio.startDownload = [&sheet, tellDownload, download = actions.downloadMikeControl] {
        // A missing action and a download that did not start both return false, and the note is
        // posted only past this test. The action was copied into the lambda, while the owner
        // window is looked up at the click.
        if (!download || !download(sheet.GetSafeHwnd())) return false;
        tellDownload();
        return true;
    };
    sheet.AddPage(std::make_unique<CPropAudio>(std::move(audio), fullAccess));
    CPropSpeechRecog::SServices speech;
    speech.download = [&sheet, tellDownload, download = actions.downloadEngineFile](int kind) {
        // The same pattern as for the microphone control, with the page's kind passed through
        // unchanged: a 2 from the page reaches the action as 2.
        if (!download || !download(kind, sheet.GetSafeHwnd())) return false;
        tellDownload();
        return true;
    };
    sheet.AddPage(std::make_unique<CPropSpeechRecog>(std::move(speech)));
    if (sheet.Pages().empty()) return -1;

    const int result = app.Modal().RunModalDialog(sheet, owner);
    // Cancelling (2) says nothing about skipped items, as their templates were not accepted. The
    // sheet object still exists here, which keeps fieldsPage usable although the dialog has ended.
    if (result == 1 && !fieldsPage->SkippedItems().empty()) {
        std::string text = "These items name no DICOM element and were left out of the template:";
        // One message lists the items a line apiece, so two skipped entries give the heading and
        // two lines, not two boxes.
        for (const std::string& item : fieldsPage->SkippedItems()) text += "\n" + item;
        box.Show(text, "DICOM fields", IMessageBox::kOk, IMessageBox::kWarning);
    }
    return result;
}
