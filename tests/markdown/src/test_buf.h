// A scratch buffer for the Markdown engine's tests, released automatically.
#pragma once

#include <string>
#include <string_view>

#include "markdown/src/buffer.h"

namespace mdtest {

// Owns one buf and releases it in the destructor. Copying is deleted because two owners would
// release the same buffer twice.
class TestBuf {
  public:
    explicit TestBuf(size_t unit = 64) : b_(bufnew(unit)) {}
    ~TestBuf() { bufrelease(b_); }
    TestBuf(const TestBuf&) = delete;
    TestBuf& operator=(const TestBuf&) = delete;

    buf* get() const { return b_; }
    operator buf*() const { return b_; }
    buf* operator->() const { return b_; }
    std::string str() const {
        // The size is passed along so that zero bytes are kept and no terminator is needed.
        return std::string(reinterpret_cast<const char*>(b_->data), b_->size);
    }

  private:
    buf* b_;
};

inline const uint8_t* bytes(std::string_view s) {
    return reinterpret_cast<const uint8_t*>(s.data());
}

inline buf view(std::string_view s) {
    return bufview(bytes(s), s.size());
}

}  // namespace mdtest
