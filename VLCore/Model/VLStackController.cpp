/*
 * Hands blocks to a dispatch queue, newest first. They wait on a stack guarded by a lock; a push
 * onto the empty stack queues a drainer, which pops from the top and submits each block to the
 * queue separately. The state is shared, so a drainer still waiting can outlive the controller.
 */
#include "VLCore/Model/VLStackController.h"

#include <mutex>
#include <vector>

#include "platform/foundation/Error.h"

struct VLStackController::State : std::enable_shared_from_this<State> {
    std::shared_ptr<pf::DispatchQueue> queue;
    std::mutex lock;
    std::vector<std::function<void()>> stack;  // the last element is the top

    void addBlock(std::function<void()> block) {
        bool startDraining;
        {
            std::lock_guard guard(lock);
            stack.push_back(std::move(block));
            // A size above 1 means a drainer is already due. If A and B are pushed before it runs,
            // only A starts one, and B is submitted first.
            startDraining = stack.size() == 1;
        }
        if (startDraining) {
            queue->async([self = shared_from_this()] { self->startNextBlock(); });
        }
    }

    void startNextBlock() {
        for (;;) {
            std::function<void()> top;
            {
                // The emptiness test and the take happen under one lock: two drainers may
                // run at once (one finishing as a new first block starts another).
                std::lock_guard guard(lock);
                if (stack.empty()) {
                    return;
                }
                top = std::move(stack.back());
                stack.pop_back();
            }
            queue->async([top = std::move(top)] { VLStackController::performBlock(top); });
        }
    }
};

VLStackController::VLStackController()
    : VLStackController(pf::DispatchQueue::global(pf::QueuePriority::High)) {}

VLStackController::VLStackController(std::shared_ptr<pf::DispatchQueue> queue)
    : state_(std::make_shared<State>()) {
    PF_ASSERT_PARAM(queue);
    state_->queue = std::move(queue);
}

VLStackController::~VLStackController() {
    // Declared before the guard, so it is destroyed after the unlock: destroying a block's
    // captures may run code that needs the same lock.
    std::vector<std::function<void()>> dropped;
    std::lock_guard guard(state_->lock);
    dropped.swap(state_->stack);
}

void VLStackController::addBlock(std::function<void()> block) {
    PF_ASSERT_PARAM(block);
    state_->addBlock(std::move(block));
}

void VLStackController::startNextBlock() {
    state_->startNextBlock();
}

void VLStackController::performBlock(const std::function<void()>& block) {
    block();
}
