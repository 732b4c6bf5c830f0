// Sorting one array in place while applying every exchange to paired arrays as well, so that
// elements at equal indexes stay together (ranges and the strings that replace them).
#pragma once

#include <cstddef>
#include <utility>
#include <vector>

// Shell sort with the gap sequence 1, 4, 13, 40, ... `compare(a, b)` answers negative when a
// belongs before b, 0 when they are equal, positive otherwise. Every paired array must be at
// least as long as `array`.
template <typename T, typename Compare, typename... Paired>
void sortArrayUsingComparator(std::vector<T>& array, Compare compare,
                              std::vector<Paired>&... paired) {
    const size_t count = array.size();
    if (count == 0) {
        return;
    }
    size_t h = 4;
    while (h <= count) {
        h = 3 * h + 1;
    }
    for (;;) {
        const size_t gap = h / 3;
        for (size_t i = gap; i < count; ++i) {
            size_t j = i - gap;
            while (compare(array[j + gap], array[j]) < 0) {
                std::swap(array[j], array[j + gap]);
                (std::swap(paired[j], paired[j + gap]), ...);
                if (j < gap) {
                    break;
                }
                j -= gap;
            }
        }
        if (h < 9) {
            return;
        }
        h = gap;
    }
}
