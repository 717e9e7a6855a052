#include "app/program/ProgramFigures.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <mutex>

#include "print/PrintManager.h"
#include "print/RangeDialog.h"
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

IImageFigure* CProgramFigures::CreateFigureData(CDcvImage* image) { return new CFigureData(image); }

void CProgramFigures::CopyLinkedFigures(CDcvImage* source, CDcvImage* linked) {
    if (source == nullptr || linked == nullptr) return;
    auto* group = dynamic_cast<CDcvGroup*>(source->GetGroup());
    CDcvStudy* study = group != nullptr ? group->study : nullptr;
    if (study == nullptr) return;
    for (CPSData* state : study->FindPresentationStatesOfImage(source)) {
        std::lock_guard<std::recursive_mutex> hold(state->Lock());
        for (size_t i = 0; i < state->items.size(); ++i) {
            const std::vector<CDcvImage*>& shown = state->items[i].figures;
            const bool hasSource = std::find(shown.begin(), shown.end(), source) != shown.end();
            const bool hasLinked = std::find(shown.begin(), shown.end(), linked) != shown.end();
            if (hasSource && !hasLinked) state->AddFigure(i, linked);
        }
    }
}

CDcvImage* CProgramFigures::CaptureImage(CDcvImage* image, std::string& seriesUid, int64_t seriesNumber,
                                         const std::string& description, int64_t& seriesId) {
    if (image == nullptr) return nullptr;
    const std::string label = description.starts_with("PS ") ? description.substr(3) : std::string();
    auto* figure = dynamic_cast<CFigureData*>(image->FindFigure([&](IImageFigure* f) {
        auto* data = dynamic_cast<CFigureData*>(f);
        return data != nullptr && !label.empty() && data->psName == label;
    }));
    if (figure == nullptr) figure = dynamic_cast<CFigureData*>(image->GetOwnFigure());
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

SFigureRenderOptions CProgramFigures::SaveImageOptions() const {
    auto flag = [this](const char* path, bool fallback) {
        int32_t v = 0;
        return m_settings != nullptr && m_settings->GetInt(path, v, false) ? v != 0 : fallback;
    };
    SFigureRenderOptions o;
    o.invert = flag("Settings/SaveImage/UI/Invert", false);
    o.showOrientations = flag("Settings/SaveImage/UI/ShowOrientations", true);
    o.showOverlays = flag("Settings/SaveImage/UI/ShowOverlays", true);
    o.showOrientationCube = flag("Settings/SaveImage/UI/ShowOrientationCube", true);
    o.showScaleRuler = flag("Settings/SaveImage/UI/ShowScaleRuler", true);
    o.showOverlayInfo = flag("Settings/SaveImage/UI/ShowOverlayInfo", true);
    o.showPrivateInfo = flag("Settings/SaveImage/UI/ShowPrivateInfo", true);
    o.showAnnotations = flag("Settings/SaveImage/UI/ShowAnnotations", true);
    return o;
}

void CProgramFigures::CopyTileToClipboard(CTileImg& tile) {
    RunSaveImageWindow(CollectTileFigures(tile), CSaveImageWnd::kCopyToClipboard);
}

std::string CProgramFigures::DefaultImageName(CDcvImage* image) {
    std::string name;
    if (auto* group = image != nullptr ? dynamic_cast<CDcvGroup*>(image->GetGroup()) : nullptr) {
        name = group->seriesDescription;
        if (CleanFileName(name) != 4) {
            name = group->seriesInstanceUid;
            if (CleanFileName(name) != 4) name.clear();
        }
    }
    return name.empty() ? std::string("img") : name;
}

std::vector<std::unique_ptr<CFigureData>> CProgramFigures::CollectTileFigures(CTileImg& tile) {
    std::vector<std::unique_ptr<CFigureData>> figures;
    if (CDcvImage* image = tile.GetImage()) {
        auto figure = std::make_unique<CFigureData>(image);
        if (figure->CopyFromTile(tile, CFigureData::kCopyAsShown)) figures.push_back(std::move(figure));
    }
    return figures;
}

std::vector<std::unique_ptr<CFigureData>> CProgramFigures::CollectPanelFigures(CImagePanel& panel) {
    std::vector<std::unique_ptr<CFigureData>> figures;
    for (CTileImg* tile : panel.GetTiles())
        if (tile != nullptr)
            for (auto& figure : CollectTileFigures(*tile)) figures.push_back(std::move(figure));
    return figures;
}

void CProgramFigures::AppendOtherFiguresAnnotations(const CFigureData& chosen, CFigureData& copy) {
    CDcvImage* image = chosen.GetImage();
    if (image == nullptr) return;
    image->ForEachFigure([&](IImageFigure* figure) {
        const auto* other = dynamic_cast<CFigureData*>(figure);
        if (other == nullptr || other == &chosen || other == &copy || other->GetPresentationState() != nullptr) return;
        copy.annotationLines.insert(copy.annotationLines.end(), other->annotationLines.begin(),
                                    other->annotationLines.end());
    });
}

std::vector<std::unique_ptr<CFigureData>> CProgramFigures::CollectSeriesFigures(CTileImg& tile,
                                                                                bool withOtherAnnotations) {
    std::vector<std::unique_ptr<CFigureData>> figures;
    CDcvImage* shown = tile.GetImage();
    auto* group = shown != nullptr ? dynamic_cast<CDcvGroup*>(shown->GetGroup()) : nullptr;
    if (group == nullptr) return figures;
    // The state the tile shows, when it shows one, is each image's figure.
    CPSData* state = tile.GetLinkedFigurePS();
    group->ForEachImage([&](CDcvImage* image) {
        if (image == nullptr) return;
        auto* chosen = dynamic_cast<CFigureData*>(image->FindFigure([&](IImageFigure* f) {
            auto* data = dynamic_cast<CFigureData*>(f);
            return data != nullptr && state != nullptr && data->GetPresentationState() == state;
        }));
        if (chosen == nullptr) chosen = dynamic_cast<CFigureData*>(image->GetOwnFigure());
        std::unique_ptr<CFigureData> copy;
        if (chosen != nullptr) {
            copy = chosen->Duplicate();
        } else {
            copy = std::make_unique<CFigureData>(image);
            copy->InitFromImage();
        }
        if (withOtherAnnotations) AppendOtherFiguresAnnotations(chosen != nullptr ? *chosen : *copy, *copy);
        figures.push_back(std::move(copy));
    });
    return figures;
}

std::vector<std::unique_ptr<CFigureData>> CProgramFigures::CollectRangeFigures(CImagePanel& panel) {
    std::vector<std::unique_ptr<CFigureData>> figures;
    CQVApp* app = m_saveHost.app;
    if (app == nullptr) return figures;
    const HWND owner = m_saveHost.ownerFrame ? m_saveHost.ownerFrame() : nullptr;
    const std::vector<CTileImg*> tiles(panel.GetTiles().begin(), panel.GetTiles().end());
    CRangeDialog range(const_cast<IToolbarMetrics*>(&app->DialogMetrics(owner)), owner, app->Settings(),
                       static_cast<int>(tiles.size()), VisibleImageRange(panel));
    if (app->Modal().RunModalDialog(range, owner) != kIdOk) return figures;
    // An empty tile still counts its place.
    for (size_t at : TakeRangePositions(tiles.size(), range.Chosen()))
        if (tiles[at] != nullptr)
            for (auto& figure : CollectTileFigures(*tiles[at])) figures.push_back(std::move(figure));
    return figures;
}

std::vector<std::string> CProgramFigures::RunSaveImageWindow(std::vector<std::unique_ptr<CFigureData>> figures,
                                                             int mode) {
    CQVApp* app = m_saveHost.app;
    if (figures.empty() || app == nullptr) return {};
    const HWND owner = m_saveHost.ownerFrame ? m_saveHost.ownerFrame() : nullptr;
    auto* metrics = const_cast<IToolbarMetrics*>(&app->DialogMetrics(owner));
    CSaveImageWnd* shown = nullptr;
    CSaveImageWnd::SHost host;
    host.ask = [app, &shown](const std::string& text, const std::string& caption, UINT style) {
        return app->Modal().ShowMessageBox(shown != nullptr ? shown->GetSafeHwnd() : nullptr, text, caption, style);
    };
    host.runBox = [app, &shown](const std::string& text, const std::string& caption, CSaveImageWnd::SHost::BoxMaker make,
                                int closed) {
        return app->Modal().ShowOwnBox(shown != nullptr ? shown->GetSafeHwnd() : nullptr, text, caption, std::move(make),
                                       closed);
    };
    host.defaultFolder = [] { return HomeFolderPath(); };
    host.openSettings = m_saveHost.openSettings;
    host.openFolder = [](const std::string& folder) {
        std::string error;
        if (!OpenWithDesktop(folder, error)) LogPerfEvent(("save image: the folder is not shown: " + error).c_str());
    };
    std::vector<CFigureData*> list;
    for (auto& figure : figures) list.push_back(figure.get());
    CSaveImageWnd window(metrics, owner, app->Settings(), std::move(list), DefaultImageName(figures.front()->GetImage()),
                         std::move(host), mode);
    shown = &window;
    const int result = app->Modal().RunModalDialog(window, owner);
    if (result != kIdOk) window.SaveSettings();
    return result == kIdOk ? window.WrittenPaths() : std::vector<std::string>();
}

void CProgramFigures::InstallSaveImage(ITQCom& registry, SSaveImageHost host) {
    m_saveHost = std::move(host);
    auto install = [&](const char* name, int mode, std::function<std::vector<std::unique_ptr<CFigureData>>()> collect) {
        auto* command = dynamic_cast<CBuiltInCommand*>(registry.BuiltIn(name));
        if (command == nullptr) return;
        command->SetBody([this, mode, collect = std::move(collect)](Corvane::ICommandData*) {
            // With nothing collected the window is not shown.
            RunSaveImageWindow(collect(), mode);
            return 0;
        });
    };
    install("SaveImage", CSaveImageWnd::kSaveImage, [this] {
        CTileImg* tile = m_saveHost.activeTile ? m_saveHost.activeTile() : nullptr;
        return tile != nullptr ? CollectTileFigures(*tile) : std::vector<std::unique_ptr<CFigureData>>();
    });
    install("SaveStack", CSaveImageWnd::kSaveStack, [this] {
        CTileImg* tile = m_saveHost.activeTile ? m_saveHost.activeTile() : nullptr;
        CImagePanel* panel = tile != nullptr ? tile->GetPanel() : nullptr;
        return panel != nullptr ? CollectPanelFigures(*panel) : std::vector<std::unique_ptr<CFigureData>>();
    });
    install("SaveSeries", CSaveImageWnd::kSaveSeries, [this] {
        CTileImg* tile = m_saveHost.activeTile ? m_saveHost.activeTile() : nullptr;
        const bool shown = m_saveHost.presentationOverlays && m_saveHost.presentationOverlays() == 1;
        return tile != nullptr ? CollectSeriesFigures(*tile, shown) : std::vector<std::unique_ptr<CFigureData>>();
    });
    install("SavePrompt", CSaveImageWnd::kSavePrompt, [this] {
        CTileImg* tile = m_saveHost.activeTile ? m_saveHost.activeTile() : nullptr;
        CImagePanel* panel = tile != nullptr ? tile->GetPanel() : nullptr;
        return panel != nullptr ? CollectRangeFigures(*panel) : std::vector<std::unique_ptr<CFigureData>>();
    });
}

void CProgramFigures::UninstallSaveImage(ITQCom& registry) {
    for (const char* name : {"SaveImage", "SaveStack", "SaveSeries", "SavePrompt"})
        if (auto* command = dynamic_cast<CBuiltInCommand*>(registry.BuiltIn(name))) command->SetBody(nullptr);
}

std::vector<std::unique_ptr<CFigureData>> CProgramFigures::CollectStudyFigures(CTileImg& tile) {
    std::vector<std::unique_ptr<CFigureData>> figures;
    CDcvImage* shown = tile.GetImage();
    auto* group = shown != nullptr ? dynamic_cast<CDcvGroup*>(shown->GetGroup()) : nullptr;
    // The study of the active tile, not every study of the document.
    CDcvStudy* study = group != nullptr ? group->study : nullptr;
    if (study == nullptr) return figures;
    for (CDcvGroup* series : study->Groups()) {
        if (series == nullptr) continue;
        series->ForEachImage([&](CDcvImage* image) {
            if (image == nullptr) return;
            auto* own = dynamic_cast<CFigureData*>(image->GetOwnFigure());
            std::unique_ptr<CFigureData> copy;
            if (own != nullptr) {
                copy = own->Duplicate();
            } else {
                copy = std::make_unique<CFigureData>(image);
                copy->InitFromImage();
            }
            figures.push_back(std::move(copy));
        });
    }
    return figures;
}

void CProgramFigures::InstallPrint(ITQCom& registry, CPrintManager* manager) {
    auto install = [&](const char* name, std::function<std::vector<std::unique_ptr<CFigureData>>(CTileImg&)> collect) {
        auto* command = dynamic_cast<CBuiltInCommand*>(registry.BuiltIn(name));
        if (command == nullptr) return;
        if (manager == nullptr) {
            command->SetBody(nullptr);
            return;
        }
        command->SetBody([this, manager, collect = std::move(collect)](Corvane::ICommandData*) {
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
        const bool shown = m_saveHost.presentationOverlays && m_saveHost.presentationOverlays() == 1;
        return CollectSeriesFigures(tile, shown);
    });
    install("AddStudyToPrintPanel", [](CTileImg& tile) { return CollectStudyFigures(tile); });
    install("AddToPrintPanel", [this](CTileImg& tile) {
        CImagePanel* panel = tile.GetPanel();
        return panel != nullptr ? CollectRangeFigures(*panel) : std::vector<std::unique_ptr<CFigureData>>();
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
