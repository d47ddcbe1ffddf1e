#pragma once

#include "ZembKit/core/Identity/ZembAppIdentity.hpp"
#include "ZembKit/ui/Emblem/ZembEmblemTone.hpp"

class QPainter;

// The emblems of the productivity products (zembDesk to rivaVivu).
namespace ZembEmblemArtworkProductivity {

// Draws the product's emblem when it belongs to this family; false, drawing nothing, otherwise.
bool draw(ZembAppIdentity app, QPainter& painter, const ZembEmblemTone& tone);

}  // namespace ZembEmblemArtworkProductivity
