// One day of the month grid: its number over the background its state asks for.
#pragma once

#include <optional>

#include "Cal/src/CalDate.h"
#include "platform/ui/View.h"

class CalTileView : public pf::ui::View {
  public:
    enum class Type : unsigned { Regular = 0, AdjacentMonth = 1, Today = 2 };
    static constexpr double kWidth = 46;
    static constexpr double kHeight = 44;

    explicit CalTileView(const pf::Rect& frame);

    const std::optional<CalDate>& date() const { return date_; }
    void setDate(std::optional<CalDate> date);
    pf::Point origin() const { return origin_; }
    bool isSelected() const { return selected_; }
    void setSelected(bool selected);
    bool isHighlighted() const { return highlighted_; }
    void setHighlighted(bool highlighted);
    bool isMarked() const { return marked_; }
    void setMarked(bool marked);
    Type type() const { return Type(type_); }
    void setType(Type type);
    bool isToday() const { return type() == Type::Today; }
    bool belongsToAdjacentMonth() const { return type() == Type::AdjacentMonth; }

    // Back at its origin and size, without date or flags.
    void resetState();
    void drawRect(const pf::Rect& rect) override;

  private:
    std::optional<CalDate> date_;
    pf::Point origin_;
    unsigned selected_ : 1 = 0;
    unsigned highlighted_ : 1 = 0;
    unsigned marked_ : 1 = 0;
    unsigned type_ : 2 = 0;
};
