/*
 * Works only on the text of a typed save path and makes no file or folder itself. SplitSavePath
 * cuts off the folder and a known picture extension, CleanFileName makes the bare name usable, and
 * ImageFilePath turns a template into one image's path. The split has to come first, because
 * cleaning removes every "/".
 */
#include "print/SavePath.h"

#include <algorithm>
#include <string_view>


const std::vector<SFileType>& ImageFileTypes() {
    static const std::vector<SFileType> types{
        {"BMP", "*.bmp"}, {"GIF", "*.gif"}, {"JPEG", "*.jpg;*.jpeg"}, {"PNG", "*.png"}, {"TIFF", "*.tif;*.tiff"}};
    return types;
}

int FindImageFileType(std::string_view extension) {
    if (extension.empty()) return 5;
    const auto& types = ImageFileTypes();
    for (size_t code = 0; code < types.size(); ++code) {
        // A pattern's extension ends at ";" or at the end of the list.
        const std::string_view patterns = types[code].patterns;
        // The extension must fill a whole pattern: ".jp" is found at 1 in the JPEG list but "g"
        // follows, so it is refused, while ".jpeg" matches at 7.
        for (size_t at = patterns.find(extension); at != std::string_view::npos; at = patterns.find(extension, at + 1)) {
            const size_t after = at + extension.size();
            if (at > 0 && patterns[at - 1] == '*' && (after == patterns.size() || patterns[after] == ';'))
                return static_cast<int>(code);
        }
    }
    return 5;
}

SSavePathParts SplitSavePath(const std::string& text) {
    SSavePathParts parts;
    if (const size_t slash = text.rfind('/'); slash != std::string::npos) {
        parts.folder = text.substr(0, slash + 1);
        parts.name = text.substr(slash + 1);
    } else {
        parts.name = text;
    }
    if (const size_t dot = parts.name.rfind('.'); dot != std::string::npos) {
        // Dots of the folder cannot give a type. "scan.v2" has no known type, so the name stays
        // whole and the extension empty.
        parts.type = FindImageFileType(std::string_view(parts.name).substr(dot));
        if (parts.type != 5) {
            parts.extension = parts.name.substr(dot);
            parts.name.erase(dot);
        }
    }
    return parts;
}

int CleanFileName(std::string& name) {
    if (name.empty()) return 0;
    std::string text = name;
    std::replace(text.begin(), text.end(), '\t', ' ');
    constexpr std::string_view kBlank = " \r\n\v\f";
    auto trimBlank = [&kBlank](std::string& t) {
        const size_t first = t.find_first_not_of(kBlank);
        if (first == std::string::npos) {
            t.clear();
            return;
        }
        t = t.substr(first, t.find_last_not_of(kBlank) - first + 1);
    };
    trimBlank(text);
    if (text.empty()) return 1;
    // Dots and blanks in turn until the ends hold neither: ". ." must not
    // leave a name of one blank, nor ". .." a name "."
    bool sawOnlyDots = false;
    // Ends when a pass changes nothing. ". .." loses its dots, the trim empties the blank left
    // over, and the next pass answers 2.
    for (std::string before; before != text;) {
        before = text;
        const size_t first = text.find_first_not_of('.');
        if (first == std::string::npos) {
            text.clear();
            sawOnlyDots = true;
            break;
        }
        text = text.substr(first, text.find_last_not_of('.') - first + 1);
        trimBlank(text);
    }
    if (text.empty()) return sawOnlyDots ? 2 : 1;
    // Removal can bare new ends: "a.?" becomes "a.", which the second cleaning turns into "a". "?
    // ?" leaves one blank and is reported as 3, not 1.
    const size_t removed = std::erase_if(
        text, [](char c) { return c == '\0' || std::string_view("<>:\"/\\|?*").find(c) != std::string_view::npos; });
    if (text.empty()) return 3;
    // What the removal left may again end in dots or blanks ("a ?." is "a .").
    if (removed > 0 && CleanFileName(text) != 4) return 3;
    name = text;
    return 4;
}

std::string ImageFilePath(const std::string& pathTemplate, size_t n) {
    const size_t slash = pathTemplate.rfind('/');
    const size_t start = slash == std::string::npos ? 0 : slash + 1;
    std::string path = pathTemplate.substr(0, start);
    const std::string number = std::to_string(n);
    for (size_t i = start; i < pathTemplate.size(); ++i) {
        if (pathTemplate[i] == '#') path += number;
        else path += pathTemplate[i];
    }
    return path;
}

bool FileNameFits(const std::string& name, const std::string& extension, size_t count) {
    // The largest number has the most digits, so a name that fits with it fits for every image:
    // "scan_#", ".png" and 120 images take 5 + 3 + 4 = 12 bytes.
    const size_t digits = std::to_string(std::max<size_t>(count, 1)).size();
    const size_t marks = static_cast<size_t>(std::count(name.begin(), name.end(), '#'));
    const size_t bytes = name.size() - marks + marks * digits + extension.size();
    return bytes <= kMaxFileNameBytes;
}

std::vector<std::string> FolderLevels(const std::string& folder) {
    std::vector<std::string> levels;
    // Text after the last slash gives no level: "a/b" yields only "a".
    for (size_t at = folder.find('/'); at != std::string::npos; at = folder.find('/', at + 1)) {
        // The root itself ("/") and empty levels of "a//b/" are no folders to make.
        if (at == 0 || folder[at - 1] == '/') continue;
        levels.push_back(folder.substr(0, at));
    }
    return levels;
}
