// The kit's screens' pictures: artwork files in the kit's cache folder, by name and extension,
// the double-resolution file on a screen of scale 2.
#pragma once

#include <memory>
#include <string>

#include "platform/ui/Color.h"
#include "platform/ui/Image.h"

// The file for a picture: "<name>@2x.<ext>" at scale 2, "<name>.<ext>" otherwise; without an
// extension, the name as it stands.
std::string BKKitImagePath(const std::string& name, const std::string& extension);
// The picture, or null when its file is missing or no image (the screen then shows none).
std::shared_ptr<pf::ui::Image> BKKitImage(const std::string& name, const std::string& extension);
// The title bar's picture: a downloaded "bg_titlebar" PNG when there is one, else the
// built-in JPEG.
std::shared_ptr<pf::ui::Image> BKTitleBarImage();
// The bodies' background: the blue tile, or a plain blue of its tone while the tile is
// missing, so the panel never shows the application through it.
pf::ui::Color BKBodyBackground();
// Writes the kit's built-in artwork files that are missing.
void BKEnsureKitArtwork();
