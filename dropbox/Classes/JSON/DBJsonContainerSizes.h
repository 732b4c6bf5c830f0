// DBJsonContainerSizes: a quick look over JSON text, before it is parsed, for the number of
// entries of every array and object, so that the parser can size each container exactly.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

class DBJsonContainerSizes {
  public:
    // Notes the entry counts of the containers in `text`, in the order they open. The look
    // checks nothing: on text that is not JSON the counts are only guesses, which the parser
    // then treats as such (it fails on that text anyway).
    void scan(std::string_view text);
    // The count noted for the next container in opening order (0 when there is none).
    size_t next();
    void clear();

  private:
    void open();
    void close();
    const char* skipString(const char* p, const char* end) const;

    // Per container: its count, or kMany with the count in many_ (container index, count),
    // sorted by index. One byte per container keeps deep nests of short ones cheap.
    static constexpr uint8_t kMany = 0xff;
    std::vector<uint8_t> counts_;
    std::vector<std::pair<size_t, size_t>> many_;
    size_t nextContainer_ = 0;
    size_t nextMany_ = 0;

    struct Open {
        size_t container;
        size_t count;
        bool object;
    };
    std::vector<Open> open_;
};
