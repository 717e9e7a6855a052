#pragma once
// CDicomObjectImport carries one received DICOM object into the study model:
// it reads the object into a file holder, lets the package process take out
// pixel data and documents, converts and coerces the dataset, merges the
// study's reference data, parses it into its record and hands the record to
// the pump (images, non-image objects, the study information object) and to
// the viewing document (presentation states, CAD reports, registrations).
// The record and the parse's side values are those of SDicomParseTarget, so
// the tag parser listener fills this object directly.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dicom/DicomTagParserDicomListener.h"

class CDicomFileHolder;
class CDicomPump;
struct Mapping;

// Application settings the import reads; set at start-up and when the
// profile changes, read by imports on any thread.
struct SDicomImportSettings {
    bool showForProcessing = false;  // "Settings/Load/ShowForProc"
    bool showDocuments = true;       // "Settings/Load/ShowDoc"
    bool showTechNotes = false;      // "Frame/Warnings/ShowTechNotes"
    bool showTechNotesInModal = false;
    int32_t showTechNotesTime = 10;  // seconds
    // Attachment visibility: "name:value|name:value" (CAttachmentVisibility):
    // names marked HIDDEN, and not also NO, are not shown.
    std::string attachmentVisibility;
    // The profile's coercion rules (null: none).
    std::shared_ptr<const Mapping> coercion;
    // A note of a study information object: title, text, milliseconds shown
    // (0: modal until closed).
    std::function<void(const std::string& title, const std::string& text, int32_t milliseconds)> postNotification;
};
void SetDicomImportSettings(std::shared_ptr<const SDicomImportSettings> settings);
std::shared_ptr<const SDicomImportSettings> GetDicomImportSettings();

class CDicomObjectImport : public SDicomParseTarget {
public:
    // Results of ImportDicomObject.
    enum Result : int32_t {
        kOk = 0,
        kNoSource = -1,
        kHolderBad = -2,
        kLoadFailed = -3,
        kConversionFailed = -4,
        kReferenceMergeFailed = -5,
        kNoSopClass = -6,
        kStudyItemMergeFailed = -7,
        kExtractionFailed = -9,
    };

    // Without a pump: only to parse a dataset one already holds.
    CDicomObjectImport();
    // An object received by a pump, in memory (not owned; valid until the
    // import has read it); mode 'a' attachment, 'p' attachment always kept
    // as a non-image object.
    CDicomObjectImport(CDicomPump* pump, const void* buffer, uint32_t length, char mode);
    // A complete dataset of the viewer's own: the holder is taken over.
    CDicomObjectImport(CDicomFileHolder* holder, CDicomPump* pump);
    ~CDicomObjectImport();
    CDicomObjectImport(const CDicomObjectImport&) = delete;
    CDicomObjectImport& operator=(const CDicomObjectImport&) = delete;

    void PrepareObjectImport();
    int32_t ImportDicomObject(int32_t presentationStateKind);
    void ClearObjectImport();

    // Presentation intent from the SOP class, while it is still unknown.
    static void ClassifyPresentationIntent(DicomObjectInfo& record);
    static bool IsForProcessingImage(const DicomObjectInfo& record);
    bool IsAttachmentShown(const std::string& name) const;

    char importMode = 0;
    std::string sourcePath;  // takes precedence over the buffer
    const void* sourceBuffer = nullptr;
    uint32_t sourceLength = 0;
    CDicomPump* pump = nullptr;         // counted
    CDicomFileHolder* holder = nullptr;  // counted while ownsHolder
    int32_t ownsHolder = 1;
    int32_t result = 0;
    uint8_t intoDocument = 1;
    std::string objectName;
    std::string serverBase;
    // Why the last import failed, as the user was told.
    std::string failure;
    // The settings this import runs with (taken when it is prepared).
    std::shared_ptr<const SDicomImportSettings> settings;

private:
    bool m_failureSaid = false;
    // Ends the import with `code`; the user hears why through the import's
    // message path.
    int32_t Fail(int32_t code, const std::string& reason);
    int32_t ImportUnguarded(int32_t presentationStateKind);
    int32_t ExtractPackage(bool document, std::string& why);
    int32_t MergeReferences();
    void HandOver(int32_t presentationStateKind);
    void PostNotes();
};
