#pragma once
// The naming rules of the layout creator ("Save print layout", "Edit print
// layout"): what OK does with the name typed, against the layouts there.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

enum class ELayoutNameMode { Save, Edit };

// What the caller does after OK: 1 replace the default layout, 2 overwrite
// the layout being saved or edited, 3 overwrite the other layout of that
// name, 4 add a new layout. 0: the window stays open (a message was shown).
struct SLayoutNameCheck {
    int result = 0;
    int messageId = 0;  // the string of the message shown, 0 for none
    std::string name;   // the name trimmed
};

// `askOverwrite` is the Yes/No question 42727 ("…Do you want overwrite it?"),
// asked in save mode for each other layout of the name; No keeps the window.
SLayoutNameCheck CheckLayoutName(ELayoutNameMode mode, std::string_view typed, std::string_view oldName,
                                 std::string_view defaultName, const std::vector<std::string>& layoutNames,
                                 const std::function<bool()>& askOverwrite);

// The characters the name field drops as they are typed: # ~ < > * and tab.
bool IsDroppedNameCharacter(char32_t c);
std::string DropNameCharacters(std::string_view text);
