#pragma once

#include <string>

#include "platform/foundation/Range.h"

// One entity found by TweetText: its kind and where it lies, in UTF-16 units of the text.
class TweetTextEntity {
  public:
    enum Type : int { URL = 0, ScreenName = 1, Hashtag = 2, ListName = 3, Cashtag = 4 };

    using Range = pf::Range;

    TweetTextEntity() = default;
    TweetTextEntity(int type, Range range) : type_(type), range_(range) {}
    static TweetTextEntity entityWithType(int type, Range range) { return {type, range}; }

    int type() const { return type_; }
    void setType(int type) { type_ = type; }
    Range range() const { return range_; }
    void setRange(Range range) { range_ = range; }

    // The type's name, or nullptr for a type outside the enumeration.
    static const char* typeName(int type) {
        static const char* const names[] = {"URL", "ScreenName", "Hashtag", "ListName", "Cashtag"};
        return type >= URL && type <= Cashtag ? names[type] : nullptr;
    }

    // "<TweetTextEntity: Hashtag {3, 5}>"; an unknown type shows as "(null)".
    std::string description() const {
        const char* name = typeName(type_);
        return "<TweetTextEntity: " + std::string(name ? name : "(null)") + " {" +
               std::to_string(range_.location) + ", " + std::to_string(range_.length) + "}>";
    }

    // -1, 0 or 1: by location, then by length (the shorter first); the type is not compared.
    int compare(const TweetTextEntity& other) const {
        if (range_.location != other.range_.location) {
            return range_.location < other.range_.location ? -1 : 1;
        }
        if (range_.length != other.range_.length) {
            return range_.length < other.range_.length ? -1 : 1;
        }
        return 0;
    }

    friend bool operator==(const TweetTextEntity&, const TweetTextEntity&) = default;

  private:
    int type_ = URL;
    Range range_;
};
