// pf::FileWrapper: a file-system item held in memory: a regular file with its contents and
// attributes, or (when read from disk) a folder or symbolic link, known by kind only. A regular
// file read without the immediate option reads its bytes only when they are first asked for,
// so reading many entries does not read every photo.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/foundation/Error.h"
#include "platform/foundation/URL.h"
#include "platform/foundation/Value.h"

namespace pf {

class FileWrapper {
  public:
    enum class Kind { RegularFile, Directory, SymbolicLink };
    enum ReadingOptions : unsigned {
        ReadingImmediate = 1u << 0,
        ReadingWithoutMapping = 1u << 1,  // contents are always read, never mapped
    };
    enum WritingOptions : unsigned {
        WritingAtomic = 1u << 0,  // regular files are always written atomically
        WritingWithNameUpdating = 1u << 1,
    };

    struct Attributes {
        std::optional<Date> modificationDate;  // informational: writes stamp a fresh date
        std::optional<uint32_t> posixPermissions;
        friend bool operator==(const Attributes&, const Attributes&) = default;
    };

    static std::shared_ptr<FileWrapper> regularFileWithContents(Value::Data contents);
    // Reads the item at `url` (a symbolic link is not followed). nullptr with the file
    // manager's error when it cannot be read.
    static std::shared_ptr<FileWrapper> fromURL(const URL& url, unsigned options,
                                                Error* error = nullptr);

    Kind kind() const { return kind_; }
    bool isRegularFile() const { return kind_ == Kind::RegularFile; }
    bool isDirectory() const { return kind_ == Kind::Directory; }
    bool isSymbolicLink() const { return kind_ == Kind::SymbolicLink; }

    // The bytes of a regular file; nullptr for other kinds, or when a lazily read file can no
    // longer be read (the error says why).
    const Value::Data* regularFileContents(Error* error = nullptr) const;

    const Attributes& fileAttributes() const { return attributes_; }
    void setFileAttributes(Attributes attributes) { attributes_ = std::move(attributes); }
    const std::string& filename() const { return filename_; }
    void setFilename(std::string filename) { filename_ = std::move(filename); }
    const std::string& preferredFilename() const { return preferredFilename_; }
    void setPreferredFilename(std::string name) { preferredFilename_ = std::move(name); }

    // True when the item at `url` is a regular file with the same bytes. A lazy wrapper of that
    // very file, unchanged since it was read, matches without reading it.
    bool matchesContentsOfURL(const URL& url) const;

    // Writes a regular file through a temporary file in the same folder, flushed to disk and
    // renamed over `url`, so a crash leaves the old file or the new one. The permissions
    // attribute applies; otherwise an existing file keeps its mode.
    bool writeToURL(const URL& url, unsigned options, Error* error = nullptr);

    FileWrapper(Kind kind) : kind_(kind) {}

  private:
    struct Identity {
        uint64_t device = 0, inode = 0, size = 0;
        int64_t seconds = 0, nanoseconds = 0;
        friend bool operator==(const Identity&, const Identity&) = default;
    };
    static std::optional<Identity> identityOf(const std::string& path);

    Kind kind_;
    Attributes attributes_;
    std::string filename_;
    std::string preferredFilename_;

    mutable std::mutex mutex_;
    mutable std::optional<Value::Data> contents_;
    std::string sourcePath_;  // lazy regular files read from disk
    Identity sourceIdentity_;
};

}  // namespace pf
