// The crash-time writer's state: everything a report needs, prepared in normal context and
// read without locks by the signal handler. Tables that change while the process runs are
// reached through atomically published pointers; their owner frees an old table only after
// a later swap, so a crash never reads freed memory.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <exception>

namespace crashkit {

inline constexpr std::size_t kTextCapacity = 256;
inline constexpr std::size_t kPathCapacity = 512;
inline constexpr std::uint32_t kDefaultMaxCustomKeys = 64;
inline constexpr std::uint32_t kDefaultLogSize = 64000;
inline constexpr std::size_t kMaxExceptionFrames = 128;
inline constexpr std::size_t kExceptionTextCapacity = 1024;

struct clscrash_attribute {
    const char* key;
    const char* value;
};
struct clscrash_attribute_table {
    std::uint32_t count;
    const clscrash_attribute* items;
};

struct clscrash_user_fields {
    const char* identifier;  // null when unset
    const char* name;
    const char* email;
};

struct clscrash_process {
    const char* name;  // null when unset
    std::uint32_t pid;
    const char* path;
    const char* parent_name;
    std::uint32_t parent_pid;
};
struct clscrash_process_table {
    std::uint32_t count;
    const clscrash_process* items;
};

struct clscrash_interface {
    const char* name;  // null when unset
    const char* type;
    const std::uint8_t* address;
    std::uint32_t address_length;
};
struct clscrash_interface_table {
    std::uint32_t count;
    const clscrash_interface* items;
};

// One recorded exception; immutable once published.
struct clscrash_exception {
    char type[kTextCapacity];
    char reason[kExceptionTextCapacity];
    bool has_reason;
    std::uint64_t frames[kMaxExceptionFrames];
    std::uint32_t frame_count;
};

struct clscrash_log_writer {
    // operating system and device
    std::int32_t platform;
    char system_version[kTextCapacity];
    char os_build_version[kTextCapacity];
    bool jailbroken;
    std::atomic<bool> background;
    std::atomic<std::uint32_t> ui_orientation;
    std::atomic<float> battery_level;
    std::atomic<std::int32_t> battery_value;
    std::atomic<bool> proximity_on;
    std::atomic<std::uint32_t> device_orientation;
    std::uint32_t cores;
    std::int32_t architecture;
    char model[kTextCapacity];
    char documents_path[kPathCapacity];

    // identifiers and interfaces
    char installation_uuid[64];
    char mac_address[16];
    bool simulator;
    std::atomic<const clscrash_interface_table*> interfaces;

    // session and custom keys
    std::uint64_t start_time;
    std::uint8_t session_id[64];
    std::uint32_t session_id_length;
    char generator[kTextCapacity];
    char api_key[kTextCapacity];
    std::atomic<const clscrash_attribute_table*> custom_keys;
    std::atomic<std::uint32_t> max_custom_keys;  // configured; 0: the default applies
    std::uint32_t default_max_custom_keys;
    std::int32_t generator_type;

    // user
    std::atomic<const clscrash_user_fields*> user;

    // ring log
    char log_live_path[kPathCapacity];
    char log_crash_path[kPathCapacity];
    std::atomic<bool> log_active;  // set once both paths are in place
    std::atomic<std::uint64_t> log_offset;
    std::atomic<std::uint32_t> log_size;
    std::uint32_t default_log_size;

    // application
    char app_identifier[kTextCapacity];
    char app_version[kTextCapacity];
    char app_short_version[kTextCapacity];

    // processes
    char process_name[kTextCapacity];
    std::uint32_t pid;
    char process_path[kPathCapacity];
    char parent_process_name[kTextCapacity];
    std::uint32_t parent_pid;
    std::atomic<const clscrash_process_table*> processes;

    // exception
    std::atomic<const clscrash_exception*> exception;

    // files written at crash time
    char report_path[kPathCapacity];
    char marker_path[kPathCapacity];

    // Stored last (release) by init and by set_paths; a crash reads it first (acquire), so it
    // sees every field written before.
    std::atomic<bool> initialized;
};

// Fills `state` from the process, the kernel and the arguments (normal context), then
// refreshes the image table. Publishes the state last, so that any thread's crash sees it whole.
void clscrash_log_writer_init(clscrash_log_writer* state, const char* appIdentifier,
                              const char* version, const char* shortVersion,
                              const char* sessionIdentifier, const char* apiKey,
                              const char* documentsPath);

// Records an exception (normal context): demangled dynamic type, what() when it is a
// std::exception, and the return addresses in order. A null pointer is refused (false).
// The record replaces any earlier one; records live in a small static ring, so none is freed
// under a reader.
bool clscrash_log_writer_set_exception(clscrash_log_writer* state, std::exception_ptr exception,
                                       const std::uintptr_t* frames, std::size_t frameCount);

// Where the crash-time callback writes the report and the marker ("" for no marker).
void clscrash_log_writer_set_paths(clscrash_log_writer* state, const char* reportPath,
                                   const char* markerPath);

// The one state of the process.
clscrash_log_writer* clscrash_shared_log_writer();

}  // namespace crashkit
