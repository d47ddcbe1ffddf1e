#pragma once

#include "ZembKit/core/Identity/ZembAppIdentity.hpp"
#include "ZembKit/ui/Emblem/ZembEmblemTone.hpp"

class QPainter;

// The emblems of the system and network products (zembClean to zembShield).
namespace ZembEmblemArtworkSystemNet {

// Draws the product's emblem when it belongs to this family; false, drawing nothing, otherwise.
bool draw(ZembAppIdentity app, QPainter& painter, const ZembEmblemTone& tone);

}  // namespace ZembEmblemArtworkSystemNet
