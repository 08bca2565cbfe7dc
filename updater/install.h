// The self-updater's work, apart from its main block: reading the process id and installing one
// component.
#pragma once

#include <cstdint>
#include <string>

namespace zen {
class IFileSystem;
}

namespace zen::updater {

// Argument 1 converted as a whole: an optional sign and decimal digits only, within the range of
// a 32-bit signed integer. False for anything else ("", "12a", " 12", "0x10", "2147483648").
[[nodiscard]] bool ParseProcessId(const std::string& text, int64_t& value);

// Installs one component (an engine path; backslashes are separators):
//  - a cabinet (IsCabinetName, cabfdi/install.h) is extracted into the current directory
//  (ExtractCabinet with an empty target);
//  - any other file is expanded beside itself under its expanded name when it is SZDD
//    (game.ex_ -> game.exe, through a temporary file and a rename, so a failure part-way leaves
//    the old game.exe whole; an old file's permission bits are kept). The component stays,
//    except when its name is its own expanded name (no trailing '_'): it is then replaced by
//    its expansion. A missing, unreadable or non-SZDD file is left untouched.
// Every file goes through files. Reports nothing; a failed component leaves the next one to be
// installed as usual.
void InstallComponent(IFileSystem& files, const std::string& component);

// The whole program on its arguments (argv[1] onwards): waits for the process of argument 1,
// installs arguments 3 and later in order (through the system's file service) and starts argument 2
// (split and started directly). With argument 1 missing or not a number it does nothing at all.
void Run(int argc, const char* const* argv);

}  // namespace zen::updater
