#pragma once
// The DICOM tab of the print window and its four sub-tabs (Image, Film,
// Session, Miscellaneous): the film printer chosen among the archive's and
// the film session, film box and image box settings its capabilities offer,
// held while the window shows them. Edits reach the print window at once
// (the film grid and orientation, the preview, the "layout changed" mark);
// a DICOM film layout is loaded into and stored from them. The print job
// reads them (DicomPrintJob.h). User-interface thread.

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "print/DicomPrintJob.h"
#include "print/DicomPrinters.h"
#include "print/PrintListHelpers.h"

class CPrintLayout;

// What the DICOM tabs ask of the print window.
class IDicomTabHost {
public:
    // Orientation 0 portrait, 1 landscape, 2 keep; a count of -1 keeps.
    virtual void SetPageLayout(int orientation, int rows, int columns) = 0;
    // Ignored by the window while it applies a layout.
    virtual void MarkLayoutModified() = 0;
    virtual void RebuildPreview() = 0;
    // The active study's label (empty without one).
    virtual std::string StudyLabelText() const = 0;
    // The window prints films (its DICOM tab is the one shown).
    virtual bool InDicomMode() const = 0;

protected:
    ~IDicomTabHost() = default;
};

// The texts of a list's items, in order.
std::vector<std::string> ListTexts(CTQListDataContainer& list);

// "Film": orientation, display format, trim, decimate/crop, true size and
// the presentation LUT's illumination and reflection.
class CFilmTab {
public:
    static constexpr int kIlluminationDefault = 2000, kReflectionDefault = 10, kTrueSizeDefault = 0;

    explicit CFilmTab(IDicomTabHost& host);

    void OnPrinterChanged(const SPrinterCapabilities& printer);
    void LoadLayout(const CPrintLayout& layout);
    void StoreLayout(CPrintLayout& layout) const;

    // The user's choices (data words of the lists' items).
    void ChooseOrientation(uintptr_t orientation);
    void ChooseDisplayFormat(const std::string& shown);
    void ChooseTrim(uintptr_t trim);
    void ChooseDecimateCrop(uintptr_t request);
    void SetTrueSize(int on);
    void SetIllumination(double value);
    void SetReflection(double value);

    int GetFilmColumns() const;
    int GetFilmRows() const;
    int GetFilmOrientation() const;
    std::string SelectedDisplayFormat() const { return SelectedListText(m_formats); }

    CTQListDataContainer& Orientations() { return m_orientations; }
    CTQListDataContainer& DisplayFormats() { return m_formats; }
    CTQListDataContainer& Trims() { return m_trims; }
    CTQListDataContainer& DecimateCrops() { return m_decimateCrops; }
    int TrueSize() const { return m_trueSize; }
    double Illumination() const { return m_illumination; }
    double Reflection() const { return m_reflection; }

private:
    // The printer's formats as the film lies: transposed in landscape,
    // derived again on every orientation change.
    void ShowFormats(bool keepChoice);
    void FormatChanged();

    IDicomTabHost& m_host;
    CTQListDataContainer m_orientations{1001, 1002}, m_formats{1003, 1004}, m_trims{1005, 1006},
        m_decimateCrops{1007, 1008};
    std::vector<std::string> m_printerFormats;
    int m_trueSize = kTrueSizeDefault;
    double m_illumination = kIlluminationDefault, m_reflection = kReflectionDefault;
};

// "Image": the overlay zoom and the seven display switches of the layout,
// and the job's upscaling and minimum resolution (not in layouts).
class CImageTab {
public:
    static constexpr std::array<int, 7> kFlagIds{1247, 972, 977, 976, 979, 951, 964};

    explicit CImageTab(IDicomTabHost& host) : m_host(host) {}

    void LoadLayout(const CPrintLayout& layout);
    void StoreLayout(CPrintLayout& layout) const;

    void SetOverlayZoom(double zoom);
    // "PrintChangedVisibleSettings": switch `index` (in kFlagIds' order).
    void ToggleFlag(int index, bool on);
    // "OnUpscaling": greys "Minimum resolution:" when off.
    void SetUpscaling(bool on);
    void SetMinimumResolution(double value);

    double OverlayZoom() const { return m_overlayZoom; }
    bool Flag(int index) const { return m_flags[static_cast<size_t>(index)]; }
    bool Upscaling() const { return m_upscaling; }
    double MinimumResolution() const { return m_minimumResolution; }
    bool MinimumResolutionEnabled() const { return m_upscaling; }

private:
    void Changed();

    IDicomTabHost& m_host;
    double m_overlayZoom = 0;
    std::array<bool, 7> m_flags{false, true, true, true, true, true, true};
    bool m_upscaling = true;
    double m_minimumResolution = 512;
};

// "Session": copies, destination, priority, owner, medium, the annotation
// with its three prepend boxes, and the film session label.
class CSessionTab {
public:
    enum EText { kDestination, kPriority, kOwner, kAnnotation };
    enum EPrepend { kPrependDate, kPrependPrinterName, kPrependIllumination };

    explicit CSessionTab(IDicomTabHost& host);

    void OnPrinterChanged(const SPrinterCapabilities& printer);
    void LoadLayout(const CPrintLayout& layout);
    void StoreLayout(CPrintLayout& layout) const;
    void RefreshDefaultText();
    bool CheckTextEdited();
    void OnResetSessionLabel();

    void SetCopies(double copies);
    void SetText(EText which, const std::string& text);
    void ChooseMedium(const std::string& text);
    void SetPrepend(EPrepend which, int on);
    void SetSessionLabel(const std::string& text) { m_label = text; }

    double Copies() const { return m_copies; }
    const std::string& Text(EText which) const { return m_texts[which]; }
    int Prepend(EPrepend which) const { return m_prepends[which]; }
    bool AnnotationEnabled() const { return m_annotationEnabled; }
    const std::string& SessionLabel() const { return m_label; }
    bool LabelEdited() const { return m_labelEdited; }
    CTQListDataContainer& Media() { return m_media; }

private:
    IDicomTabHost& m_host;
    double m_copies = 1;
    std::array<std::string, 4> m_texts;
    std::array<int, 3> m_prepends{1, 1, 1};
    bool m_annotationEnabled = true;
    CTQListDataContainer m_media{1001, 1002};
    std::string m_label;
    bool m_labelEdited = false;
};

// "Miscellaneous": the film size (its aspect for the preview and the job)
// and the other film box and image box values the printer declares.
class CMiscTab {
public:
    // The lists in order: film size, magnification, smoothing, border
    // density, resolution, empty image density, maximum and minimum density,
    // configuration info, image box magnification, smoothing, configuration.
    static constexpr int kLists = 12;

    explicit CMiscTab(IDicomTabHost& host);

    void OnPrinterChanged(const SPrinterCapabilities& printer);
    void LoadLayout(const CPrintLayout& layout);
    void StoreLayout(CPrintLayout& layout) const;
    void Choose(int list, const std::string& text);

    CTQListDataContainer& List(int index) { return *m_lists[static_cast<size_t>(index)]; }
    double FilmAspect() const { return m_filmAspect; }

private:
    void Changed(int list);

    IDicomTabHost& m_host;
    std::array<std::unique_ptr<CTQListDataContainer>, kLists> m_lists;
    std::vector<double> m_aspects;  // of the film size items by data word - 1
    double m_filmAspect = 0;
};

// The DICOM tab: the printer and the four sub-tabs.
class CDICOMTab {
public:
    explicit CDICOMTab(IDicomTabHost& host);

    // The print manager's printers, sorted by name; the chosen one stays
    // when a printer of its name is still there, else the first; none
    // gives the single item "None".
    void RefreshPrinterList(const std::vector<SPrinterCapabilities>& printers);
    void ChoosePrinter(const std::string& name);
    void LoadLayout(const CPrintLayout& layout);
    void StoreLayout(CPrintLayout& layout) const;
    void RefreshDefaultText() { m_session.RefreshDefaultText(); }
    void CheckTextEdited() { m_session.CheckTextEdited(); }

    CTQListDataContainer& Printers() { return m_printerList; }
    const SPrinterCapabilities* ChosenPrinter() const;
    CImageTab& ImageTab() { return m_image; }
    CFilmTab& FilmTab() { return m_film; }
    CSessionTab& SessionTab() { return m_session; }
    CMiscTab& MiscTab() { return m_misc; }
    const CImageTab& ImageTab() const { return m_image; }
    const CFilmTab& FilmTab() const { return m_film; }
    const CMiscTab& MiscTab() const { return m_misc; }

private:
    void PrinterChanged();

    IDicomTabHost& m_host;
    std::vector<SPrinterCapabilities> m_printers;  // by data word - 1
    mutable CTQListDataContainer m_printerList{1001, 1002};
    CImageTab m_image;
    CFilmTab m_film;
    CSessionTab m_session;
    CMiscTab m_misc;
};

// The print job's request from the DICOM tab as the user left it: the film
// grid and orientation of the film tab, the image tab's upscaling, the film
// aspect, and the layout every tab stores.
SDicomPrintRequest BuildDicomPrintRequest(const CDICOMTab& tab, std::string configPath,
                                          std::vector<CFigureData*> figures, std::string baseFolder);
