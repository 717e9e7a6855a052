#pragma once
// Texts compiled into the program.

#include <cstdint>
#include <string_view>

// The built-in defaults of the settings tree: one "user" element.
std::string_view DefaultProfileResource();

// The dialog templates (resources/dialogs.txt).
std::string_view DialogTemplatesResource();

// The built-in layouts (resources/builtin_layouts.txt): for each, a line
// "@@ NAME" and one line of layout text.
std::string_view BuiltinLayoutsResource();

// The PNG bytes of icon resource `id` (resources/icons/ID.png); empty when
// there is none.
std::string_view FindPngResource(uint32_t id);

// The built-in keyword model of the series-description matcher
// (resources/series_description_keywords.xml).
std::string_view SeriesDescriptionKeywordsResource();

// The settings window's definition (resources/settings_definition.xml), and
// the disc edition's own copy, which differs only in "Advanced Settings"
// (resources/settings_definition_disc.xml).
std::string_view SettingsDefinitionResource();
std::string_view DiscSettingsDefinitionResource();
