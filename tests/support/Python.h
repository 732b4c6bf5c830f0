// Runs Python scripts from tests, so that files we write can be checked by an independent
// reader (its plistlib). Tests skip those checks where python3 is not installed.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace vltest {

// Whether python3 runs here.
bool pythonAvailable();

// Runs `script` with python3 and `arguments` (sys.argv[1:]); its standard output when it
// exits with 0, else nullopt (its error output goes to the test log).
std::optional<std::string> runPython(const std::string& script,
                                     const std::vector<std::string>& arguments = {});

}  // namespace vltest
