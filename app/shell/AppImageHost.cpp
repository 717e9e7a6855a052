/*
 * Answers the image records by forwarding each question to the viewer switches, the options, the
 * study model, the open documents or the figure services. The switches and options are held by
 * reference, so they must outlive this object, and changes to them show at the next call.
 * Documents and figures are plain pointers that may be null.
 */
#include "app/shell/AppImageHost.h"

#include "app/shell/AppServices.h"
#include "app/settings/ProfileLoader.h"
#include "app/settings/ViewerSettings.h"
#include "dicom/StudyModelServices.h"

int CAppImageHost::GetModalitySetting(EImageSetting setting, int modality) const {
    switch (setting) {
        // Value returns the raw element, not the one Effective resolves, so a modality that
        // follows the general value answers with the key's sentinel. An index out of range reads
        // the general element.
        case EImageSetting::WLFilter: return m_viewer.Value(kVkWLFilter, modality);
        case EImageSetting::WLAggressiveFilter: return m_viewer.Value(kVkWLAggressiveFilter, modality);
        case EImageSetting::UseVOILUT: return m_viewer.Value(kVkUseVOILUT, modality);
        case EImageSetting::AutoOrientLR: return m_viewer.Value(kVkAutoOrientLR, modality);
        case EImageSetting::AutoOrientPA: return m_viewer.Value(kVkAutoOrientPA, modality);
        case EImageSetting::ZoomFit: return m_viewer.Value(kVkZoomFit, modality);
    }
    return 0;
}

int CAppImageHost::GetCurrentModality() const { return m_viewer.CurrentModality(); }

const CDisplayFormats& CAppImageHost::GetDisplayFormats() const { return StudyModelServices().DisplayFormats(); }

std::string CAppImageHost::GetListNameFormat() const { return m_options.listNameFormat; }

bool CAppImageHost::IsLoggingOn() const { return m_options.loggingEnabled; }

double CAppImageHost::GetSkinlineMargin() const { return m_options.skinlineMargin; }

void CAppImageHost::ForEachDocumentImage(const std::function<void(CDcvImage*)>& action) {
    // Without documents the action is not called at all.
    if (m_documents) m_documents->ForEachDocumentImage(action);
}


IImageFigure* CAppImageHost::CreateFigureData(CDcvImage* image) {
    return m_figures != nullptr ? m_figures->CreateFigureData(image) : nullptr;
}

void CAppImageHost::CopyLinkedFigures(CDcvImage* source, CDcvImage* linked) {
    if (m_figures != nullptr) m_figures->CopyLinkedFigures(source, linked);
}
