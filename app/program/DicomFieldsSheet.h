#pragma once
// "ShowOldCustomizeSettings": the options sheet with the DICOM fields page
// alone, until the whole sheet is built. OK puts the page's templates into
// the application's set, which repaints every tile at once; items that named
// no tag are named to the user afterwards.
#include "platform/WindowObject.h"

class CImagePanel;
class CQVApp;
class CTagTextCreatorSetApp;
class IMessageBox;

// The page's result: 1 OK, 2 cancelled, -1 not shown. The page starts on
// the modality row of the active panel's image (Default without one).
int RunDicomFieldsSheet(CQVApp& app, HWND owner, CTagTextCreatorSetApp& templates, IMessageBox& box,
                        const CImagePanel* active);
