// A fresh snippet store on the manual clock, in en_US and Europe/Berlin, for one test, with a
// container of its own holding the shared pasteboards, and no resource settings.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <memory>
#include <string>

#include "kits/snippets/SNXSnippet.h"
#include "kits/snippets/SNXSnippetGroup.h"
#include "kits/snippets/SNXSnippetsController.h"
#include "platform/dispatch/Clock.h"
#include "platform/foundation/Calendar.h"
#include "tests/support/TempContainer.h"

namespace snxtest {

class SnippetFixture : public ::testing::Test {
  protected:
    SnippetFixture()
        : clock(387033600.0),  // 2013-04-07 13:20 UTC (15:20 in Berlin), a Sunday
          calendar("en_US", "Europe/Berlin"),
          store(std::make_shared<snx::SNXSnippetsController>()),
          previous(snx::SNXSnippetsController::setSnippetsController(store)),
          shared(container.rootPath() + "/shared") {
        ::setenv("VORLIN_SHARED_PASTEBOARDS", shared.c_str(), 1);
        store->setDefaultSettingsPath(container.rootPath() + "/no-such.snippad");
    }
    ~SnippetFixture() override {
        ::unsetenv("VORLIN_SHARED_PASTEBOARDS");
        snx::SNXSnippet::setGlobalAbbreviationModeIgnoresCase(false);
        snx::SNXSnippetsController::setSnippetsController(previous);
    }

    snx::SNXSnippet::Ptr snippet(const std::string& abbreviation, const std::string& text,
                                 int mode = 0) {
        auto s = snx::SNXSnippet::create();
        s->setSnippetAbbreviationMode(mode);
        s->setAbbreviation(abbreviation);
        s->setPlainText(text);
        return s;
    }
    // A group in the store, expand-after mode `expandAfter`, holding `snippets` in order.
    snx::SNXSnippetGroup::Ptr group(std::initializer_list<snx::SNXSnippet::Ptr> snippets,
                                    uint32_t expandAfter = 0) {
        auto g = store->createAndAddNewGroup();
        g->expandAfterMode = expandAfter;
        for (const auto& s : snippets) {
            g->appendSnippet(s);
        }
        return g;
    }
    // The abbreviation of the first snippet found, or "-" for none.
    std::string lookup(const std::string& keyLog) {
        auto found = store->snippetsForAbbreviation(keyLog);
        return found.empty() ? "-" : found.front()->abbreviation();
    }

    vltest::TempContainer container;
    pf::ScopedManualClock clock;
    pf::ScopedCalendarSettings calendar;
    std::shared_ptr<snx::SNXSnippetsController> store;
    std::shared_ptr<snx::SNXSnippetsController> previous;
    std::string shared;
};

}  // namespace snxtest
