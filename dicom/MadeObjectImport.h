#pragma once
// An object made here (a captured figure, a plug-in's new file) joins an
// open study as a downloaded one does: written out in explicit little
// endian and read back by the import, which files its images into their
// series groups and the document's maps.
#include <string>

class CDcvImage;
class CDcvStudy;
class DcmFileFormat;
class IDicomDocument;

// The study's new image of `sopUid` (its first frame), or null with the
// reason in `error`; `objectName` names the object in the study, which
// belongs to `document`.
CDcvImage* ImportMadeObject(IDicomDocument& document, CDcvStudy& study, const DcmFileFormat& file,
                            const std::string& objectName, const std::string& sopUid, std::string& error);
