#pragma once

#include "Platform/OverlayPlatform.h"

namespace leafshade {

// The renderer the overlay draws its tiles with, each seeded from its
// configuration's own seed text.
TileRenderFunction overlayTileRenderer();

// Tiles and the renderer's scratch buffers are a megabyte or more each, made
// once per rebuild of the overlay. Call once at start, before the toolkit,
// so that they go back to the system when freed (see the definition).
void returnFreedTilesToTheSystem();

} // namespace leafshade
