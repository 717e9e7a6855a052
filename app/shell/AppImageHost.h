#pragma once
// CAppImageHost: the application as the image records see it. The
// per-modality settings and the current modality come from the viewer
// switches; the name format, logging and skin-line margin from the options;
// the images and the loading state from the open documents and the
// application state; the figures from the figure services; what belongs to
// the current image not built yet answers as an application without it. The
// line modes and registrations come from the commands and the document, the
// linked-image types of links from the plug-in host, through the program.

#include <functional>
#include <string>
#include <vector>

#include "dicom/ImageRecordServices.h"

class CViewerSettings;
class IFigureServices;
class IDocumentManager;
struct SAppOptions;

class CAppImageHost final : public IImageHost {
public:
    CAppImageHost(const CViewerSettings& viewer, const SAppOptions& options) : m_viewer(viewer), m_options(options) {}
    // The open documents (null: none), the application state (4 once the
    // document is shown) and the viewer's temporary folder.
    void SetDocuments(IDocumentManager* documents) { m_documents = documents; }
    void SetAppState(std::function<int()> state) { m_appState = std::move(state); }
    void SetTempFolder(std::function<std::string()> folder) { m_tempFolder = std::move(folder); }
    // The all-images modes of localizer lines (false) and hash marks (true)
    // as the commands keep them, and the open document's registrations
    // (null: mode 0, none).
    void SetLineModes(std::function<int(bool hashMarks)> modes) { m_lineModes = std::move(modes); }
    void SetRegistrations(std::function<bool(const std::string&, const std::string&)> has) {
        m_registrations = std::move(has);
    }
    // The registered linked-image types of a link name (null: none).
    void SetLinkTypes(std::function<std::vector<int>(const std::string& name)> find) { m_linkTypes = std::move(find); }
    // The maker of the study's presentation states (null: the study model's own).
    void SetPresentationStateFactory(std::function<CPSData*(CDcvStudy*, CDicomFileHolder*)> factory) {
        m_stateFactory = std::move(factory);
    }
    CPSData* CreatePresentationState(CDcvStudy* study, CDicomFileHolder* holder) override {
        return m_stateFactory ? m_stateFactory(study, holder) : nullptr;
    }
    // Whether an image is the application's current one (null: none is).
    // Asked by the load priorities, on any thread.
    void SetCurrentImageQuery(std::function<bool(const CDcvImage*)> query) { m_isCurrent = std::move(query); }
    bool IsCurrentImage(const CDcvImage* image) const override { return m_isCurrent && m_isCurrent(image); }
    // Where figures come from (null: images get none).
    void SetFigures(IFigureServices* figures) { m_figures = figures; }

    int GetModalitySetting(EImageSetting setting, int modality) const override;
    int GetCurrentModality() const override;
    const CDisplayFormats& GetDisplayFormats() const override;
    std::string GetListNameFormat() const override;
    bool GetMammoAlignment() const override { return false; }
    int GetAllLocalizerMode() const override { return m_lineModes ? m_lineModes(false) : 0; }
    int GetAllHashmarkMode() const override { return m_lineModes ? m_lineModes(true) : 0; }
    bool GetThumbnailOnly() const override { return false; }
    bool GetTextDisplay() const override { return true; }
    bool IsLoggingOn() const override;
    void RaiseRefreshCounter() override {}
    void EndBatchUpdate() override {}
    void ForgetImage(CDcvImage*) override {}
    bool HasSpatialRegistration(const std::string& a, const std::string& b) override {
        return m_registrations && m_registrations(a, b);
    }
    IImageFigure* CreateFigureData(CDcvImage* image) override;
    void ForEachDocumentImage(const std::function<void(CDcvImage*)>& action) override;
    std::vector<int> FindLinkTypes(const std::string& name) override {
        return m_linkTypes ? m_linkTypes(name) : std::vector<int>{};
    }
    void CountLinkUse(int) override {}
    void CopyLinkedFigures(CDcvImage* source, CDcvImage* linked) override;
    double GetSkinlineMargin() const override;
    std::string GetTempFolder() const override { return m_tempFolder ? m_tempFolder() : std::string(); }
    int GetLoadingState() const override { return m_appState ? m_appState() : 4; }

private:
    const CViewerSettings& m_viewer;
    const SAppOptions& m_options;
    IDocumentManager* m_documents = nullptr;
    IFigureServices* m_figures = nullptr;
    std::function<bool(const CDcvImage*)> m_isCurrent;
    std::function<int()> m_appState;
    std::function<std::string()> m_tempFolder;
    std::function<int(bool)> m_lineModes;
    std::function<bool(const std::string&, const std::string&)> m_registrations;
    std::function<std::vector<int>(const std::string&)> m_linkTypes;
    std::function<CPSData*(CDcvStudy*, CDicomFileHolder*)> m_stateFactory;
};
