#pragma once
// The option members the application object keeps, written back to their
// settings keys when the settings are saved: the keys before the viewer
// switches (report, frame, viewing, magnifier, localizers) and those after
// them (overlays, audio, presentation states). Each is set in the user layer
// only when it differs from the value in force, so an unchanged option adds
// nothing.

struct SAppOptions;
class IPropertyManager;

void StoreOptionKeysBeforeViewer(const SAppOptions& options, IPropertyManager& tree);
void StoreOptionKeysAfterViewer(const SAppOptions& options, IPropertyManager& tree);

// "Frame/Thumbnail/ImageSize" of a thumbnail scale (0-4) and
// "Frame/OverlayIconSize" of an overlay icon scale (0-2).
int ThumbnailSizeOfScale(double scale);
int OverlayIconSizeOfScale(double scale);
