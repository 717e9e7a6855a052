#pragma once
// The pop-up menu of one annotation, opened by a right click on it: delete
// it, delete all, change its colour, show or hide its value, tick marks or
// external angle, edit its text, reset the spine labels, close. The
// annotation owns its open menu; deleting the annotation (a replayed
// "DeleteAnnotation", "Delete all") closes the pop-up first, so no entry
// reaches a deleted object. A chosen entry is carried out on the tile as a
// recorded user step.
#include <memory>
#include <vector>

#include "platform/Types.h"

class CAnnotation;
class CTileImg;
class CTQPopUpWindow;
class IToolbarMetrics;
struct SPopUpCommandEntry;

class CAnnotationPopUpMenu {
public:
    // The entries' command numbers (each shows the string of its number).
    static constexpr int kClose = 32990, kDelete = 32991, kDeleteAll = 32992, kColor = 32993, kShowIndex = 32994,
                         kShowValue = 32995,
                         kTicks = 32996, kEdit = 32997, kExternalAngle = 32998, kSpineReset = 33402;
    struct SEntry {
        int number;  // 0: a separator
        const char* name;
        bool check;
        bool checked;
    };
    // The entries an annotation's menu shows, in order.
    static std::vector<SEntry> EntriesFor(const CAnnotation& annotation);

    CAnnotationPopUpMenu(CTileImg* tile, CAnnotation* annotation);
    ~CAnnotationPopUpMenu();
    CAnnotationPopUpMenu(const CAnnotationPopUpMenu&) = delete;
    CAnnotationPopUpMenu& operator=(const CAnnotationPopUpMenu&) = delete;

    // Builds the pop-up under `screen` over the parent window and shows it
    // without taking the activation.
    bool Show(HWND parent, POINT screen, IToolbarMetrics* metrics);
    // An entry was chosen, or the pop-up closed (kClose): the annotation
    // lets go of the menu, then the command runs on the tile when the tile
    // still shows the annotation.
    void OnCommand(int number);
    CTQPopUpWindow* Popup() const { return m_popup; }
    CAnnotation* GetAnnotation() const { return m_annotation; }
    // Carries out one entry on the tile as a recorded user step, as a pick
    // from the menu does (the Delete key over an object takes this road).
    static void Perform(CTileImg* tile, CAnnotation* annotation, int number);

private:

    CTileImg* m_tile;
    CAnnotation* m_annotation;
    CTQPopUpWindow* m_popup = nullptr;  // deletes itself when it closes
    std::vector<std::unique_ptr<SPopUpCommandEntry>> m_entries;
    bool m_done = false;
};
