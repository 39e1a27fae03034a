// FileOutput: writes a whole output file so that a failure never leaves a half-written file
// behind, nor destroys the file it was meant to replace.
#pragma once

#include <string>
#include <string_view>

// Writes `bytes` to a temporary file beside `path` and renames it over `path` once complete.
// False with `error` naming the file and the cause; the temporary file is removed then.
bool WriteFileReplacing(const std::string& path, std::string_view bytes, std::string& error);
