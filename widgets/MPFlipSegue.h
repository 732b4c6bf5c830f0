// Segues that run the flip transition: modal presentation, navigation push and pop. The base
// segue is abstract.
#pragma once

#include <memory>
#include <string>

#include "platform/ui/StoryboardSegue.h"

class MPFlipSegue : public pf::ui::StoryboardSegue {
  public:
    MPFlipSegue() { doInit(); }
    MPFlipSegue(std::string identifier, std::shared_ptr<pf::ui::ViewController> source,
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

class MPFlipModalSegue : public MPFlipSegue {
  public:
    using MPFlipSegue::MPFlipSegue;
    void perform() override;
};

class MPFlipNavPushSegue : public MPFlipSegue {
  public:
    using MPFlipSegue::MPFlipSegue;
    void perform() override;
};

class MPFlipNavPopSegue : public MPFlipSegue {
  public:
    MPFlipNavPopSegue() { doInit(); }
    MPFlipNavPopSegue(std::string identifier, std::shared_ptr<pf::ui::ViewController> source,
                      std::shared_ptr<pf::ui::ViewController> destination)
        : MPFlipSegue(std::move(identifier), std::move(source), std::move(destination)) {
        doInit();
    }
    unsigned defaultStyle() const override { return 1; }
    void perform() override;
};
