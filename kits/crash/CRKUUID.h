// Time-based run identifiers: seconds, milliseconds, a process-wide sequence, the process id
// and a network-card address (or six random bytes kept for the process), so that no two
// identifiers of one machine collide and none is ever empty.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace crashkit {

class CRKUUID {
  public:
    // nullopt only when no random bytes can be had to stand in for a missing network card.
    static std::optional<CRKUUID> generate();

    const std::array<std::uint8_t, 16>& data() const { return data_; }
    // "%08X%04X-%04X-%04X-%08X%04X" over the bytes read big-endian: 35 characters.
    std::string stringValue() const;
    std::string description() const { return stringValue(); }

  private:
    std::array<std::uint8_t, 16> data_{};
};

}  // namespace crashkit
