// Names of signals, signal codes and registers for crash reports (table look-ups only).
#pragma once

#include <cstddef>
#include <cstdint>

namespace crashkit {

// Null when the number is not in the table.
const char* clscrash_signal_name(int signal);
const char* clscrash_signal_code_name(int signal, int code);

// The registers written for the crashed thread, in report order.
std::size_t clscrash_register_count();
// "" (with a debug line) for a number out of range.
const char* clscrash_register_name(std::size_t index);
// The register's value from a signal handler's user context.
std::uint64_t clscrash_register_value(const void* userContext, std::size_t index);

}  // namespace crashkit
