// Segues that run the flip transition: modal presentation, navigation push and pop. The base
// segue is abstract.
#pragma once

#include <memory>
#include <string>

#include "platform/ui/StoryboardSegue.h"

class TXFlipSegue : public pf::ui::StoryboardSegue {
  public:
    TXFlipSegue() { doInit(); }
    TXFlipSegue(std::string identifier, std::shared_ptr<pf::ui::ViewController> source,
                std::shared_ptr<pf::ui::ViewController> destination)
        : StoryboardSegue(std::move(identifier), std::move(source), std::move(destination)) {
        doInit();
    }

    // Transition style bits of the flip transition.
    unsigned style = 0;
    virtual unsigned defaultStyle() const { return 0; }
    // Stops the program: subclasses perform.
    void perform() override;

  protected:
    void doInit() { style = defaultStyle(); }
};

class TXFlipModalSegue : public TXFlipSegue {
  public:
    using TXFlipSegue::TXFlipSegue;
    void perform() override;
};

class TXFlipNavPushSegue : public TXFlipSegue {
  public:
    using TXFlipSegue::TXFlipSegue;
    void perform() override;
};

class TXFlipNavPopSegue : public TXFlipSegue {
  public:
    TXFlipNavPopSegue() { doInit(); }
    TXFlipNavPopSegue(std::string identifier, std::shared_ptr<pf::ui::ViewController> source,
                      std::shared_ptr<pf::ui::ViewController> destination)
        : TXFlipSegue(std::move(identifier), std::move(source), std::move(destination)) {
        doInit();
    }
    unsigned defaultStyle() const override { return 1; }
    void perform() override;
};
