// Segues that run the fold transition: modal presentation, navigation push and pop. The base
// segue does nothing by itself.
#pragma once

#include <memory>
#include <string>

#include "platform/ui/StoryboardSegue.h"

// Gives the fold segues a shared style value, filled in at construction from defaultStyle() and
// open to change until perform() reads it. The modal and push segues keep the base default of 0.
class TXFoldSegue : public pf::ui::StoryboardSegue {
  public:
    TXFoldSegue() { doInit(); }
    TXFoldSegue(std::string identifier, std::shared_ptr<pf::ui::ViewController> source,
                std::shared_ptr<pf::ui::ViewController> destination)
        : StoryboardSegue(std::move(identifier), std::move(source), std::move(destination)) {
        doInit();
    }

    // Transition style bits of the fold transition.
    unsigned style = 0;
    virtual unsigned defaultStyle() const { return 0; }

  protected:
    // Called from a constructor, defaultStyle() resolves to the class under construction, not to a
    // later override. A subclass with its own default must therefore call doInit() again in its
    // constructors.
    void doInit() { style = defaultStyle(); }
};

class TXFoldModalSegue : public TXFoldSegue {
  public:
    using TXFoldSegue::TXFoldSegue;
    void perform() override;
};

class TXFoldNavPushSegue : public TXFoldSegue {
  public:
    using TXFoldSegue::TXFoldSegue;
    void perform() override;
};

class TXFoldNavPopSegue : public TXFoldSegue {
  public:
    // Replaces the 0 stored by the base constructor with 1.
    TXFoldNavPopSegue() { doInit(); }
    TXFoldNavPopSegue(std::string identifier, std::shared_ptr<pf::ui::ViewController> source,
                      std::shared_ptr<pf::ui::ViewController> destination)
        : TXFoldSegue(std::move(identifier), std::move(source), std::move(destination)) {
        doInit();
    }
    // The value 1 is TXFoldTransition::kStyleUnfold.
    unsigned defaultStyle() const override { return 1; }
    void perform() override;
};
