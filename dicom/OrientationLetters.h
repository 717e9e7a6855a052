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
