#pragma once
// Single DICOM values of an image as text: the value text of an element and
// its display form, the person-name layout by template, and the readers of
// the mammography view, view modifier and partial view code sequences that
// give the short letters shown on screen (CC, MLO, XCCL ...).
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

class CDisplayFormats;
class DcmElement;
class DcmSequenceOfItems;

// Placeholders of the value text.
inline constexpr const char* kEmptyValueText = "Empty Value";
inline constexpr const char* kValueNotLoadedText = "Value Not Loaded";

// Empty, or one of the two placeholders: no usable value.
bool IsEmptyValueText(std::string_view text);

// The value text of an element (values separated by backslashes), or
// "Empty Value" for an element without a value.
std::string ElementValueText(DcmElement& element);
// The value text shown to users: dates, times, date-times and person names
// in the display formats, every other VR as it is.
std::string ElementDisplayText(DcmElement& element, const CDisplayFormats& formats);

// The built-in name template, used when the profile sets none.
inline constexpr const char* kDefaultListNameFormat = "$3\n.\n$1\n\n$2\n.\n$0\n\n$4\n.";
// A person name laid out by a name template: "$0" to "$4" name the family,
// given, middle, prefix and suffix components; literal text between two
// non-empty components is kept, each component gets one blank before it
// unless that text already ends in white space. A value without "^" is
// returned unchanged.
std::string LayoutPersonName(std::string_view value, std::string_view nameTemplate);
// The same with the application's template.
std::string LayoutPersonName(std::string_view value);
// A zero-terminated copy (an empty one for a null or empty text).
std::unique_ptr<char[]> LayoutPersonNameCopy(const char* value);


// Replaces a single-byte character in a multi-byte (UTF-8) text, never
// inside a multi-byte character; returns the number of replacements.
int ReplaceCharMB(std::string& text, char from, char to);

// The view letters of a View Code Sequence with its modifiers; true when a
// known view code was found. `meaning` takes the code meaning with its
// blanks as "-".
bool ReadViewCode(DcmSequenceOfItems& sequence, std::string& view, std::string& meaning);
// Adds the letters of a Partial View Code Sequence to `letters`.
bool ReadPartialViewCode(DcmSequenceOfItems& sequence, std::string& letters, std::string& meaning);
