// The reading page of one entry: its HTML around the rendered text, the style block with the
// main sheet's placeholders filled in, and the offsets at which the text rests below the photo.
#pragma once

#include <optional>
#include <string>

namespace EntryPage {

// What the style block depends on.
struct Metrics {
    bool pad = false;
    bool hasPhoto = false;
    double webWidth = 320;
    double fontSize = 16;
};

// The page: a fixed frame around the style block and the body.
std::string pageHTML(const std::string& styleBlock, const std::string& body);

// The main sheet with each placeholder replaced by its number (no decimals).
std::string fillPlaceholders(std::string sheet, const Metrics& metrics);
// Both sheets in their style elements; a missing selected sheet adds an empty one.
std::string styleBlock(const std::string& mainSheet, const std::optional<std::string>& selected,
                       const Metrics& metrics);

// A style sheet of the resources ("styles/<name>.css"); nullopt when it is missing.
std::optional<std::string> readStyleSheet(const std::string& name);
// The style block from the resources and the settings: "Vorlin", then the chosen style's
// sheet ("Vorlin-Helvetica" when no style is chosen).
std::string styleBlockFromSettings(const Metrics& metrics);

// Fewer than 100 UTF-16 code units.
bool isShortText(const std::optional<std::string>& text);
// The offset table: how far above the text the view rests, negative.
double tableMetaOffset(bool pad, bool landscape, bool shortText, bool fullScreen);
// A photo shorter than the reveal is shown whole, less one point.
double metaOffsetForPhoto(double tableOffset, double pictureHeight);

// The anchor script: the element's rectangle in the page (not in the engine's viewport, which
// shows only part of a long page) as "{{x,y},{w,h}}", the id passed as a string literal so that
// the page's text never runs as code.
std::string anchorRectScript(const std::string& fragment);

}  // namespace EntryPage
