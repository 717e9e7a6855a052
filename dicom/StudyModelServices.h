#pragma once
// What the study model (studies, series groups, images) needs of the
// application above it: display formats, the modality and body-part tables,
// the per-modality settings, the user-interface thread's message pump and the
// hidden message window. The application installs its implementation at
// start-up; until then (and in tests that install none) a built-in one with
// the default settings answers.

#include <cstdint>
#include <string>
#include <string_view>

#include <vector>

class CDcvStudy;
class CDicomDoc;
class CDisplayFormats;
class CSeriesDescriptorMatcher;
struct SStudyListStudyData;

class IStudyModelServices {
public:
    virtual ~IStudyModelServices() = default;

    virtual const CDisplayFormats& DisplayFormats() = 0;
    virtual int GetModalityId(std::string_view modalityText) = 0;
    // 0 for an empty text, 1 for an unknown word, else the table's code.
    virtual int GetBodyPartWordCode(std::string_view word) = 0;
    virtual int GetBodyPartCode(std::string_view text) = 0;
    // The entry of a per-modality table ("Settings/AxialOrdering",
    // "Settings/UnifyWLTruncImage", "AutoSplitThreshold" ...) for the modality
    // index, as stored (-1 marks an entry that defers to "Default").
    virtual int PerModalityValue(std::string_view name, int modalityIndex) = 0;
    virtual bool WidenValueRange() = 0;
    // The program's one series-description matcher (null until installed:
    // then no description matches a class word and none is expanded).
    virtual CSeriesDescriptorMatcher* SeriesMatcher() = 0;

    virtual bool IsUserInterfaceThread() = 0;
    // One pass over the application's queued messages of the range.
    virtual void PumpMessages(uint32_t first, uint32_t last) = 0;
    // Posts message 0xA011 with {generation, study} to the hidden window.
    virtual void PostStudyAttached(int32_t documentGeneration, CDcvStudy* study) = 0;
    virtual bool IsDocumentClosing() = 0;
    // The document's study list: binds the study to the record found by the
    // second key (when not empty) else by the study UID, under the list's lock.
    virtual void BindStudyToList(CDicomDoc* document, CDcvStudy* study, const std::string& studyUid,
                                 const std::string& secondKey) = 0;
    // The records of the document's study list in list order.
    virtual std::vector<const SStudyListStudyData*> StudyListRecords(CDicomDoc* document) = 0;
    virtual int32_t DocumentGeneration(CDicomDoc* document) = 0;
    // A released study: its record (found by the study UID) goes to state 1
    // and unbinds, and the document forgets the study.
    virtual void StudyReleased(CDicomDoc* document, CDcvStudy* study, const std::string& studyUid) = 0;
    virtual int ModalStateCount() = 0;
    // The organisation's UID root (without a trailing dot).
    virtual std::string UidRoot() = 0;
    // The transfer layer's pump lists (image, thumbnail, wavelet and raw
    // pumps) hold their re-sorting while many priorities change, and re-sort
    // once when released. Nothing to hold until that layer installs itself.
    virtual void HoldPumpLists(bool hold) { (void)hold; }
    // The clock of a series group's bounded wait for images that loaders
    // still hold (milliseconds, monotonic), and one short pause of that wait;
    // by default the steady clock and a 1 ms sleep.
    virtual uint64_t ReleaseWaitClockMs();
    virtual void ReleaseWaitPause();
};

// The installed services, or the built-in defaults.
IStudyModelServices& StudyModelServices();
// The built-in defaults, whatever is installed.
IStudyModelServices& StudyModelServicesDefaults();
// Installs services (not owned); null goes back to the built-in defaults.
void SetStudyModelServices(IStudyModelServices* services);

// "Default", "AS" ... "XC" for the modality indexes 0-54; "Default" outside.
std::string ModalityNameOf(int index);

// The per-modality value with a -1 entry taken from "Default".
int PerModalitySetting(std::string_view name, int modalityIndex);
