#pragma once
// Images this viewer made (a state's capture, a plug-in's result) taken out
// of their study again, as the reader asks from the strip: every panel
// showing one loses its tiles of it (a panel left with none gives its cell
// back to the default panel), then the image leaves its series, and a
// series left without images leaves its study. Archive images are never
// deleted here; a key image of the image leaves the report with it.
// User-interface thread.

class CDcvImage;
class CProgramPanelHost;

// False, with nothing changed, for an image the viewer did not make or one
// in no study.
bool DeleteCreatedImage(CProgramPanelHost& panels, CDcvImage& image);
