#pragma once
// Mammography views: the view names one vendor writes into its protocol
// names, the view codes 1-16 (right breast 1-8, left 9-16), the automatic
// orientation transform of a view code from the patient orientation
// letters, and the side letters of annotation texts. Also the composition
// of the eight orientation states (0 identity, 1-3 rotations, 4 mirror, 5-7
// mirror with rotation).
#include <string>
#include <string_view>
#include <vector>

// The vendor's view names: the base names of the list (0: CC, FB, XCC, XCCL,
// XCCM; 1: ML, LM, MLO, LMO, SIO, ISO) with every prefix, suffix and implant
// mark, in the order the protocol names are matched.
const std::vector<std::string>& VendorViewNames(int list);

// The list (0 or 1) and base index of a view text; false when it is neither.
bool FindVendorViewBase(std::string_view view, int& list, int& base);

// The view code of a laterality ("R" or "L") and a base view; 0 when none.
// `rule` takes the orientation rule letter 'A' to 'D' of the code.
int MammoViewCode(std::string_view laterality, int list, int base, char& rule);

// The transform (2, 4, 6) of a rule from the first row and column letters;
// `current` when no case matches.
int MammoRuleTransform(char rule, char row, char column, int current);

// The transform (0, 2, 4, 6) of a view code 1-16 from the orientation
// letters (row: its first letter counts; column: searched for letters).
int MammoCodeTransform(int code, std::string_view rowLetters, std::string_view columnLetters);

// Rewrites the side letters of an annotation text as "L" or "M" for a view
// code 1-16; nothing for other codes or a text without "L" or "R".
void ApplyLateralityToText(int viewCode, std::string& text, bool mirrored);

// a after b: the state that shows an image as b, then a, would.
int ComposeOrientation(int a, int b);
int InvertOrientation(int state);
