#pragma once
// CAppImageHost: the application as the image records see it. The
// per-modality settings and the current modality come from the viewer
// switches; the name format, logging and skin-line margin from the options;
// what belongs to documents and figures not built yet answers as an
// application without them.

#include "dicom/ImageRecordServices.h"

class CViewerSettings;
struct SAppOptions;

class CAppImageHost final : public IImageHost {
public:
    CAppImageHost(const CViewerSettings& viewer, const SAppOptions& options) : m_viewer(viewer), m_options(options) {}

    int GetModalitySetting(EImageSetting setting, int modality) const override;
    int GetCurrentModality() const override;
    const CDisplayFormats& GetDisplayFormats() const override;
    std::string GetListNameFormat() const override;
    bool GetMammoAlignment() const override { return false; }
    int GetAllLocalizerMode() const override { return 0; }
    bool GetThumbnailOnly() const override { return false; }
    bool GetTextDisplay() const override { return true; }
    bool IsLoggingOn() const override;
    void RaiseRefreshCounter() override {}
    void EndBatchUpdate() override {}
    void ForgetImage(CDcvImage*) override {}
    bool HasSpatialRegistration(const std::string&, const std::string&) override { return false; }
    IImageFigure* CreateFigureData(CDcvImage*) override { return nullptr; }
    void ForEachDocumentImage(const std::function<void(CDcvImage*)>&) override {}
    std::vector<int> FindLinkTypes(const std::string&) override { return {}; }
    void CountLinkUse(int) override {}
    void CopyLinkedFigures(CDcvImage*, CDcvImage*) override {}
    double GetSkinlineMargin() const override;

private:
    const CViewerSettings& m_viewer;
    const SAppOptions& m_options;
};
