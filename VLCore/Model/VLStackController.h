#pragma once
// Starts submitted blocks newest first (last in, first out) on the high-priority global
// queue, so the most recently requested work, such as the thumbnail of the row that just
// scrolled into view, starts first. The blocks may run concurrently with each other.

#include <functional>
#include <memory>

#include "platform/dispatch/DispatchQueue.h"

class VLStackController {
  public:
    VLStackController();
    // Starts the blocks on `queue` instead of the high-priority global queue.
    explicit VLStackController(std::shared_ptr<pf::DispatchQueue> queue);
    // Blocks not started yet are dropped; they may capture the controller's owner.
    ~VLStackController();
    VLStackController(const VLStackController&) = delete;
    VLStackController& operator=(const VLStackController&) = delete;

    // Pushes `block` on the stack; the first block on an empty stack starts the draining.
    void addBlock(std::function<void()> block);
    // Takes blocks from the top until the stack is empty, starting each on the queue.
    void startNextBlock();
    // Runs one block.
    static void performBlock(const std::function<void()>& block);

  private:
    struct State;
    std::shared_ptr<State> state_;  // the draining keeps it alive
};
