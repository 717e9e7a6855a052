#include "annotations/AnnotationMenu.h"

#include <string>

#include "annotations/AnnSpnLabel.h"
#include "annotations/Annotation.h"
#include "annotations/AnnotationHost.h"
#include "annotations/AnnotationSet.h"
#include "annotations/AnnotationTasks.h"
#include "commands/Command.h"
#include "commands/PopupCommandItems.h"
#include "platform/Window.h"
#include "viewport/ImagePanelHost.h"
#include "viewport/TileImg.h"
#include "viewport/TileView.h"
#include "widgets/ColorChooser.h"
#include "widgets/Menu.h"
#include "widgets/Popup.h"

namespace {

ISpineLabelReset* SpineLabelReset() {
    IAnnotationHost* host = GetAnnotationHost();
    return host != nullptr ? host->GetSpineLabelReset() : nullptr;
}

// A menu whose entry is running cannot go at once (the entry's command is
// on the stack): it goes from the message loop.
void Retire(std::unique_ptr<CAnnotationPopUpMenu> menu) {
    if (!menu) return;
    std::shared_ptr<CAnnotationPopUpMenu> retired(std::move(menu));
    PostAnnotationTask([retired]() mutable { retired.reset(); });
}

}  // namespace

std::vector<CAnnotationPopUpMenu::SEntry> CAnnotationPopUpMenu::EntriesFor(const CAnnotation& a) {
    std::vector<SEntry> out;
    const int kind = a.GetKind();
    out.push_back({kDelete, "AnnotationMenuDelete", false, false});
    out.push_back({kDeleteAll, "AnnotationMenuDeleteAll", false, false});
    if (kind == kAnnSpineLabel && SpineLabelReset() != nullptr) {
        out.push_back({0, nullptr, false, false});
        out.push_back({kSpineReset, "AnnotationMenuSpineReset", false, false});
    }
    out.push_back({0, nullptr, false, false});
    out.push_back({kColor, "AnnotationMenuColor", false, false});
    out.push_back({0, nullptr, false, false});
    // A text and a spine label are their own name: no number, no value.
    if (kind != kAnnText && kind != kAnnSpineLabel) {
        out.push_back({kShowIndex, "AnnotationMenuIndex", true, a.GetShowIndex()});
        out.push_back({kShowValue, "AnnotationMenuValue", true, a.GetShowValue()});
    }
    if (a.HasExternalAngle())
        out.push_back({kExternalAngle, "AnnotationMenuAngleExtAngle", true, a.GetExternalAngle()});
    if (a.GetTicksMenuTextId() != 0) out.push_back({kTicks, "AnnotationMenuTicks", true, a.GetShowTicks()});
    if (a.GetEditMenuTextId() != 0) out.push_back({kEdit, "AnnotationMenuEdit", false, false});
    out.push_back({0, nullptr, false, false});
    out.push_back({kClose, "AnnotationMenuCancel", false, false});
    return out;
}

CAnnotationPopUpMenu::CAnnotationPopUpMenu(CTileImg* tile, CAnnotation* annotation)
    : m_tile(tile), m_annotation(annotation) {}

CAnnotationPopUpMenu::~CAnnotationPopUpMenu() {
    m_done = true;
    if (m_popup != nullptr) {
        // The object goes while its menu is open: the pop-up closes first,
        // without its close command, and only then its entries go.
        CTQPopUpWindow* popup = m_popup;
        m_popup = nullptr;
        popup->SetCloseCommand(nullptr);
        if (HWND hwnd = popup->GetSafeHwnd())
            SendMessage(hwnd, kCloseKitPopupMessage, 0, 0);
        else
            delete popup;
    }
    m_entries.clear();
}

bool CAnnotationPopUpMenu::Show(HWND parent, POINT screen, IToolbarMetrics* metrics) {
    if (metrics == nullptr || parent == nullptr || m_annotation == nullptr) return false;
    auto* popup = new CTQPopUpWindow(kBodyContext, metrics);
    if (!popup->TrackAtPoint(parent, RECT{screen.x, screen.y, screen.x, screen.y})) {
        delete popup;
        return false;
    }
    m_popup = popup;
    for (const SEntry& e : EntriesFor(*m_annotation)) {
        if (e.number == 0) {
            popup->AddSeparator();
            continue;
        }
        const int number = e.number;
        auto* command = new CPopUpEntryCommand(e.name, [this, number] { OnCommand(number); });
        m_entries.push_back(e.check ? AddCommandItem(*popup, e.number, command, e.checked, 1.0f, 1.0f)
                                    : AddCommandItemEx(*popup, e.number, -1, command, 1.0f, 1.0f));
    }
    // Closing without a pick runs "Close".
    m_entries.push_back(
        CreateCommandEntry(*popup, new CPopUpEntryCommand("AnnotationMenuCancel", [this] { OnCommand(kClose); })));
    popup->ShowNoActivate();
    return true;
}

void CAnnotationPopUpMenu::OnCommand(int number) {
    if (m_done) return;
    m_done = true;
    // A pick closes the pop-up by itself; the close command runs while it goes.
    m_popup = nullptr;
    CAnnotation* annotation = m_annotation;
    CTileImg* tile = m_tile;
    Retire(annotation->ReleaseMenu());
    if (number > 0 && number != kClose) Perform(tile, annotation, number);
}

void CAnnotationPopUpMenu::Perform(CTileImg* tile, CAnnotation* a, int number) {
    if (tile == nullptr || tile->GetView() == nullptr) return;
    // Not the object's own operation: it reaches every spine label of the
    // document, whether or not the tile still shows this one.
    if (number == kSpineReset) {
        if (ISpineLabelReset* reset = SpineLabelReset()) reset->ResetSpineLabels();
        return;
    }
    auto* set = dynamic_cast<CAnnotationSet*>(tile->GetAnnotations());
    const int index = set != nullptr ? set->IndexOf(a) : -1;
    // The tile no longer shows the object (its image changed meanwhile):
    // the command has nothing to act on, and says so.
    if (index < 0) {
        if (IAnnotationHost* host = GetAnnotationHost()) host->ReportNoAnnotationSelected();
        return;
    }
    switch (number) {
        case kDelete:
            // A spine label takes its whole group (every image it was carried to).
            if (auto* label = dynamic_cast<CAnnSpnLabel*>(a)) {
                IAnnotationHost* host = GetAnnotationHost();
                ISpineLabelRegistry* labels = host != nullptr ? host->GetSpineLabels() : nullptr;
                if (labels != nullptr && labels->GroupPlaneMask(*label) >= 0) {
                    labels->DeleteLabelGroup(*label);
                    break;
                }
            }
            tile->DeleteAnnotation(index);
            break;
        case kDeleteAll: tile->DeleteAllAnnotations(ImagePanelHostOrDefault().GetAnnotationMode() == kAnnCalibration); break;
        case kColor: {
            auto* view = dynamic_cast<CTileView*>(tile->GetView());
            HWND owner = view != nullptr ? GetAncestor(view->GetSafeHwnd(), GA_ROOT) : nullptr;
            COLORREF chosen = a->GetColor();
            if (GetColorChooser().ChooseColor(owner, a->GetColor(), {}, &chosen)) {
                // The chooser ran a loop: look the object up again.
                const int again = set->IndexOf(a);
                if (again >= 0 && tile->GetAnnotations() == set) tile->SetAnnotationColor(again, chosen);
            }
            break;
        }
        case kShowIndex: tile->ToggleAnnotationIndex(index, true); break;
        case kShowValue: tile->ToggleAnnotationValue(index, true); break;
        case kTicks: tile->ToggleAnnotationTicks(index, true); break;
        case kExternalAngle: tile->ToggleExternalAngle(index, true); break;
        case kEdit:
            if (a->Edit()) {
                const int again = set->IndexOf(a);
                if (again >= 0 && tile->GetAnnotations() == set) {
                    if (a->IsEmpty())
                        tile->DeleteAnnotation(again);
                    else
                        tile->UpdateAnnotationLine(again, a->WriteLine(false));
                }
            }
            break;
        default: break;
    }
}
