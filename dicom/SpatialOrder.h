#pragma once
// The spatial order of a list of images (a panel's tiles) as a series is
// ordered (dicom/GeometricSort.h): the list cut into regular stacks ordered
// by their centres. Keys are the sort codes there: 0-5 an axis and
// direction (k and 5 - k opposite), 7 none or mixed.
#include <cstddef>
#include <vector>

class CDcvImage;

// The list's present key (7 for fewer than two images, or when one has no
// position).
int SpatialOrderKey(const std::vector<const CDcvImage*>& images);
// The list's positions in the order of a key: as they are for 7 or fewer
// than two images; the positions of null images at the end.
std::vector<size_t> SpatialOrder(const std::vector<const CDcvImage*>& images, int key);
// A key the list is to share with others (a linked stack's), made fit for
// this list: a key of an axis stays (the stacks sharing it keep their
// order); none (7, or any other value) becomes the list's own key.
int ReconcileSpatialOrderKey(int key, const std::vector<const CDcvImage*>& images);
