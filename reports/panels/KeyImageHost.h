#pragma once
// What the report's key images need of the program (IKeyImageHost): figures
// made from figure-text blocks, the user's messages, whether the document is
// loaded, and the views and strips that follow a rebuild. The program fills
// the calls and installs it.
#include <functional>
#include <string>
#include <vector>

#include "dicom/ReportFigures.h"

class CImagePanel;

class CKeyImageHost final : public IKeyImageHost {
public:
    // A message box of the kind given (text, caption, kind).
    std::function<void(const std::string&, const std::string&, EKeyImageMessage)> showMessage;
    std::function<bool()> documentLoadedOrLoading;
    std::function<bool(CDcvStudy&)> isShortcutStudy;
    std::function<bool(CDcvImage&)> isMadeHereOnly;
    // The thumbnail strips refreshed once a rebuild is done.
    std::function<void()> refreshThumbnails;
    // The settings change the read key images ask for (bits 0x201).
    std::function<void(uint64_t)> applySettingsChange;
    // The scale of the monitor the reader works on (1 without one).
    std::function<double()> monitorScale;

    IPSFigure* MakeFigure(CDcvImage& image, const std::string& body) override;
    void ShowMessage(const std::string& text, const std::string& caption, EKeyImageMessage kind) override;
    bool DocumentLoadedOrLoading() override { return documentLoadedOrLoading && documentLoadedOrLoading(); }
    bool IsShortcutStudy(CDcvStudy& study) override { return isShortcutStudy && isShortcutStudy(study); }
    bool IsMadeHereOnly(CDcvImage& image) override { return isMadeHereOnly && isMadeHereOnly(image); }
    void BeginRebuild() override;
    void EndRebuild(const std::vector<CDcvImage*>& touched) override;
    void KeyImagesRead() override;
    bool TakeFigureSize(IPSFigure& figure, int& width, int& height) override;
    double MonitorScale() override { return monitorScale ? monitorScale() : 1.0; }

private:
    int m_rebuilding = 0;
};

// The reader changed a key image where a report panel shows it (its image
// panel in the strip below the page): the report's key image takes what
// the panel shows, so that the change goes up with the report. False for a
// panel of no report panel's strip, or when nothing changed.
bool RenewKeyImageShownIn(CImagePanel& shown);
