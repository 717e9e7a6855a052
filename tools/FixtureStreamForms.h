#pragma once
// The study reply forms of the fixture archive server: a study's objects as
// one stream of piece records (kind, name, data), plain, LZS-coded ("L") or
// zlib-coded ("D" and two bytes), optionally behind a thumbnail section of
// header-only "GW10" thumbnails; and the same split into two parts, as the
// server sends a study in one or two replies.

#include <cstdint>
#include <string>
#include <vector>

enum class EStudyStreamForm : int { Plain, Lzs, Zlib };

struct SStreamObject {
    std::string name;   // the object's name in its piece record
    std::string bytes;  // one DICOM object
    char kind = 'F';
};

struct SStreamFormOptions {
    EStudyStreamForm form = EStudyStreamForm::Plain;
    // Thumbnail section in front ("t", new style; old style "T" when set).
    bool thumbnails = false;
    bool oldStyleThumbnails = false;
    std::string thumbnailExtension = "jpg";
    uint16_t lzsWindow = 4096;
};

// The whole object section (with its selecting byte for LZS and zlib).
std::string EncodeObjectSection(const std::vector<SStreamObject>& objects, const SStreamFormOptions& options);
// A study reply: the thumbnail section if asked for, then the object section.
std::string BuildStudyStream(const std::vector<SStreamObject>& objects, const SStreamFormOptions& options);
// The two parts of a two-part reply: the first holds the first `firstCount`
// objects (with the thumbnails), the second the rest.
std::vector<std::string> BuildStudyStreamParts(const std::vector<SStreamObject>& objects, size_t firstCount,
                                               const SStreamFormOptions& options);
// The objects of a folder in the order the study list names them, DICOMDIR
// left out; presentation states ("PR" in the path) come as kind "P".
std::vector<SStreamObject> ReadStreamObjects(const std::string& folder);
