#pragma once

#include <optional>

#include "ZembKit/core/Vision/ZembImage.hpp"

// The whole-pixel translation between two views of the same scene, found by a
// coarse-to-fine search: an exhaustive search on a small copy of both images, then a
// refinement of ±2 pixels at each doubling of the size. Each candidate is scored by the
// normalized cross-correlation of the overlapping parts, so a change of brightness or
// contrast does not matter; candidates must overlap by at least half of the smaller
// image in each direction.
namespace ZembImageRegistration {

// How far the content of `to` lies from the same content in `from`: dx to the right,
// dy upwards. Nothing when no candidate overlap has any texture to compare (a blank
// image, say). Both images must be valid.
std::optional<ZembVector> translation(const ZembImage& from, const ZembImage& to);

}  // namespace ZembImageRegistration
