#pragma once
// The road of a save-image path: the file name cleaned as the save-image
// window cleans it, the file of each image (the number stands for "#" in the
// file name), the folder levels made from the root, and the limit of the
// file system on a name.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "widgets/FileChooser.h"

// The five file types in the order of their codes (0 BMP, 1 GIF, 2 JPEG,
// 3 PNG, 4 TIFF): the names and patterns of the Browse chooser.
const std::vector<SFileType>& ImageFileTypes();
// The type of an extension typed (with its dot, case-sensitive) by the
// types' patterns: ".jpeg" is JPEG, ".JPG" none; 5 for none.
int FindImageFileType(std::string_view extension);

// A typed path split: the folder up to and including the last "/" (empty
// without one), the name after it, and the extension from the name's last
// "." when it is a known picture type (then cut off the name; kept as
// typed, ".jpeg" stays ".jpeg"); `type` is the type code, 5 unknown.
struct SSavePathParts {
    std::string folder, name, extension;
    int type = 5;
};
SSavePathParts SplitSavePath(const std::string& text);

// A file name cleaned (tabs to blanks, white space and dots trimmed at both
// ends until neither is left there, the nine characters "<>:\"/\\|?*" and
// NUL removed): 0 empty, 1 only white space, 2 only dots, 3 nothing valid
// left, 4 usable (the name is replaced by its cleaned form).
int CleanFileName(std::string& name);

// Most bytes of one name the file system takes.
inline constexpr size_t kMaxFileNameBytes = 255;

// The path of image n (1-based) from a path template: every "#" of the file
// name (after the last "/") becomes n; a "#" of the folder stays as it is,
// since the folder was checked and made with it.
std::string ImageFilePath(const std::string& pathTemplate, size_t n);

// Whether the name, with "#" standing for the largest image number and the
// extension appended, fits the file system.
bool FileNameFits(const std::string& name, const std::string& extension, size_t count);

// The folders to make, from the root down, for a folder text ending in "/":
// "/a/b/" gives "/a", "/a/b"; "a/b/" gives "a", "a/b".
std::vector<std::string> FolderLevels(const std::string& folder);
