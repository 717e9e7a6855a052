#pragma once
// The print manager, one for the program: the print list (copies of the
// figures the reader added, in print order), its paging, the settings the
// pages are drawn with, the stored print layouts, and the print window over
// them. The list's figures point to their images: whoever closes a study or
// the document has the manager drop their figures first.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "print/LayoutManager.h"
#include "print/PrintLayoutList.h"
#include "print/PrintPage.h"
#include "print/PrintWindow.h"

class CDcvImage;
class IPropertyManager;

class CPrintManager {
public:
    struct SHost {
        print::IPrintSystem* printSystem = nullptr;
        IPropertyManager* settings = nullptr;
        // The frame the print window opens over, and its metrics.
        std::function<HWND()> ownerFrame;
        std::function<IToolbarMetrics*(HWND)> metrics;
        std::function<int(CQVDialog&, HWND owner)> runDialog;
        std::function<void(const std::string&)> log;
        std::function<void(HWND owner, const std::string&)> tell;
        // A message box (kMb… style) over a window: the answer.
        std::function<int(HWND owner, const std::string& text, const std::string& caption, unsigned style)> messageBox;
        // The label of the active study (the page header's default; empty
        // without a study) and the open document's modalities.
        std::function<std::string()> studyLabel;
        std::function<CModalityList()> documentModalities;
        // The settings window at a folder, over a window (none: greyed).
        std::function<void(HWND owner, const std::string& folder)> openSettings;
        // The film side of the print window (its messages go over the window
        // through messageBox); without a configuration path no DICOM tab.
        SDicomPrintServiceHost dicom;
    };

    explicit CPrintManager(SHost host);
    ~CPrintManager();

    // Reads the switches and the stored layouts of the current profile.
    void Reload();
    // Appends copies to the print list; with "Settings/Print/ShowPrintPanel"
    // set the print window shows them. Nothing happens for none.
    void InsertFigures(std::vector<std::unique_ptr<CFigureData>> figures);
    // Drops the figures whose image the test accepts (a closing study's).
    void RemoveFiguresIf(const std::function<bool(CDcvImage*)>& accept);
    void ClearPrintList();
    // Shows the print window beside the frame (it returns at once; an open
    // window comes to the front). The same window shows again after it was
    // closed, where it was left, with its settings.
    void ShowPrintWindow();
    // A study finished loading: an open print window offers the layouts of
    // the document as it is now, and a header the user did not edit takes
    // the active study's label.
    void RefreshPrintWindow();
    // The archive's DICOM print configuration changed: an open print window
    // reads its printers again.
    void RefreshDicomPrinters();

    // "Manage print layouts" over the window (the active frame when null):
    // OK with changes takes them, refills an open print window's layouts
    // and saves them; true then.
    bool ShowLayoutManager(HWND owner);
    void SaveLayouts();
    // The layout manager while it runs, else null.
    CPrintLayoutManagerWnd* LayoutManagerWindow() const { return m_manager; }

    const CPrintPageModel::List& PrintList() const { return m_list; }
    CPrintPageModel& Model() { return m_model; }
    SPageRenderSettings& Settings() { return m_settings; }
    CPrintLayoutList& Layouts() { return m_layouts; }
    // The window while it shows, else null.
    CPrintWnd* Window() const { return m_window; }

private:
    SHost m_host;
    CPrintPageModel::List m_list;
    CPrintPageModel m_model{m_list};
    SPageRenderSettings m_settings;
    CPrintLayoutList m_layouts;
    bool m_showOnAdd = true;
    SLayoutInForce m_inForce;
    std::unique_ptr<CPrintWnd> m_windowObject;
    HWND m_windowOwner = nullptr;
    CPrintWnd* m_window = nullptr;  // while it shows
    CPrintLayoutManagerWnd* m_manager = nullptr;
};
