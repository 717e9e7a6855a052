/*
 * Makes figures for images and carries them to presentation states, secondary captures, the
 * save-image window and the print list. The save and print commands start from the active tile,
 * which they find through the host stored by InstallSaveImage. That host is read when a command
 * runs, not when it is installed, so one stored host serves both groups. Installed command bodies
 * hold this object and, for printing, the manager by pointer, so they have to be removed before
 * either is destroyed.
 */
#include "app/program/ProgramFigures.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <mutex>

#include "print/PrintManager.h"
#include "print/SaveImageFigures.h"
#include "print/SaveImageWnd.h"
#include "app/shell/QVApp.h"
#include "commands/BuiltInCommands.h"
#include "commands/CommandsContainer.h"

#include "dicom/DcvGroup.h"
#include "dicom/DcvImage.h"
#include "dicom/DcvStudy.h"
#include "dicom/PSData.h"
#include "platform/DesktopOpen.h"
#include "settings/LogWriter.h"
#include "settings/PropertyManager.h"
#include "viewport/ImagePanel.h"
#include "viewport/TileHost.h"
#include "viewport/TileImg.h"

// Nothing here keeps the new object; whoever receives the pointer has to own it.
IImageFigure* CProgramFigures::CreateFigureData(CDcvImage* image) { return new CFigureData(image); }

// Works from the image to its group and study, and does nothing when one of them is missing. An
// item gains the linked image only if it shows the source and not yet the linked one. With figures
// {A, C}, source A and linked B, the first call adds B and a second call adds nothing.
void CProgramFigures::CopyLinkedFigures(CDcvImage* source, CDcvImage* linked) {
    if (source == nullptr || linked == nullptr) return;
    auto* group = dynamic_cast<CDcvGroup*>(source->GetGroup());
    CDcvStudy* study = group != nullptr ? group->study : nullptr;
    if (study == nullptr) return;
    for (CPSData* state : study->FindPresentationStatesOfImage(source)) {
        // Each state is locked for the whole walk, since AddFigure changes the same items that are
        // being searched.
        std::lock_guard<std::recursive_mutex> hold(state->Lock());
        for (size_t i = 0; i < state->items.size(); ++i) {
            const std::vector<CDcvImage*>& shown = state->items[i].figures;
            // Both searches are reduced to flags before AddFigure runs, so no iterator into the
            // list is used after it may have grown.
            const bool hasSource = std::find(shown.begin(), shown.end(), source) != shown.end();
            const bool hasLinked = std::find(shown.begin(), shown.end(), linked) != shown.end();
            if (hasSource && !hasLinked) state->AddFigure(i, linked);
        }
    }
}

CDcvImage* CProgramFigures::CaptureImage(CDcvImage* image, std::string& seriesUid, int64_t seriesNumber,
                                         const std::string& description, int64_t& seriesId) {
    if (image == nullptr) return nullptr;
    // "PS Left" gives the label "Left". A description without the prefix, or "PS " alone, gives an
    // empty label, which the search below refuses to match, so that a figure with an empty psName
    // is not picked by accident.
    const std::string label = description.starts_with("PS ") ? description.substr(3) : std::string();
    auto* figure = dynamic_cast<CFigureData*>(image->FindFigure([&](IImageFigure* f) {
        auto* data = dynamic_cast<CFigureData*>(f);
        return data != nullptr && !label.empty() && data->psName == label;
    }));
    if (figure == nullptr) figure = dynamic_cast<CFigureData*>(image->GetOwnFigure());
    // Owns a figure made just for this capture. It is declared outside the block because `figure`
    // still points to it during CreateSecondaryCapture; figures found on the image are not owned
    // here.
    std::unique_ptr<CFigureData> fresh;
    if (figure == nullptr) {
        fresh = std::make_unique<CFigureData>(image);
        figure = fresh.get();
    }
    CDcvImage* made = figure->CreateSecondaryCapture(seriesUid, seriesNumber, std::string(), description);
    if (made != nullptr)
        if (auto* group = dynamic_cast<CDcvGroup*>(made->GetGroup())) seriesId = group->GetNumber();
    return made;
}

void CProgramFigures::CopyTileToClipboard(CTileImg& tile) { RunSaveImageWindow(CSaveImageWnd::kCopyToClipboard, &tile); }

// Gathers everything the window needs into one opening and returns the paths it wrote. Without an
// application the list is empty and no window opens, which is also the state before
// InstallSaveImage has run.
std::vector<std::string> CProgramFigures::RunSaveImageWindow(int mode, CTileImg* tile) {
    CQVApp* app = m_saveHost.app;
    if (app == nullptr) return {};
    SSaveImageOpening opening;
    opening.owner = m_saveHost.ownerFrame ? m_saveHost.ownerFrame() : nullptr;
    opening.metrics = const_cast<IToolbarMetrics*>(&app->DialogMetrics(opening.owner));
    opening.settings = &app->Settings();
    // A tile passed in wins over the active one; if neither exists the window is opened with a
    // null tile.
    opening.activeTile = tile != nullptr ? tile : m_saveHost.activeTile ? m_saveHost.activeTile() : nullptr;
    // Only the value 1 counts as shown here; automatic (2) is handed on as not shown, the same as
    // hidden (0).
    opening.presentationOverlaysShown = m_saveHost.presentationOverlays && m_saveHost.presentationOverlays() == 1;
    // The owner is copied into the callback, so the dialogs run over the frame chosen at opening
    // even if the active frame changes meanwhile.
    opening.runModal = [app, owner = opening.owner](CQVDialog& dialog) {
        return app->Modal().RunModalDialog(dialog, owner);
    };
    CSaveImageWnd::SHost& host = opening.host;
    host.ask = [app](HWND owner, const std::string& text, const std::string& caption, UINT style) {
        return app->Modal().ShowMessageBox(owner, text, caption, style);
    };
    host.runBox = [app](HWND owner, const std::string& text, const std::string& caption,
                        CSaveImageWnd::SHost::BoxMaker make, int closed) {
        return app->Modal().ShowOwnBox(owner, text, caption, std::move(make), closed);
    };
    host.defaultFolder = [] { return HomeFolderPath(); };
    host.openSettings = m_saveHost.openSettings;
    host.openFolder = [](const std::string& folder) {
        std::string error;
        // A folder that cannot be opened is only logged; the files are already a separate matter
        // and the window carries on.
        if (!OpenWithDesktop(folder, error)) LogPerfEvent(("save image: the folder is not shown: " + error).c_str());
    };
    return OpenSaveImageWindow(mode, opening);
}

namespace {
// The save commands and the window's mode each opens.
constexpr std::pair<const char*, int> kSaveImageCommands[] = {{"SaveImage", CSaveImageWnd::kSaveImage},
                                                              {"SaveStack", CSaveImageWnd::kSaveStack},
                                                              {"SaveSeries", CSaveImageWnd::kSaveSeries},
                                                              {"SavePrompt", CSaveImageWnd::kSavePrompt}};
}  // namespace

std::vector<std::unique_ptr<CFigureData>> CProgramFigures::RangeFigures(CImagePanel& panel) {
    CQVApp* app = m_saveHost.app;
    // An empty list here means no application is set, so "AddToPrintPanel" has nothing to add.
    if (app == nullptr) return {};
    const HWND owner = m_saveHost.ownerFrame ? m_saveHost.ownerFrame() : nullptr;
    return CollectRangeFigures(panel, const_cast<IToolbarMetrics*>(&app->DialogMetrics(owner)), owner, app->Settings(),
                               [app, owner](CQVDialog& dialog) { return app->Modal().RunModalDialog(dialog, owner); });
}

void CProgramFigures::InstallSaveImage(ITQCom& registry, SSaveImageHost host) {
    m_saveHost = std::move(host);
    for (const auto& [name, mode] : kSaveImageCommands) {
        auto* command = dynamic_cast<CBuiltInCommand*>(registry.BuiltIn(name));
        // A name the registry does not know as a built-in command is skipped, and the other
        // commands are still installed.
        if (command == nullptr) continue;
        // `mode` is copied per command, so the body of "SaveStack" keeps kSaveStack after the loop
        // has moved on.
        command->SetBody([this, mode = mode](Corvane::ICommandData*) {
            RunSaveImageWindow(mode);
            return 0;
        });
    }
}

void CProgramFigures::UninstallSaveImage(ITQCom& registry) {
    for (const auto& [name, mode] : kSaveImageCommands)
        if (auto* command = dynamic_cast<CBuiltInCommand*>(registry.BuiltIn(name))) command->SetBody(nullptr);
}

// Serves for both directions: with a manager it installs the bodies, with null it clears the same
// commands. The null call has to come before the manager is destroyed, as the bodies keep its
// plain pointer.
void CProgramFigures::InstallPrint(ITQCom& registry, CPrintManager* manager) {
    auto install = [&](const char* name, std::function<std::vector<std::unique_ptr<CFigureData>>(CTileImg&)> collect) {
        auto* command = dynamic_cast<CBuiltInCommand*>(registry.BuiltIn(name));
        if (command == nullptr) return;
        if (manager == nullptr) {
            command->SetBody(nullptr);
            return;
        }
        command->SetBody([this, manager, collect = std::move(collect)](Corvane::ICommandData*) {
            // The tile is looked up at each run, so the command follows the reader's current
            // choice; without an active tile it does nothing and still returns 0.
            CTileImg* tile = m_saveHost.activeTile ? m_saveHost.activeTile() : nullptr;
            if (tile != nullptr) manager->InsertFigures(collect(*tile));
            return 0;
        });
    };
    install("AddImageToPrintPanel", [](CTileImg& tile) { return CollectTileFigures(tile); });
    install("AddStackToPrintPanel", [](CTileImg& tile) {
        CImagePanel* panel = tile.GetPanel();
        return panel != nullptr ? CollectPanelFigures(*panel) : std::vector<std::unique_ptr<CFigureData>>();
    });
    install("AddSeriesToPrintPanel", [this](CTileImg& tile) {
        // Read when the command runs, so a switch changed after installation takes effect.
        const bool shown = m_saveHost.presentationOverlays && m_saveHost.presentationOverlays() == 1;
        return CollectSeriesFigures(tile, shown);
    });
    install("AddStudyToPrintPanel", [](CTileImg& tile) { return CollectStudyFigures(tile); });
    install("AddToPrintPanel", [this](CTileImg& tile) {
        CImagePanel* panel = tile.GetPanel();
        return panel != nullptr ? RangeFigures(*panel) : std::vector<std::unique_ptr<CFigureData>>();
    });
    if (auto* print = dynamic_cast<CBuiltInCommand*>(registry.BuiltIn("Print"))) {
        if (manager == nullptr)
            print->SetBody(nullptr);
        else
            print->SetBody([manager](Corvane::ICommandData*) {
                manager->ShowPrintWindow();
                return 0;
            });
    }
    if (auto* layouts = dynamic_cast<CBuiltInCommand*>(registry.BuiltIn("ShowPrintLayoutManagerWnd"))) {
        if (manager == nullptr)
            layouts->SetBody(nullptr);
        else
            layouts->SetBody([manager](Corvane::ICommandData*) {
                manager->ShowLayoutManager(nullptr);
                return 0;
            });
    }
}
