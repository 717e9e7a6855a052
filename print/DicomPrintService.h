#pragma once
// The film side of the print window, for the window to install: the DICOM
// tab over the printers of the current DICOM print configuration, and the
// print list printed as films from its settings (the window decides what
// becomes of the list afterwards). User-interface thread.

#include <filesystem>
#include <functional>
#include <string>

#include "print/DicomTabs.h"
#include "print/PrintPage.h"

struct SDicomPrintServiceHost {
    // The current configuration's file; empty: none.
    std::function<std::string()> configPath;
    // Where "dicomprint" goes (the data folder in the program).
    std::filesystem::path baseFolder;
    // "Special/DicomLogSize".
    std::function<int()> logLimit;
    // What the client tells the user and the log, and the progress.
    SDicomPrintJobHost job;
};

class CDicomPrintService {
public:
    CDicomPrintService(IDicomTabHost& window, SDicomPrintServiceHost host);

    // Reads the printers of the current configuration into the DICOM tab;
    // true when there is at least one (the window shows its DICOM tab).
    bool LoadPrinters();
    bool HasPrinters() const { return m_hasPrinters; }
    CDICOMTab& Tab() { return m_tab; }

    // Prints the list as films with the tab's settings; true when every
    // film reached the printer.
    bool Print(const CPrintPageModel::List& list);

private:
    SDicomPrintServiceHost m_host;
    CDICOMTab m_tab;
    bool m_hasPrinters = false;
};
