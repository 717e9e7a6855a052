#pragma once
// Writes a grayscale softcopy presentation state for the figures of a
// record: made with the toolkit's presentation-state class from the image
// (patient, study and series references, a displayed area, a Presentation
// LUT Shape, no pixel data), then given each figure's window or VOI table,
// inversion, rotation and flip, displayed area, graphic and text objects,
// and the viewer's private text with the figures' keyword texts, which the
// viewer's own reader takes first when it reads the state back.
#include <functional>
#include <memory>
#include <string>

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcfilefo.h>

#include "annotations/PresentationRecord.h"

struct SPsWriteOptions {
    std::string label;        // the state's label; its short form is the content label
    std::string instanceUid;  // the SOP Instance UID to use; empty: a new one
    std::string seriesUid;    // the new series; empty: a new one
    std::string creatorName;  // Content Creator's Name
    std::string uidRoot;      // root of new UIDs and of the Instance Creator UID
    int32_t instanceNumber = 1;  // Instance Number; below 1 counts as 1
    std::string manufacturer = "Corvane";
    std::string modelName = "Corvane PACS";
    // The secondary-capture device that made the state (written when set).
    std::string deviceManufacturer;
    std::string deviceModel;
    // The viewer's private text as given, in place of the one composed from
    // the short label and the figures' keyword texts (when set).
    std::string privateText;
};

// The dataset of the image a figure shows; null when it is not held.
using PsImageDataset = std::function<DcmItem*(const SPsFigureRecord&)>;

// The file (explicit VR little endian) or null with the reason in `why`: no
// figure with a held image, or a value the toolkit refused (no partial file).
std::unique_ptr<DcmFileFormat> WritePresentationState(const SPresentationRecord& record,
                                                      const PsImageDataset& imageOf,
                                                      const SPsWriteOptions& options, std::string& why);
