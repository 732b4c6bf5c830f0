// A tile URL template ("https://host/{z}/{x}/{y}.png"), checked once: it must name all three
// parts and go over https, or plain http only to this machine, so a setting can never send
// requests anywhere in the clear.
#pragma once

#include <optional>
#include <string>

#include "platform/foundation/URL.h"
#include "platform/map/TileKey.h"

namespace pf {

class TileTemplate {
  public:
    // nullopt, with the reason in `reason`, for an empty, malformed or insecure template.
    static std::optional<TileTemplate> parse(const std::string& text,
                                             std::string* reason = nullptr);

    const std::string& text() const { return text_; }
    URL urlForTile(const TileKey& key) const;

  private:
    explicit TileTemplate(std::string text) : text_(std::move(text)) {}
    std::string expanded(const TileKey& key) const;
    std::string text_;
};

}  // namespace pf
