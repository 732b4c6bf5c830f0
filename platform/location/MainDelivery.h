// Hands a block to the main run loop now or after a delay of pf::Clock time, the way every
// location and geocoding answer reaches its caller.
#pragma once

#include <memory>
#include <utility>

#include "platform/dispatch/DispatchQueue.h"

namespace pf::detail {

// Runs `block` on the main run loop after `delay` seconds (on its next pass for 0), unless
// `alive` has expired by then.
inline void deliverOnMain(double delay, std::weak_ptr<void> alive, Block block) {
    Block guarded = [alive = std::move(alive), block = std::move(block)] {
        if (alive.lock()) {
            block();
        }
    };
    auto main = DispatchQueue::main();
    if (delay > 0) {
        main->after(delay, std::move(guarded));
    } else {
        main->async(std::move(guarded));
    }
}

}  // namespace pf::detail
