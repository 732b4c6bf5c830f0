// The venue picker against the fake venue service: the rows of each state, the answers it
// posts, the search bar, and that only the latest request's answer fills the list.
#include <memory>
#include <string>
#include <vector>

#include "PickerScene.h"
#include "app/settings/SettingsManager.h"
#include "capture/CaptureSettings.h"
#include "capture/FourSquareClient.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/Image.h"
#include "screens/entry/FourSquareViewController.h"
#include "tests/fakes/VenueService.h"

using namespace pickertest;
using pf::Value;

namespace {

// The tests set the service's answer and later release a held one by this same path.
constexpr const char* kSearchPath = "/v2/venues/search";
// Three forms of address: a filled one, an empty string and no location at all. The last two both
// end in a row with nothing after the bar, such as "Les Deux Magots | " and "Brasserie Lipp | ".
constexpr const char* kNearbyJSON =
    R"([{"id":"v1","name":"Café de Flore","location":{"address":"172 Boulevard Saint-Germain",
        "lat":48.854,"lng":2.3325,"city":"Paris"}},
       {"id":"v2","name":"Les Deux Magots","location":{"address":""}},
       {"id":"v3","name":"Brasserie Lipp"}])";
// Its one venue is not in the nearby list, so a row with this name shows that the later answer
// filled the table.
constexpr const char* kFoundJSON = R"([{"id":"v9","name":"Shakespeare and Company",
        "location":{"address":"37 Rue de la Bûcherie"}}])";

// Pastes a JSON array into the service's envelope: "[]" becomes
// {"meta":{"code":200},"response":{"venues":[]}}. With hold set, the answer waits for
// api.release(kSearchPath), which lets a test look at the picker while its request is pending.
vltest::Answer venues(const std::string& json, bool hold = false) {
    return vltest::Answer{.body = R"({"meta":{"code":200},"response":{"venues":)" + json + "}}",
                          .contentType = "application/json",
                          .hold = hold};
}

class VenuePickerTest : public PickerScene {
  protected:
    // The address and token are stored before a test opens a picker, since opening one sends a
    // request. The token must equal the first credential given to the service member below.
    explicit VenuePickerTest(bool pad = false) : PickerScene(pad) {
        pf::UserDefaults::standard()->setObject(CaptureSettings::kFoursquareBaseURLKey,
                                                Value(api.baseURL()));
        SettingsManager::setFoursquareAccessToken(std::string("user-token"));
    }
    ~VenuePickerTest() override {
        // The message is evaluated only when the expectation fails, so front() is not called on an
        // empty list.
        EXPECT_TRUE(service.faults().empty()) << service.faults().front();
    }

    // A picker near the Sorbonne, shown as the editor shows it, once its first answer is in
    // (unless that answer is held).
    std::shared_ptr<FourSquareViewController> open(bool waitForAnswer = true) {
        auto picker = FourSquareViewController::initWithLatitude(48.8462, 2.3444);
        // Recording starts before the picker is presented, so a post made during the presentation
        // would be caught too.
        record(FourSquareViewController::kPickedNotification, picker->notificationSender(), picker);
        present(picker);
        // While an answer is held, settled() cannot come true; a test that holds one passes false
        // and releases it later.
        if (waitForAnswer) {
            EXPECT_TRUE(settled(*picker));
        }
        return picker;
    }
    // Every request sent has been answered and its answer handed to the picker.
    ::testing::AssertionResult settled(FourSquareViewController& picker) {
        // Both conditions are needed. When a search overtakes a held nearby request, the picker
        // stops loading while that first request is still in the queue, so the flag alone would
        // come true too soon.
        return pumpUntilEvent([&] {
            return FourSquareClient::sharedClient()->operationQueue().operationCount() == 0 &&
                   !picker.isLoadingLocations();
        });
    }

    // The rows of each state, checked and pictured.
    void checkStates(const std::string& idiom) {
        // The attribution row has artwork and no text, which leaves just the separator between an
        // empty title and an empty subtitle.
        const std::string attribution = " | ";
        struct Case {
            const char* name;
            vltest::Answer answer;
            std::vector<std::string> rows;
            bool loading;
        };
        // The first three states give two rows, a status and the attribution, and the listed state
        // gives four. The venue check in the loop below relies on that difference.
        const std::vector<Case> cases{
            {"loading", venues(kNearbyJSON, true), {"Loading locations... | ", attribution}, true},
            {"failed",
             vltest::Answer{.status = 500, .body = "{}", .contentType = "application/json"},
             {"Unable to load locations | ", attribution},
             false},
            {"empty", venues("[]"), {"No matching nearby locations | ", attribution}, false},
            {"listed",
             venues(kNearbyJSON),
             {"Café de Flore | 172 Boulevard Saint-Germain", "Les Deux Magots | ",
              "Brasserie Lipp | ", attribution},
             false},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            // Set before open(), because the picker asks for venues as soon as it is shown.
            service.setAnswer(kSearchPath, c.answer);
            auto picker = open(!c.loading);
            pf::ui::TableView& table = picker->locationTableView();
            EXPECT_EQ(rows(table), c.rows);
            EXPECT_EQ(picker->isLoadingLocations(), c.loading);
            // Only venue rows can be chosen; the last row carries the attribution artwork.
            size_t last = table.numberOfRowsInSection(0) - 1;
            for (size_t r = 0; r <= last; ++r) {
                auto cell = table.cellForRowAtIndexPath({0, r});
                // A fatal failure here leaves checkStates, not the test that called it.
                ASSERT_TRUE(cell);
                // With two rows there is no venue. With four, last is 3, so rows 0 to 2 are venues
                // and row 3 is not.
                bool venue = c.rows.size() > 2 && r < last;
                EXPECT_EQ(cell->selectionStyle == pf::ui::TableViewCellSelectionStyle::None, !venue)
                    << "row " << r;
                EXPECT_EQ(bool(cell->imageView().image()), r == last) << "row " << r;
            }
            // The idiom and state make up the name, as in "phone-venues-empty", so the phone and
            // tablet pictures stay apart.
            picture(*window, idiom + "-venues-" + c.name);
            presenter().dismissViewController(false);
            settle();
            // The held answer is released after the dismissal, while the local pointer still keeps
            // the picker alive. Waiting for it here matters because the request queue is shared: a
            // leftover request would hold up settled() in the next case.
            if (c.loading) {
                api.release(kSearchPath);
                EXPECT_TRUE(settled(*picker));
            }
        }
    }

    // Declared before the service, which is built on it; members are destroyed in reverse order,
    // so the service goes first.
    vltest::HttpFixture api;
    vltest::VenueService service{api, {"user-token", "app-id", "app-secret"}};
};

class VenuePickerTabletTest : public VenuePickerTest {
  protected:
    VenuePickerTabletTest() : VenuePickerTest(true) {}
};

TEST_F(VenuePickerTest, EachStateShowsItsRowsAboveTheAttribution) {
    checkStates("phone");
}

TEST_F(VenuePickerTabletTest, EachStateShowsItsRowsAboveTheAttribution) {
    // The word only names the pictures; the tablet itself comes from the fixture's constructor
    // argument.
    checkStates("tablet");
}

TEST_F(VenuePickerTest, OnlyVenueRowsAndCancelAnswerAndOnlyOnce) {
    service.setAnswer(kSearchPath, venues(kNearbyJSON));
    struct Case {
        const char* name;
        std::function<void(FourSquareViewController&)> act;
        std::vector<Value> posted;  // the user info of each post
    };
    // The whole venue as the JSON gives it, with id, coordinates and city, although its row shows
    // just the name and address.
    Value flore =
        Value::Dictionary{{"id", "v1"},
                          {"name", "Café de Flore"},
                          {"location", Value::Dictionary{{"address", "172 Boulevard Saint-Germain"},
                                                         {"lat", 48.854},
                                                         {"lng", 2.3325},
                                                         {"city", "Paris"}}}};
    // In the last column {Value()} means one post with an empty user info, while {} means no post
    // at all.
    const std::vector<Case> cases{
        {"cancel", [&](auto& p) { tapView(p.cancelButton()->btn()); }, {Value()}},
        {"venue row",
         [&](auto& p) {
             tapRow(p.locationTableView(), {0, 0});
         },
         {flore}},
        {"attribution row",
         [&](auto& p) {
             // Three venues take rows 0 to 2, so row 3 is the attribution.
             tapRow(p.locationTableView(), {0, 3});
         },
         {}},
        {"a venue, then cancel",
         [&](auto& p) {
             // The picker stays presented after a choice, so cancel can still be tapped; the first
             // answer must remain the sole post.
             tapRow(p.locationTableView(), {0, 0});
             tapView(p.cancelButton()->btn());
         },
         {flore}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The list is shared by the cases, so without this the post from one case would be counted
        // in the next.
        notices.clear();
        auto picker = open();
        c.act(*picker);
        std::vector<Value> posted;
        for (const pf::Notification& n : notices) {
            EXPECT_EQ(n.name, "foursquare location picked");
            EXPECT_EQ(n.sender, picker.get());
            posted.push_back(n.userInfo);
        }
        EXPECT_EQ(posted, c.posted);
        EXPECT_EQ(presenter().presentedViewController() != nullptr, true)
            << "the host dismisses the picker, not the picker itself";
        presenter().dismissViewController(false);
        settle();
    }

    // The status row of a failed request is no choice either.
    notices.clear();
    service.setAnswer(kSearchPath, vltest::Answer{.status = 500, .body = "{}"});
    auto failed = open();
    // A failed request leaves two rows: row 0 is the status and row 1 the attribution. Neither may
    // post.
    tapRow(failed->locationTableView(), {0, 0});
    tapRow(failed->locationTableView(), {0, 1});
    EXPECT_TRUE(notices.empty());
}

TEST_F(VenuePickerTest, TheRequestCarriesThePositionAndTheUsersToken) {
    service.setAnswer(kSearchPath, venues(kNearbyJSON));
    auto picker = open();
    // Fatal, because the lines below index the first call.
    ASSERT_EQ(service.calls().size(), 1u);
    // Latitude comes first, and both numbers are written with six decimals: 48.8462 goes out as
    // 48.846200.
    EXPECT_EQ(service.calls()[0].parameters.at("ll"), "48.846200,2.344400");
    EXPECT_EQ(service.calls()[0].parameters.at("oauth_token"), "user-token");
    EXPECT_EQ(service.calls()[0].parameters.count("query"), 0u);

    // Reload: the list empties to "Loading locations..." until the new answer.
    service.setAnswer(kSearchPath, venues(kFoundJSON, true));
    tapView(picker->reloadButton()->btn());
    EXPECT_EQ(rows(picker->locationTableView()),
              (std::vector<std::string>{"Loading locations... | ", " | "}));
    api.release(kSearchPath);
    ASSERT_TRUE(settled(*picker));
    EXPECT_EQ(rows(picker->locationTableView()),
              (std::vector<std::string>{"Shakespeare and Company | 37 Rue de la Bûcherie", " | "}));
}

TEST_F(VenuePickerTest, ASearchKeepsTheOldRowsUntilItsAnswerAndHidesTheKeyboard) {
    service.setAnswer(kSearchPath, venues(kNearbyJSON));
    auto picker = open();
    pf::ui::SearchBar& bar = picker->searchBar();
    tapView(bar.searchField());
    EXPECT_TRUE(bar.isFirstResponder());
    EXPECT_TRUE(bar.showsCancelButton());
    // Typing needs the search field to have focus, hence the tap above.
    typeText("books");
    settle();

    // The nearby request is already answered, so this held answer is for the search and the old
    // rows can be checked without a race.
    service.setAnswer(kSearchPath, venues(kFoundJSON, true));
    bar.searchButtonClicked();
    settle();
    EXPECT_FALSE(bar.isFirstResponder());
    EXPECT_FALSE(bar.showsCancelButton());
    EXPECT_EQ(rows(picker->locationTableView()).front(),
              "Café de Flore | 172 Boulevard Saint-Germain")
        << "sending the search does not reload the list";
    // Waits for the request to reach the service; settled() would not do while its answer is held.
    ASSERT_TRUE(pumpUntilEvent([&] { return service.calls().size() == 2; }));
    EXPECT_EQ(service.calls().back().parameters["query"], "books");
    api.release(kSearchPath);
    ASSERT_TRUE(settled(*picker));
    EXPECT_EQ(rows(picker->locationTableView()).front(),
              "Shakespeare and Company | 37 Rue de la Bûcherie");
}

TEST_F(VenuePickerTest, ASlowNearbyAnswerAfterTheSearchsAnswerChangesNothing) {
    service.setAnswer(kSearchPath, venues(kNearbyJSON, true));
    auto picker = open(false);
    // The nearby request must have arrived, and taken the held answer, before the answer for the
    // path is replaced below.
    ASSERT_TRUE(api.waitForRequests(1));

    service.setAnswer(kSearchPath, venues(kFoundJSON));
    picker->searchBar().setText("books");
    picker->searchBar().searchButtonClicked();
    // Watches the picker's flag alone, since the held nearby request keeps the queue from
    // emptying.
    ASSERT_TRUE(pumpUntilEvent([&] { return !picker->isLoadingLocations(); }));
    const std::vector<std::string> found{"Shakespeare and Company | 37 Rue de la Bûcherie", " | "};
    EXPECT_EQ(rows(picker->locationTableView()), found);

    // Now the overtaken answer arrives with three venues. The table and the stored locations must
    // both keep the single one the search found.
    api.release(kSearchPath);
    ASSERT_TRUE(settled(*picker));
    EXPECT_EQ(rows(picker->locationTableView()), found);
    ASSERT_TRUE(picker->locations());
    EXPECT_EQ(picker->locations()->size(), 1u);
}

}  // namespace
