// The bound on real time of the sync tests' waits.
#pragma once

namespace vltest {

// Only a net against a hang, minutes long: every wait ends on the event it waits for, so no
// verdict depends on how fast a loaded machine gets there.
inline constexpr double kSafetyNet = 300;

}  // namespace vltest
