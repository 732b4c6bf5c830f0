// Swiping the entry row with synthetic pans on the manual clock: which drags reveal, which
// close and which never begin, the delegate's calls in order, the slide durations, the
// observers of isRevealing, and a panel revealed to the right staying there through layout.
#include <gtest/gtest.h>

#include "EntryCellScene.h"
#include "VLCore/Model/VLJournalEntryFile.h"
#include "platform/ui/Animation.h"

namespace {

using entrycelltest::EntryCellTest;
using pf::Point;

class RecordingList : public EntryCellDelegate {
  public:
    void showDeleteConfirmationForCell(EntryCellView&, pf::ui::Button&) override {
        calls.push_back("delete");
    }
    bool cellShouldReveal(EntryCellView&) override {
        calls.push_back("shouldReveal");
        return allowReveal;
    }
    void cellDidBeginPan(EntryCellView&) override { calls.push_back("beginPan"); }
    void cellDidReveal(EntryCellView&) override { calls.push_back("reveal"); }
    std::vector<std::string> calls;
    bool allowReveal = true;
};

class EntryCellSwipeTest : public EntryCellTest {
  protected:
    EntryCellSwipeTest() {
        window = std::make_shared<pf::ui::Window>(pf::Rect{0, 0, 320, 480});
        cell = makeCell(320);
        cell->setFrame({0, kTop, 320, EntryCellView::kRowHeight});
        cell->delegate = &list;
        window->addSubview(cell);
        window->makeKeyAndVisible();
        cell->layoutIfNeeded();
        pf::ui::Animation::clearRecords();
    }
    ~EntryCellSwipeTest() override {
        cell->removeFromSuperview();
        window.reset();
    }

    // A horizontal drag along the row's middle from `fromX` by `dx`, in `steps` moves of
    // `step` seconds each.
    void swipe(double fromX, double dx, int steps, double step) {
        std::vector<Point> points;
        for (int i = 0; i <= steps; ++i) {
            points.push_back({fromX + dx * i / steps, kTop + 39});
        }
        drag(*window, points, step);
    }
    std::vector<double> durations() const {
        std::vector<double> out;
        for (const auto& record : pf::ui::Animation::records()) {
            out.push_back(record.duration);
        }
        return out;
    }
    // Lets slides and their chained bounces run to their ends.
    void settle() {
        for (int i = 0; i < 6; ++i) {
            advance(0.2);
        }
    }
    double frontX() const { return cell->frontPanel().frame().x; }

    static constexpr double kTop = 100;
    RecordingList list;
    std::shared_ptr<pf::ui::Window> window;
    std::shared_ptr<EntryCellView> cell;
};

TEST_F(EntryCellSwipeTest, SlowDragClosesAndFlickReveals) {
    std::vector<bool> observed;
    int token = cell->addRevealingObserver([&](bool revealing) { observed.push_back(revealing); });

    // 50 points at 50 points a second: neither far nor fast enough.
    swipe(250, -50, 10, 0.1);
    EXPECT_FALSE(cell->isRevealing());
    EXPECT_EQ(cell->slideSoundPlays(), 1);
    EXPECT_EQ(list.calls, (std::vector<std::string>{"beginPan"}));
    settle();
    EXPECT_EQ(durations(), (std::vector<double>{0.1, 0.1, 0.1}));
    EXPECT_EQ(frontX(), 0);
    EXPECT_TRUE(observed.empty());

    // 45 points in three quick moves: faster than the panel's width per second.
    list.calls.clear();
    pf::ui::Animation::clearRecords();
    swipe(250, -45, 3, 0.016);
    EXPECT_TRUE(cell->isRevealing());
    EXPECT_EQ(cell->slideSoundPlays(), 2);
    EXPECT_EQ(list.calls, (std::vector<std::string>{"beginPan", "shouldReveal", "reveal"}));
    EXPECT_EQ(durations(), (std::vector<double>{0.2}));
    settle();
    EXPECT_EQ(frontX(), -320);
    EXPECT_EQ(observed, (std::vector<bool>{true}));

    // A layout pass keeps it revealed; the list closing it slides it back.
    cell->setNeedsLayout();
    cell->layoutIfNeeded();
    EXPECT_EQ(frontX(), -320);
    cell->setRevealing(false);
    settle();
    EXPECT_EQ(frontX(), 0);
    EXPECT_EQ(observed, (std::vector<bool>{true, false}));
    cell->removeRevealingObserver(token);
}

TEST_F(EntryCellSwipeTest, VerticalDragNeverBeginsAndListMayRefuse) {
    drag(*window, {{160, kTop + 10}, {162, kTop + 30}, {163, kTop + 50}, {164, kTop + 70}});
    EXPECT_EQ(cell->slideSoundPlays(), 0);
    EXPECT_TRUE(list.calls.empty());
    EXPECT_EQ(frontX(), 0);

    // A far, fast swipe the list refuses closes again.
    list.allowReveal = false;
    swipe(250, -120, 3, 0.016);
    EXPECT_FALSE(cell->isRevealing());
    EXPECT_EQ(list.calls, (std::vector<std::string>{"beginPan", "shouldReveal"}));
    settle();
    EXPECT_EQ(frontX(), 0);
}

TEST_F(EntryCellSwipeTest, RightRevealStaysRightThroughLayout) {
    swipe(60, 100, 4, 0.05);
    ASSERT_TRUE(cell->isRevealing());
    settle();
    EXPECT_EQ(frontX(), 320);
    cell->setNeedsLayout();
    cell->layoutIfNeeded();
    EXPECT_EQ(frontX(), 320);

    // A cell that allows only leftward swipes does not follow the finger to the right.
    cell->setRevealing(false);
    settle();
    cell->direction = EntryCellView::kDirectionLeft;
    list.calls.clear();
    swipe(60, 100, 4, 0.05);
    EXPECT_FALSE(cell->isRevealing());
    settle();
    EXPECT_EQ(frontX(), 0);
}

TEST_F(EntryCellSwipeTest, BouncingCloseMovesPastRestAndBack) {
    cell->shouldBounce = true;
    swipe(250, -50, 10, 0.1);
    ASSERT_FALSE(cell->isRevealing());
    // Back to rest (0.1 s), then past it and back (0.1 s each).
    advance(0.1);
    advance(0.05);
    EXPECT_NE(cell->frontPanel().presentedFrame().x, 0);
    settle();
    EXPECT_EQ(durations(), (std::vector<double>{0.1, 0.1, 0.1}));
    EXPECT_EQ(frontX(), 0);
}

// The actions a row revealed are for its entry: given another (its row went, or the cell was
// reused), it closes at once; given the same entry again (a reload), it stays open.
TEST_F(EntryCellSwipeTest, RevealedActionsCloseWhenTheRowShowsAnotherEntry) {
    for (const char* text : {"First.", "Second."}) {
        auto file = VLJournalEntryFile::emptyJournalEntry();
        file->setString(text);
        ASSERT_TRUE(journal.index()->saveEntryFile(*file));
    }
    journal.waitForIndexing();
    auto entries = journal.index()->allEntries();
    ASSERT_TRUE(entries && entries->size() == 2);
    cell->setJournalEntry(*(*entries)[0]);
    swipe(250, -45, 3, 0.016);
    ASSERT_TRUE(cell->isRevealing());
    settle();
    std::vector<bool> observed;
    int token = cell->addRevealingObserver([&](bool revealing) { observed.push_back(revealing); });

    cell->setJournalEntry(*(*entries)[0]);
    cell->layoutIfNeeded();
    EXPECT_TRUE(cell->isRevealing());
    EXPECT_EQ(frontX(), -320);

    cell->setJournalEntry(*(*entries)[1]);
    EXPECT_FALSE(cell->isRevealing());
    EXPECT_EQ(frontX(), 0);
    cell->setNeedsLayout();
    cell->layoutIfNeeded();
    settle();
    EXPECT_EQ(frontX(), 0);
    EXPECT_EQ(observed, (std::vector<bool>{false}));
    cell->removeRevealingObserver(token);
}

}  // namespace
