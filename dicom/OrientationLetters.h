#pragma once
// Patient orientation letters (L/R, P/A, H/F) of a direction in patient
// coordinates, and the direction a letter text stands for.
#include <array>
#include <string>
#include <string_view>

// Up to three letters, the axes in order of falling weight (x before y
// before z on a tie); components of `threshold` or less are left out. "?"
// when none is left. The labels on the screen leave out components of
// 0.087 (5 degrees) or less.
std::string GetOrientationLetters(const std::array<double, 3>& direction, double threshold = 1e-4);
constexpr double kOrientationLabelThreshold = 0.087;
// L/R, P/A, H/F swapped.
std::string InvertOrientationLetters(std::string_view letters);
// The vector of a letter text: the first letter weighs 1, the second 0.5,
// the third 0.1; L +x, R -x, P +y, A -y, H +z, F -z; a later letter on the
// same axis replaces the earlier value.
std::array<double, 3> OrientationLettersToVector(std::string_view letters);
// The direction the labels' letters stand for: the first letter picks the
// main axis; one letter gives the unit axis, two weigh sqrt(3)/2 and 1/2,
// three 0.75, 0.5 and sqrt(3)/4 (a later letter on the main axis, or not a
// letter of an axis, counts as absent); any R, A or F turns its axis
// negative. False when the first letter names no axis.
bool DirectionFromLetters(std::string_view letters, std::array<double, 3>& direction);

// The planes an image of these first row and column letters shows: 1 axial
// (A/P with L/R), 2 sagittal (A/P with F/H), 4 coronal (F/H with L/R); both
// on one axis 3 (A/P), 6 (F/H) or 5 (L/R); 7 when the row is unknown ("?");
// 0 for anything else.
int GetOrientationAxisCode(std::string_view rowLetters, std::string_view columnLetters);
// The plane of a row and a column direction by their largest components:
// 0 axial when neither has z as its strictly largest component, else 2
// coronal when neither has y as its strictly largest one, else 1 sagittal.
int GetPlaneFromVectors(const std::array<double, 3>& row, const std::array<double, 3>& column);
// The patient direction on the screen's right for an image of these row and
// column directions shown in display orientation 0-7: the row direction for
// 0 and 6, its reverse for 2 and 4, the column direction for 3 and 7, its
// reverse for 1 and 5. Directions are normalised; where either is too short
// (squared length 2^-23 or less) both come from the letters
// (`DirectionFromLetters`). False when no direction can be formed; another
// orientation answers true and leaves `out` as it is.
bool ScreenRightDirection(std::array<double, 3> row, std::array<double, 3> column, std::string_view rowLetters,
                          std::string_view columnLetters, int orientation, std::array<double, 3>& out);
