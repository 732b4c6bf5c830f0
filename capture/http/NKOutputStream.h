// Where a connection operation writes a body instead of memory: a small stream interface with
// a file stream and a memory stream.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "platform/foundation/Error.h"

class NKOutputStream {
  public:
    virtual ~NKOutputStream() = default;
    virtual bool open(pf::Error* error) = 0;
    // Takes up to `length` bytes and says how many it took (at least one), or -1 on failure.
    virtual long write(const char* bytes, size_t length) = 0;
    virtual void close() = 0;
    // The failure of the last open or write.
    virtual std::optional<pf::Error> streamError() const { return std::nullopt; }
};

// Writes to a file, created or truncated on open (mode 0600).
class NKFileOutputStream : public NKOutputStream {
  public:
    explicit NKFileOutputStream(std::string path) : path_(std::move(path)) {}
    ~NKFileOutputStream() override;
    bool open(pf::Error* error) override;
    long write(const char* bytes, size_t length) override;
    void close() override;
    std::optional<pf::Error> streamError() const override { return error_; }
    const std::string& path() const { return path_; }

  private:
    std::string path_;
    int fd_ = -1;
    std::optional<pf::Error> error_;
};

// Collects the bytes in memory.
class NKMemoryOutputStream : public NKOutputStream {
  public:
    bool open(pf::Error*) override {
        open_ = true;
        return true;
    }
    long write(const char* bytes, size_t length) override;
    void close() override { open_ = false; }
    const std::string& data() const { return data_; }
    bool isOpen() const { return open_; }

  private:
    std::string data_;
    bool open_ = false;
};
