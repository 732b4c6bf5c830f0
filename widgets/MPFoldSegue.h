// Segues that run the fold transition: modal presentation, navigation push and pop. The base
// segue does nothing by itself.
#pragma once

#include <memory>
#include <string>

#include "platform/ui/StoryboardSegue.h"

// Declares the fold segues, which differ in their perform and in their default style. The style is
// filled in during construction from defaultStyle() and read again in perform, so it can be
// changed in between.
class MPFoldSegue : public pf::ui::StoryboardSegue {
  public:
    MPFoldSegue() { doInit(); }
    MPFoldSegue(std::string identifier, std::shared_ptr<pf::ui::ViewController> source,
                std::shared_ptr<pf::ui::ViewController> destination)
        : StoryboardSegue(std::move(identifier), std::move(source), std::move(destination)) {
        doInit();
    }

    // Transition style bits of the fold transition.
    unsigned style = 0;
    virtual unsigned defaultStyle() const { return 0; }

  protected:
    // A virtual call made during construction reaches the version of the class being constructed,
    // not that of a class derived from it.
    void doInit() { style = defaultStyle(); }
};

class MPFoldModalSegue : public MPFoldSegue {
  public:
    using MPFoldSegue::MPFoldSegue;
    void perform() override;
};

class MPFoldNavPushSegue : public MPFoldSegue {
  public:
    using MPFoldSegue::MPFoldSegue;
    void perform() override;
};

class MPFoldNavPopSegue : public MPFoldSegue {
  public:
    // The base constructor has already run doInit(), but with the base defaultStyle(), giving 0.
    // Running it again here picks up the override and gives 1. A subclass that overrides
    // defaultStyle() needs the same step in its constructors.
    MPFoldNavPopSegue() { doInit(); }
    MPFoldNavPopSegue(std::string identifier, std::shared_ptr<pf::ui::ViewController> source,
                      std::shared_ptr<pf::ui::ViewController> destination)
        : MPFoldSegue(std::move(identifier), std::move(source), std::move(destination)) {
        doInit();
    }
    unsigned defaultStyle() const override { return 1; }
    void perform() override;
};
