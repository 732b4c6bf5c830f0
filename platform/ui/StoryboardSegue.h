// Segues: a named move from one controller to another that a subclass performs.
#pragma once

#include <memory>
#include <string>

#include "platform/ui/ViewController.h"

namespace pf::ui {

class StoryboardSegue {
  public:
    StoryboardSegue() = default;
    StoryboardSegue(std::string identifier, std::shared_ptr<ViewController> source,
                    std::shared_ptr<ViewController> destination)
        : identifier_(std::move(identifier)),
          source_(std::move(source)),
          destination_(std::move(destination)) {}
    virtual ~StoryboardSegue() = default;

    const std::string& identifier() const { return identifier_; }
    const std::shared_ptr<ViewController>& sourceViewController() const { return source_; }
    const std::shared_ptr<ViewController>& destinationViewController() const {
        return destination_;
    }
    // Subclasses make the move; the plain segue does nothing.
    virtual void perform() {}

  private:
    std::string identifier_;
    std::shared_ptr<ViewController> source_;
    std::shared_ptr<ViewController> destination_;
};

}  // namespace pf::ui
