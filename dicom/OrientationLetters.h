#pragma once
// Patient orientation letters (L/R, P/A, H/F) of a direction in patient
// coordinates, and the direction a letter text stands for.
#include <array>
#include <string>
#include <string_view>

// Up to three letters, the axes in order of falling weight; components of
// 1e-4 or less are left out. "?" for a zero direction.
std::string GetOrientationLetters(const std::array<double, 3>& direction);
// L/R, P/A, H/F swapped.
std::string InvertOrientationLetters(std::string_view letters);
// The vector of a letter text: the first letter weighs 1, the second 0.5,
// the third 0.1; L +x, R -x, P +y, A -y, H +z, F -z; a later letter on the
// same axis replaces the earlier value.
std::array<double, 3> OrientationLettersToVector(std::string_view letters);
