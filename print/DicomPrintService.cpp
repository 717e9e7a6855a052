/*
 * Fetches the configuration path anew for each call, fills the tab with its printers, and prints a
 * list through PrintDicomFilms using the tab's settings.
 */
#include "print/DicomPrintService.h"

#include "print/DicomPrinters.h"

CDicomPrintService::CDicomPrintService(IDicomTabHost& window, SDicomPrintServiceHost host)
    : m_host(std::move(host)), m_tab(window) {}

bool CDicomPrintService::LoadPrinters() {
    const std::string path = m_host.configPath ? m_host.configPath() : std::string();
    const std::vector<SPrinterCapabilities> printers =
        path.empty() ? std::vector<SPrinterCapabilities>() : LoadDicomPrinters(path);
    // Also called with an empty list, so printers from an earlier configuration do not stay in the
    // tab.
    m_tab.RefreshPrinterList(printers);
    m_hasPrinters = !printers.empty();
    return m_hasPrinters;
}

bool CDicomPrintService::Print(const CPrintPageModel::List& list) {
    const std::string path = m_host.configPath ? m_host.configPath() : std::string();
    if (path.empty() || list.empty()) return false;
    std::vector<CFigureData*> figures;
    // The request borrows these pointers; the list must keep its figures until PrintDicomFilms
    // returns.
    for (const auto& figure : list) figures.push_back(figure.get());
    SDicomPrintRequest request = BuildDicomPrintRequest(m_tab, path, std::move(figures), m_host.baseFolder.string());
    if (m_host.logLimit) request.logLimit = m_host.logLimit();
    return PrintDicomFilms(request, m_host.job);
}
