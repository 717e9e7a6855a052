#pragma once
// The commands that carry requests from outside the viewer's own interface
// (partner programs, the web study list, viewer URLs): "Login", "OpenStudy",
// "AppendStudy", "CloseStudy", "ParseCorvaneURLCommand" and
// "PutReportIntoCell". They only unpack their argument object and hand its
// values, in a fixed order, to the application's services; the application
// installs those services once its document and sign-in roads exist.
//
// Below them, the view-mode commands of a reading session: "SmartFit" (a
// mammogram fitted to its breast, aligned to the chest wall), and the
// visible virtual hanging protocol and virtual monitor ("SetVisibleVirtualHP",
// "StepVisibleVirtualHP", "SetVisibleVirtualMonitor",
// "StepVisibleVirtualMonitor") and the cine direction ("SetCineReverse"),
// over IViewModeServices.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "commands/BuiltInCommands.h"

class CDcvStudy;
class ITQCom;

class IStudySessionServices {
public:
    virtual ~IStudySessionServices() = default;
    // Signs in with a session id at once, or queues a user-name and password
    // sign-in; true when it was taken.
    virtual bool LoginFromURL(const std::string& scheme, const std::string& serverName, int16_t port,
                              const std::string& userName, const std::string& sessionId,
                              const std::string& password) = 0;
    // A new viewer document with its download started; false when refused
    // (another server, or for an append: an open or append under way).
    virtual bool OpenStudyFromURL(const StudyURLData& request) = 0;
    virtual bool AppendStudyFromURL(const StudyURLData& request) = 0;
    virtual bool HasCurrentDocument() = 0;
    // Look-ups in the current document's study list, each under the list's
    // read lock and released before returning: the loaded study of the entry,
    // or null when there is no entry or it is not loaded.
    virtual CDcvStudy* FindLoadedStudyByUid(const std::string& studyUid) = 0;
    // The first entry, in list order, whose accession number is equal byte
    // for byte.
    virtual CDcvStudy* FindLoadedStudyByAccession(const std::string& accessionNumber) = 0;
    virtual void CloseOneStudy(CDcvStudy* study) = 0;
    // Places a report link in the grid cell of the panel `window`; 1 when a
    // new panel was placed, 0 otherwise (also when `window` is no panel).
    virtual int PlaceReportLink(void* window, const std::string& text) = 0;
};

// Gives the six commands of `registry` their actions over `services`, which
// must outlive the registry or be uninstalled with nullptr (the commands
// then run and return 0, as before installation).
void InstallStudySessionCommands(ITQCom& registry, IStudySessionServices* services);

// Items of a ";"-separated list: runs of separators count as one, no empty
// item.
std::vector<std::string> SplitStudyList(std::string_view list);

// A viewer URL, scheme "://" host [":" port] "/" command ["?" query], read
// into `request` (scheme "http"/80 for "corvane", "https"/443 for
// "corvanes", else empty and 0xFFFF; every "cStudy" value appended to the
// study UIDs). Returns the command word, empty when the text has none or
// names no usable server (a port outside 1-65535 or not all digits, control
// characters in the host).
std::string ParseViewerURL(std::string_view text, StudyURLData& request);

// A dropped viewer URL ("corvane" http/80, "corvanes" https/443, an explicit
// port 1-65535) checked against a server: true when it names that server, or
// any server while none is set (empty host). `position` receives where the
// URL's path begins, for the caller to read on.
bool IsViewerUrlForServer(std::string_view text, const std::string& scheme, const std::string& host, uint16_t port,
                          size_t* position = nullptr);

// What the view-mode commands need of the application.
class IViewModeServices {
public:
    virtual ~IViewModeServices() = default;
    // The shown image of the active panel's first view: its modality index,
    // laterality code (0 left, 1 right, else none), the tile's orientation
    // (0-7) and the image's own stored orientation (0-7); false without one.
    struct SShownImage {
        int modality = 0;
        int laterality = -1;
        int tileOrientation = 0;
        int imageOrientation = 0;
    };
    virtual bool GetShownImage(SShownImage& shown) = 0;
    // The active panel's zoom mode flags and factors, then the note that the
    // display was changed by hand.
    virtual void SetZoomFlags(int flags, double factorX, double factorY) = 0;
    // Virtual hanging protocols: the active one's index (-1 none) and how
    // many there are; setting one wraps the index around the count.
    virtual int GetActiveVirtualHP() = 0;
    virtual void SetActiveVirtualHP(int index) = 0;
    // The active protocol's first shown page and page count; false without
    // an active protocol.
    virtual bool GetVirtualMonitor(int& firstShown, int& pageCount) = 0;
    virtual void ShowVirtualMonitor(int firstShown) = 0;
    // The active panel's cine runs back and forth (true) or round (false);
    // false without an active panel.
    virtual bool GetCineReverse(bool& reverse) = 0;
    virtual void SetCineReverse(bool reverse) = 0;
};

// Gives "SmartFit", "SetVisibleVirtualHP", "StepVisibleVirtualHP",
// "SetVisibleVirtualMonitor", "StepVisibleVirtualMonitor", "SetCineReverse"
// (0 off, 1 on, anything else the opposite) and "SetPermanentRecordSel"
// (which does nothing) their actions; null takes them away.
void InstallViewModeCommands(ITQCom& registry, IViewModeServices* services);

// The zoom mode flags "SmartFit" asks for: a mammogram (modality index 29)
// fits its detected region aligned to its chest wall, turned with the
// tile's orientation relative to the image's; anything else plain fit (0).
int SmartFitFlags(const IViewModeServices::SShownImage& shown);

// The page "SetVisibleVirtualMonitor" (step false) or
// "StepVisibleVirtualMonitor" (step true) shows first: held within the
// protocol's pages, never wrapping.
int VirtualMonitorPage(int argument, bool step, int firstShown, int pageCount);
