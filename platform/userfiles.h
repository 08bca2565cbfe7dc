// What a person hands a front end: files named on its command line or in its data file, and the
// terminal it was started from. A front end asks here before the engine folds "cannot read"
// into "empty" or "no version", so that the person hears the reason.
//
// Paths are native paths (callers apply NativePath), as for the file service.
#pragma once

#include <string>

#include "formats/error.h"

namespace zen {

// Success when the file at path can be read as a file; otherwise a failure (ecInOut) whose
// reason is the system's (for example "No such file or directory", "Permission denied"), or "it
// is a directory". The file is opened and closed again; nothing is read.
TStatus CheckFileReadable(const std::string& path);

// True when something that is not a directory exists at path (symbolic links followed; a
// relative path is taken from the current directory).
bool IsExistingNonDirectory(const std::string& path);

// True when the process's standard input is a terminal, so that a question can be asked there.
bool StandardInputIsTerminal();

}  // namespace zen
