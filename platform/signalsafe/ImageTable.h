// The loaded ELF images, recorded in normal context so that crash-time code can list them
// without calling the loader: an append-only table whose length is published atomically.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pf::signalsafe {

struct ImageRecord {
    static constexpr std::size_t kPathCapacity = 384;
    static constexpr std::size_t kBuildIdCapacity = 32;

    char path[kPathCapacity];
    std::uintptr_t header;  // address of the ELF header in memory
    std::uint64_t size;     // from the header to the end of the executable segment
    std::uint8_t buildId[kBuildIdCapacity];
    std::uint32_t buildIdLength;  // 0: the image has no build id
    std::uintptr_t dynsym;        // .dynsym and its string table, for later symbolication
    std::uintptr_t dynstr;
    std::uint64_t dynstrSize;
    std::uintptr_t bias;  // added to the file's virtual addresses to give memory addresses
};

class ImageTable {
  public:
    static constexpr std::size_t kCapacity = 1024;

    // Normal context: adds every loaded image not yet in the table (a later call picks up
    // libraries opened since). Answers the table's length.
    static std::size_t refresh();

    // Any context: the published length and the records below it, which never change.
    static std::size_t count();
    static const ImageRecord& at(std::size_t index);
};

}  // namespace pf::signalsafe
