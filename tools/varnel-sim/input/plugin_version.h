// plugin_version.h — the version a Windows module carries in its version resource, read
// from the file's bytes (no system call), so that every report can say which plug-in
// produced it and any build can read it, natively too.
//
//   file_version_of(bytes of Varnel1.dll)       == "1.0.0.0"
//   plugin_file_version("C:\\host\\Varnel1.dll")  == "1.0.0.0"
//   file_version_of("MZ...") without a resource  == ""
#pragma once

#include <string>
#include <string_view>

#include "common/seams.h"

namespace varnel_sim {

// The file version of the PE image `image` (its VS_FIXEDFILEINFO, "major.minor.build.
// revision"); "" when it is no PE image, has no version resource, or any table it needs
// lies outside the bytes given. Never reads outside `image`.
std::string file_version_of(std::string_view image);

// The same for the file at `path`; "" also when the file cannot be read.
std::string plugin_file_version(const std::string& path);

// The line every report of a session opens with: "Plug-in: Varnel1.dll 1.0.0.0", or
// "Plug-in: Varnel1.dll (no version resource)" when `version` is "".
std::string plugin_version_line(const std::string& version);

// What --version says of the plug-in at `path`, read through `host` (so a folder of any
// name is read): "Varnel1.dll 1.0.0.0 (C:\\host\\Varnel1.dll)", or "Varnel1.dll: none at ..."
// / "Varnel1.dll: no version resource in ...", one line.
std::string plugin_version_text(Host& host, const std::string& path);

}  // namespace varnel_sim
