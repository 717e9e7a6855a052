#pragma once
// The thumbnail panels' view of the open document: its studies grouped by
// patient in the document's order, each series' picture from its image's
// thumbnail (or, before one came, its pixels), and the placing of a series
// into a grid cell by its panel state line.

#include <map>
#include <memory>
#include <set>
#include <string>

#include "layout/ThumbnailTree.h"

class CDcvStudy;
class CDocumentHanging;
class CQVApp;
class CShellFrames;

class CProgramThumbnails final : public IThumbnailSource {
public:
    // Null while no hanging exists (before start-up and after shutdown).
    void SetHanging(CDocumentHanging* hanging) { m_hanging = hanging; }
    void SetApp(CQVApp* app) { m_app = app; }
    void SetFrames(CShellFrames* frames) { m_frames = frames; }

    // The study closes: it is left out from now on (until it has left the
    // document, after which its address may come back as another study).
    void ForgetStudy(CDcvStudy* study) { m_closing.insert(study); }

    std::vector<SThumbnailPatientEntry> Patients() override;
    SThumbnailSettings Settings() override;
    bool RenderPicture(CDcvImage& image, gfx::CBitmap& into) override;
    std::string GroupHeader(CDcvGroup& group, CDcvImage* image) override;
    bool PlaceGroup(CDcvGroup& group, CGridCell* cell, int flags) override;
    bool ShowImageInCell(CDcvImage& image, CGridCell* cell) override;
    CGridCell* CellAtScreenPoint(POINT screen) override;
    // The series line and the image's place in the series.
    std::string GroupTooltip(CDcvGroup& group, CDcvImage& image) override;
    void ClearPendingRightClick() override;
    void ShowContextMenu(HWND window, POINT screen) override;

private:
    CDocumentHanging* m_hanging = nullptr;
    CQVApp* m_app = nullptr;
    CShellFrames* m_frames = nullptr;
    // One stable key per patient name, for the panels' patient items.
    std::map<std::string, std::unique_ptr<char>> m_patientKeys;
    std::set<const CDcvStudy*> m_closing;
};
