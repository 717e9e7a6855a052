/*
 * Gives the image, mode and toggle commands their bodies: small closures that check the argument,
 * find the present state and act only where a change is wanted. Image changes go to the services,
 * while the state that toggles and radio items show is kept in the manager's variables through
 * Read and Store. The closures hold the services by reference and the manager by pointer, so both
 * must stay alive until the bodies are taken out again by a call with null services. Each body
 * returns 0, whether or not it did something.
 */
#include "commands/ImageCommands.h"

#include <functional>

#include "commands/BuiltInCommands.h"
#include "commands/CommandManager.h"
#include "commands/CommandsContainer.h"
#include "commands/SystemItem.h"
#include "commands/ViewerCommands.h"

using namespace Corvane;

namespace {

// The interaction mode each annotation toggle switches on and off, in
// command order from "ToggleAnnotationAngle" to "ToggleAnnotationText".
constexpr int32_t kToggleModes[] = {4, 9, 8, 7, 10, 2, 1, 13, 11};
// The table is indexed by command id minus the first toggle id: 1706 - 1698 + 1 = 9 entries. A
// toggle added to the range without its mode stops the build here.
static_assert(sizeof kToggleModes / sizeof kToggleModes[0] ==
              kCommandLastAnnotationToggle - kCommandFirstAnnotationToggle + 1);

// The ids whose bodies are cleared on uninstall; the annotation toggles are cleared by their own
// range loop. A command given a body below must be listed here too, or its closure would keep a
// reference to services that may be gone.
const int32_t kInstalled[] = {kCommandImageFlipX,
                              kCommandImageFlipY,
                              kCommandImageRotateRight,
                              kCommandImageRotateLeft,
                              kCommandResetImagePos,
                              kCommandResetImageOrientation,
                              kCommandInvertGrayscale,
                              kCommandGrayscaleColor,
                              kCommandSetAnnotationMode,
                              kCommandSetBacklightProcessing,
                              kCommandSetAutolinkOnLoad,
                              kCommandSetShowHideAllLocalizer,
                              kCommandSetShowHideAllHashmark,
                              kCommandSetShowStackRuler,
                              kCommandUnifyWindowLevel,
                              kCommandRemoveActiveImageFrame,
                              kCommandImageFlipOverlayInfo,
                              kCommandSetThumbnailVisible,
                              kCommandActiveImageFrameChangeOrder};

// The variable's value moves to `value` when it differs (setting it never
// runs the command again).
void Store(CCommandManager* manager, int32_t id, int32_t value) {
    // Without a manager or without the variable nothing is stored, and Read then gives 0, which
    // the bodies take as off, or as no mode.
    CTQSystemItem* variable = manager ? manager->GetVariable(id) : nullptr;
    if (variable && variable->GetValue() != value) variable->SetValue(value);
}

int32_t Read(CCommandManager* manager, int32_t id) {
    CTQSystemItem* variable = manager ? manager->GetVariable(id) : nullptr;
    return variable ? variable->GetValue() : 0;
}

// A state command kept in its own variable: 0 off, 1 on, others toggle.
CBuiltInCommand::Body Switch(CCommandManager* manager, int32_t id) {
    return [manager, id](ICommandData* data) {
        int32_t argument = 0;
        if (!IntArgument(data, argument)) return 0;
        const bool present = Read(manager, id) != 0;
        // With the variable at 1, an argument of 0 or of -1 both want off and store 0; an argument
        // of 1 finds nothing to change.
        const bool wanted = SwitchRule(argument, present);
        if (wanted != present) Store(manager, id, wanted ? 1 : 0);
        return 0;
    };
}

// "Show all" of localizer or hash-mark lines: 0 the image's default, 1
// show, 2 hide; other values are refused.
CBuiltInCommand::Body ShowAllChoice(CCommandManager* manager, int32_t list, IImageCommandServices& s) {
    return [manager, list, &s](ICommandData* data) {
        int32_t mode = 0;
        // The range is checked before the comparison, and choosing the present mode again costs no
        // repaint of the views.
        if (IntArgument(data, mode) && mode >= 0 && mode <= 2 && Read(manager, list) != mode) {
            Store(manager, list, mode);
            // Which images take lines changed: every view draws again.
            s.RepaintAllViews();
        }
        return 0;
    };
}

// An image change runs once this viewer has the shared session's control.
CBuiltInCommand::Body Controlled(IImageCommandServices& s, std::function<void()> change) {
    // Control is asked for at each run, not when the body is installed, since another viewer may
    // hold it by then. When it is refused the change is dropped, not kept for later.
    return [&s, change = std::move(change)](ICommandData*) {
        if (s.CheckCollaborationControl()) change();
        return 0;
    };
}

// The kind is captured by value because the closure outlives this call; only the services are held
// by reference.
CBuiltInCommand::Body Transform(IImageCommandServices& s, EImageTransform kind) {
    return Controlled(s, [&s, kind] { s.TransformActivePanel(kind); });
}

}  // namespace

// The whole range is accepted, including the numbers without a tool of their own, such as 3 and
// 12.
bool IsAnnotationMode(int32_t mode) { return mode >= 0 && mode <= 20; }

// The call with null services is the uninstall path and does not use the manager. On install, the
// lambdas made here are copied into the registry's bodies, so they may capture the services and
// the manager but no local variable of this function by reference.
void InstallImageCommands(ITQCom& registry, CCommandManager* manager, IImageCommandServices* services) {
    if (!services) {
        for (int32_t id : kInstalled) SetCommandBody(registry, id, nullptr);
        for (int32_t id = kCommandFirstAnnotationToggle; id <= kCommandLastAnnotationToggle; ++id)
            SetCommandBody(registry, id, nullptr);
        return;
    }
    IImageCommandServices& s = *services;
    SetCommandBody(registry, kCommandImageFlipX, Transform(s, EImageTransform::kFlipX));
    SetCommandBody(registry, kCommandImageFlipY, Transform(s, EImageTransform::kFlipY));
    SetCommandBody(registry, kCommandImageRotateRight, Transform(s, EImageTransform::kRotateRight));
    SetCommandBody(registry, kCommandImageRotateLeft, Transform(s, EImageTransform::kRotateLeft));
    SetCommandBody(registry, kCommandResetImageOrientation, Transform(s, EImageTransform::kResetOrientation));
    SetCommandBody(registry, kCommandResetImagePos, Transform(s, EImageTransform::kCentre));
    SetCommandBody(registry, kCommandInvertGrayscale, Controlled(s, [&s] { s.ChangeInvert(); }));
    SetCommandBody(registry, kCommandGrayscaleColor, Controlled(s, [&s] { s.ChangeGreyscale(); }));
    SetCommandBody(registry, kCommandRemoveActiveImageFrame, Controlled(s, [&s] { s.RemoveActiveImageFromGrid(); }));
    SetCommandBody(registry, kCommandImageFlipOverlayInfo, Controlled(s, [&s] { s.FlipActiveOverlay(); }));
    // Unlike the image changes above, turning the order round does not ask for the shared
    // session's control.
    SetCommandBody(registry, kCommandActiveImageFrameChangeOrder, [&s](ICommandData*) {
        s.InvertActivePanelOrder();
        return 0;
    });
    // The application keeps the interaction mode (choosing one puts the
    // mouse tool away); without it the radio group's value is the mode.
    auto setMode = [&s, manager](int32_t mode) {
        // A true answer means the application took the mode, and the list variable is then left
        // alone here. The default service answers false, so the mode lands in the variable.
        if (!s.SetInteractionMode(mode)) Store(manager, kAnnotationModeList, mode);
    };
    SetCommandBody(registry, kCommandSetAnnotationMode, [&s, setMode](ICommandData* data) {
        int32_t mode = 0;
        // The value is checked before control is asked for, so a bad number never leads to a
        // question about taking over the session.
        if (IntArgument(data, mode) && IsAnnotationMode(mode) && s.CheckCollaborationControl()) setMode(mode);
        return 0;
    });
    for (int32_t id = kCommandFirstAnnotationToggle; id <= kCommandLastAnnotationToggle; ++id) {
        // Id 1698 takes index 0 and mode 4, id 1706 index 8 and mode 11. Each body captures its
        // own copy of the mode.
        const int32_t mode = kToggleModes[id - kCommandFirstAnnotationToggle];
        SetCommandBody(registry, id, [&s, manager, mode, setMode](ICommandData*) {
            if (!s.CheckCollaborationControl()) return 0;
            int present = 0;
            // The fallback must read the same list setMode writes when the application keeps no
            // mode; otherwise a second press would not find its tool on.
            if (!s.GetInteractionMode(present)) present = Read(manager, kAnnotationModeList);
            // With mode 4 present, the toggle for 4 sets 0 and the toggle for 7 sets 7: one tool
            // replaces another without passing through none.
            setMode(present == mode ? 0 : mode);
            return 0;
        });
    }
    // 0 hides, 1 shows, the toggle item's -1 (and any other value) turns over.
    SetCommandBody(registry, kCommandSetThumbnailVisible, [&s](ICommandData* data) {
        int32_t argument = 0;
        bool present = false;
        // The present state comes from the services, not from a variable; when they have no
        // thumbnail panels the command ends here.
        if (!IntArgument(data, argument) || !s.GetThumbnailVisible(present)) return 0;
        const bool wanted = SwitchRule(argument, present);
        if (wanted != present) s.SetThumbnailVisible(wanted);
        return 0;
    });
    SetCommandBody(registry, kCommandSetBacklightProcessing, Switch(manager, kBacklightItem));
    SetCommandBody(registry, kCommandSetAutolinkOnLoad, Switch(manager, kAutolinkOnLoadItem));
    SetCommandBody(registry, kCommandSetShowHideAllLocalizer, ShowAllChoice(manager, kAllLocalizerList, s));
    SetCommandBody(registry, kCommandSetShowHideAllHashmark, ShowAllChoice(manager, kAllHashmarkList, s));
    // "ShowStackRulerNo/Left/Right": the active panel's rulers and the radio group.
    SetCommandBody(registry, kCommandSetShowStackRuler, [&s, manager](ICommandData* data) {
        int32_t mode = 0;
        // Only 0, 1 and 7 are ruler modes, so a plain range check would let 2 to 6 through.
        if (!IntArgument(data, mode) || (mode != 0 && mode != 1 && mode != 7)) return 0;
        // The list follows only when the panel took the mode, so the radio items do not move to a
        // choice that had no effect.
        if (s.SetStackRulerMode(mode)) Store(manager, kStackRulerList, mode);
        return 0;
    });
    // The active panel's flag is the present state; its toggle item shows it.
    SetCommandBody(registry, kCommandUnifyWindowLevel, [&s, manager](ICommandData* data) {
        int32_t argument = 0;
        bool present = false;
        // Without an active panel there is no present state to turn over, and the variable keeps
        // its value.
        if (!IntArgument(data, argument) || !s.GetUnifyWindowLevel(present)) return 0;
        const bool wanted = SwitchRule(argument, present);
        if (wanted == present) return 0;
        // The panel is changed first and the variable second. With the flag off, an argument of 1
        // sets the flag and stores 1.
        s.SetUnifyWindowLevel(wanted);
        Store(manager, kUnifyWindowLevelItem, wanted ? 1 : 0);
        return 0;
    });
}
