// The 78-point row of the entry lists and the calendar's day list: date column on the right,
// thumbnail on the left, an optional bold first line, up to four lines of text (or a search
// snippet with bold matches) and a meta line of place, weather and tag chips. A horizontal
// swipe slides the front panel away over an action panel (star, tags, edit, delete, send).
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Range.h"
#include "platform/foundation/Value.h"
#include "platform/ui/ActionSheet.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableViewCell.h"
#include "screens/browse/EntryCellDelegate.h"
#include "widgets/TLAttributedLabel.h"

class EntryCellPanRecognizer;
class VLEntry;
class VLTag;

class EntryCellView : public pf::ui::TableViewCell, public pf::ui::ActionSheetDelegate {
  public:
    static constexpr double kRowHeight = 78;
    static constexpr size_t kTextLimit = 200;  // UTF-16 units, before any measuring
    static constexpr const char* kDeleteEntryTitle = "Delete Entry";
    // Swipe directions: the latest movement's and those a cell allows.
    enum Direction { kDirectionRight = 0, kDirectionLeft = 1, kDirectionBoth = 2 };

    EntryCellView(pf::ui::TableViewCellStyle style, std::string reuseIdentifier);
    ~EntryCellView() override;

    pf::ui::WeakDelegate<EntryCellDelegate> delegate;  // not owned
    const std::string& uuid() const { return uuid_; }
    // 0 right only, 1 left only, 2 both.
    int direction = kDirectionBoth;
    bool shouldBounce = false;

    void setJournalEntry(const VLEntry& entry);
    using Tags = std::vector<std::shared_ptr<VLTag>>;
    void setEntryValuesForText(const std::string& text, const std::string& dayString,
                               const std::string& dateString, const std::string& timeString,
                               bool isStarred, const std::optional<std::string>& entryLocation,
                               const std::string& entryWeather, const std::string& entryWeatherIcon,
                               const Tags& entryTags);
    void setEntryTextString(const std::string& text, bool autoBoldTitle,
                            const std::vector<pf::Range>& highlightRanges = {});
    struct BoldSplit {
        std::optional<std::string> bold;
        std::string normal;
    };
    // The first line to show bold (when the setting is on and the text has one) and the rest.
    static BoldSplit boldTitleIfPresent(const std::string& text);
    // At most `limit` UTF-16 units, cut at the last character boundary (grapheme cluster) at or
    // below it, so that no emoji or combining sequence is split.
    static std::string leadingText(const std::string& text, size_t limit = kTextLimit);
    static void addHighlights(pf::ui::AttributedString& text,
                              const std::vector<pf::Range>& highlightRanges);
    void setEntryPicture(std::shared_ptr<const pf::ui::Image> image, bool animated);
    // "%u" up to 99 tags, "99+" above.
    static std::string tagsButtonTitle(size_t count);

    bool isRevealing() const { return revealing_; }
    void setRevealing(bool revealing);
    // Called with the new value each time isRevealing changes; returns a token for removal.
    int addRevealingObserver(std::function<void(bool)> observer);
    void removeRevealingObserver(int token);

    // The confirmation the list shows for the trash button: "Delete Entry" and "Cancel", with
    // this cell as its delegate. It deletes the entry it was opened for, whatever the cell
    // shows by the time it is answered.
    std::shared_ptr<pf::ui::ActionSheet> deleteConfirmationSheet();
    void didDismissWithButtonIndex(pf::ui::ActionSheet& sheet, long index) override;

    void setHighlighted(bool highlighted, bool animated) override;
    void setSelected(bool selected, bool animated) override;
    void layoutSubviews() override;

    // The parts, for the list and for tests.
    pf::ui::View& frontPanel() const { return *panel1_; }
    pf::ui::View& actionPanel() const { return *panel2_; }
    // The front panel's background: the selected picture while the row is selected or held.
    pf::ui::ImageView& frontBackground() const { return *panel1bg_; }
    pf::ui::Label& boldText() const { return *boldText_; }
    TLAttributedLabel& entryText() const { return *entryText_; }
    pf::ui::Label& locationText() const { return *locationText_; }
    pf::ui::Label& weatherText() const { return *weatherText_; }
    pf::ui::ImageView& locIcon() const { return *locIcon_; }
    pf::ui::ImageView& weatherIcon() const { return *weatherIcon_; }
    pf::ui::Label& timeLabel() const { return *time_; }
    pf::ui::Label& dateLabel() const { return *date_; }
    pf::ui::Label& dayLabel() const { return *day_; }
    pf::ui::ImageView& pic() const { return *pic_; }
    pf::ui::View& tagsWrapper() const { return *tagsWrapper_; }
    pf::ui::Button& starBtn() const { return *starBtn_; }
    pf::ui::Button& tagsBtn() const { return *tagsBtn_; }
    pf::ui::Button& editBtn() const { return *editBtn_; }
    pf::ui::Button& deleteBtn() const { return *deleteBtn_; }
    pf::ui::Button& sendBtn() const { return *sendBtn_; }
    bool isStarred() const { return starred_; }
    bool isBolded() const { return bolded_; }
    const Tags& tagsList() const { return tagsList_; }
    const std::string& tempString() const { return tempString_; }
    const std::string& weatherString() const { return weatherString_; }
    // How often a display value was written and a layout asked for since the cell was made.
    int displayWrites() const { return displayWrites_; }
    int layoutRequests() const { return layoutRequests_; }
    // How often the slide sound was asked for (it plays nothing; pans are counted by it).
    int slideSoundPlays() const { return slideSoundPlays_; }

  private:
    friend class EntryCellPanRecognizer;
    void buildPanels();
    void buildFrontPanel();
    void buildButtons();
    void markForLayout();
    bool setLabelText(pf::ui::Label& label, const std::string& text);
    void updateStarredImage();
    void showSelectionBackground();
    void updateTagsBtn();
    void renderTags();
    std::shared_ptr<pf::ui::View> createTagLabel(const pf::Rect& frame, const std::string& text);
    std::shared_ptr<pf::ui::View> createMoreTag(const pf::Rect& frame);
    struct MetaLayout;
    void layoutMeta(MetaLayout& meta);

    // Swiping.
    bool panShouldBegin(pf::Point translation);
    void handlePan(pf::ui::GestureRecognizer& recognizer);
    void panEnded(double vx, double tx);
    double restingCenterX() const;
    double bounceMultiplier() const;
    void slideOut(int direction);
    void slideIn(int direction, double bounce);
    void storeRevealing(bool revealing);
    // Closed without a slide: the row shows another entry now.
    void closeAtOnce();

    // Actions.
    void toggleStar();
    void updateTags();
    void editEntry();
    void deleteEntry(pf::ui::Button& button);
    void sendEntry();

    std::string uuid_;
    std::shared_ptr<pf::ui::View> panel1_, panel2_;
    std::shared_ptr<pf::ui::ImageView> panel1bg_, panel2bg_;
    std::shared_ptr<pf::ui::Label> boldText_, locationText_, weatherText_, time_, date_, day_;
    std::shared_ptr<TLAttributedLabel> entryText_;
    std::shared_ptr<pf::ui::ImageView> locIcon_, weatherIcon_, pic_;
    std::shared_ptr<pf::ui::View> tagsWrapper_;
    std::shared_ptr<pf::ui::Button> starBtn_, tagsBtn_, editBtn_, deleteBtn_, sendBtn_;
    Tags tagsList_;
    std::string tempString_, weatherString_;
    // What setEntryValuesForText last showed: the text and its highlights, the weather text
    // (layout may swap the label between the short and the long one) and its icon.
    std::string shownText_;
    std::vector<pf::Range> shownRanges_;
    std::string shownWeather_, shownWeatherIcon_;
    bool starred_ = false;
    bool bolded_ = false;
    int displayWrites_ = 0;
    int layoutRequests_ = 0;
    int slideSoundPlays_ = 0;

    std::shared_ptr<EntryCellPanRecognizer> panGesture_;
    double initialTouchPositionX_ = 0;
    double initialHorizontalCenter_ = 0;
    int lastDirection_ = kDirectionRight;
    int currentDirection_ = kDirectionRight;
    bool revealing_ = false;
    std::map<int, std::function<void(bool)>> revealingObservers_;
    int nextObserverToken_ = 0;
    // The entry the open delete sheet was opened for.
    std::string deleteConfirmationUUID_;
};
