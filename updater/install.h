// The self-updater's work, apart from its main block: reading the process id and the run.
#pragma once

#include <cstdint>
#include <string>

namespace zen::updater {

// Argument 1 converted as a whole: an optional sign and decimal digits only, within the range of
// a 32-bit signed integer. False for anything else ("", "12a", " 12", "0x10", "2147483648").
[[nodiscard]] bool ParseProcessId(const std::string& text, int64_t& value);

// The whole program on its arguments (argv[1] onwards): waits for the process of argument 1,
// installs arguments 3 and later as one transaction (updater/transaction.h, through the system's
// file service: all of them, or none and every file as it was) and starts argument 2 (split and
// started directly). When an installed update does not start, it is undone and the application
// as it was is started. What it does goes to the log (updater/update_log.h). With argument 1
// missing or not a number it does nothing at all, not even a log.
void Run(int argc, const char* const* argv);

}  // namespace zen::updater
