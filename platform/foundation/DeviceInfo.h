// pf::DeviceInfo: facts about the machine the program runs on (system version, hardware model),
// read from the kernel by default and replaceable by tests and by the application's options.
#pragma once

#include <optional>
#include <string>

namespace pf::DeviceInfo {

// The operating system's name ("Linux": the kernel's name).
std::string systemName();
// The operating system's version text ("6.1.0-18-amd64" on Linux: the kernel release).
std::string systemVersion();
// The hardware model ("x86_64", "aarch64": the machine name).
std::string model();

// Points to pixels of the main screen: 1.0 until the interface layer sets it.
double mainScreenScale();
void setMainScreenScale(double scale);

// Replaces a fact for the whole process; nullopt goes back to the kernel's answer.
void setSystemVersion(std::optional<std::string> version);
void setModel(std::optional<std::string> model);

}  // namespace pf::DeviceInfo
