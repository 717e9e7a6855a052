#pragma once
// The image, mode and toggle commands beside the viewer commands: flipping,
// turning, re-centring, inverting and greying the active panel's images, the annotation tools
// and their toggles, the application modes, the backlight and auto-link
// switches and the "show all" choices of localizer and hash-mark lines.
// The commands check their values (outside input: macros, partner texts,
// shortcuts, profiles) and keep the state in the command manager's
// variables, which the toggles and radio items show; the image changes go
// through IImageCommandServices, which the program installs.

#include <cstdint>

class ITQCom;
class CCommandManager;

// What an image command does to every tile of the active panel.
enum class EImageTransform {
    kFlipX,             // mirrored left to right on the screen
    kFlipY,             // mirrored top to bottom
    kRotateRight,       // a quarter turn clockwise
    kRotateLeft,        // a quarter turn counter-clockwise
    kResetOrientation,  // back to the image's own orientation
    kCentre,            // the image's centre on the view's centre
};

class IImageCommandServices {
public:
    virtual ~IImageCommandServices() = default;
    // False when another viewer of a shared reading session keeps control
    // and the user did not take it over.
    virtual bool CheckCollaborationControl() = 0;
    // Every tile of the active panel; nothing without one.
    virtual void TransformActivePanel(EImageTransform kind) = 0;
    // The active panel's light: inverted or not, colour or greyscale.
    virtual void ChangeInvert() = 0;
    virtual void ChangeGreyscale() = 0;
    // The active panel gives its images one window and level per series
    // ("UnifyWindowLevel"); false without an active panel.
    virtual bool GetUnifyWindowLevel(bool& on) {
        (void)on;
        return false;
    }
    virtual void SetUnifyWindowLevel(bool on) { (void)on; }
    // Every shown view draws again (what the images show changed).
    virtual void RepaintAllViews() {}
    // The active panel's stack rulers: 0 none, 1 along the left edge, 7
    // along the right edge; false without an active panel.
    virtual bool SetStackRulerMode(int mode) {
        (void)mode;
        return false;
    }
    // The application's interaction mode (which clears the mouse tool);
    // false when the application keeps none, and the commands keep it in
    // their radio variable.
    // The active panel leaves its grid cell (after the user's yes); the
    // cell shows its default panel.
    virtual void RemoveActiveImageFromGrid() {}
    // The active panel's image information overlay is mirrored.
    virtual void FlipActiveOverlay() {}
    // The frames' thumbnail panels: shown or not; false when the application
    // has none ("SetThumbnailVisible" then does nothing).
    virtual bool GetThumbnailVisible(bool& shown) {
        (void)shown;
        return false;
    }
    virtual void SetThumbnailVisible(bool shown) { (void)shown; }
    // The active panel's images in the opposite order (through its smart
    // link, every member's, when it has one).
    virtual void InvertActivePanelOrder() {}
    virtual bool GetInteractionMode(int& mode) {
        (void)mode;
        return false;
    }
    virtual bool SetInteractionMode(int mode) {
        (void)mode;
        return false;
    }
};

// Gives the commands of `registry` their bodies over `services` and the
// variables of `manager`, which must outlive the registry or be uninstalled
// with nullptr (the commands then run and return 0 again). The mode and
// toggle commands need only the manager.
void InstallImageCommands(ITQCom& registry, CCommandManager* manager, IImageCommandServices* services);

// The interaction modes of "SetAnnotationMode": 0 none, 1 select, 2
// distance, 4 angle, 7 Hounsfield value, 8 region, 9 free region, 10
// pointer, 11 text, 13 spine labels, 14 calibration, 15-20 the obstetric
// measurements; 3, 5, 6 and 12 have no tool of their own (the wheel passes
// through 3, 5 and 12).
bool IsAnnotationMode(int32_t mode);

// Variables (by item or list id) that hold the state of these commands.
inline constexpr int32_t kAnnotationModeList = 948, kAppModeList = 1315, kAllLocalizerList = 1509,
                         kAllHashmarkList = 1510, kBacklightItem = 1212, kAutolinkOnLoadItem = 1427,
                         kUnifyWindowLevelItem = 1715;
// Numbers of the commands given bodies here.
inline constexpr int32_t kCommandImageFlipX = 962, kCommandImageFlipY = 953, kCommandImageRotateRight = 982,
                         kCommandImageRotateLeft = 981, kCommandResetImagePos = 1244,
                         kCommandResetImageOrientation = 1245, kCommandSetAnnotationMode = 1382,
                         kCommandSetBacklightProcessing = 1212, kCommandSetAutolinkOnLoad = 1427,
                         kCommandSetShowHideAllLocalizer = 1358, kCommandSetShowHideAllHashmark = 1359,
                         kCommandFirstAnnotationToggle = 1698, kCommandLastAnnotationToggle = 1706,
                         kCommandUnifyWindowLevel = 1715, kCommandSetShowStackRuler = 986,
                         kCommandMagicGlass = 1250, kCommandSetEnhancedRoi = 1367, kCommandRemoveActiveImageFrame = 42711,
                         kCommandImageFlipOverlayInfo = 970, kCommandSetThumbnailVisible = 1567;
inline constexpr int32_t kCommandActiveImageFrameChangeOrder = 1689;
// The list the stack ruler's radio items show.
inline constexpr int32_t kStackRulerList = 1524;
