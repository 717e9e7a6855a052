#pragma once
// The creator record of the images this viewer made (a state's secondary
// captures; a plug-in's results name the plug-in): present only for those,
// so that the strip can offer to send them. The record lives as long as the
// image's contents (DcvImage.cpp drops it with them). Any thread.
#include <optional>
#include <string>

class CDcvImage;

// Marks the image as made here; `pluginId` names the creating plug-in
// (empty: the viewer itself).
void SetImageCreator(const CDcvImage* image, const std::string& pluginId);
// The creating plug-in's id (empty for the viewer), or none for an image
// that came from the archive.
std::optional<std::string> ImageCreator(const CDcvImage* image);
void ForgetImageCreator(const CDcvImage* image);
