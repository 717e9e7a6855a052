#pragma once
// The viewer's dialog templates: a caption, a size, a font and a list of
// controls, each in units of the dialog's monitor. They are compiled in
// (resources/dialogs.txt) and found by dialog id.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct SDialogControl {
    // Edits, passwords, numbers, lists and drop lists are the widget kit's
    // declared controls; the text of an edit is its hint, of a number its unit.
    // A line is a separator the dialog draws over its box (no control).
    enum EKind { kLabel, kCheck, kButton, kEdit, kPassword, kNumber, kList, kDropList, kLine };
    EKind kind = kLabel;
    int id = -1;
    std::string text;
    float x = 0, y = 0, width = 0, height = 0;
    double minimum = 0, maximum = 0;  // a number's range
    int characters = 0;               // the most a number's field takes typed (0: the kit's)
    bool lines = false;               // an edit of several lines ("EDITLINES")
    int page = 0;                     // the page it lies on (0: none, always shown)
};

struct SDialogTemplate {
    int id = 0;
    std::string caption;
    float width = 0, height = 0;
    std::string fontFamily;  // empty: the kit's font
    float fontPoints = 0;
    std::vector<SDialogControl> controls;
};

// Every template of a text; a malformed line ends its template, which is
// then dropped, with the reason in `error` when given.
std::vector<SDialogTemplate> ParseDialogTemplates(std::string_view text, std::string* error = nullptr);
// The compiled-in template of a dialog id.
std::optional<SDialogTemplate> FindDialogTemplate(int id);
