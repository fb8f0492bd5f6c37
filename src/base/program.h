// Where the running program and the files shipped with it lie. Installed (a package, or its
// tree unpacked anywhere), the program is <root>/bin/quorvel, its helpers (the PDF reader, the
// window module) are in <root>/lib/quorvel and its shared files in <root>/share. In a build
// folder the helpers sit beside the program and the shared files in share/ beside it.
#pragma once

#include <string>

namespace quorvel {

// The running program's full path, symbolic links resolved; empty when the system cannot
// tell. A program whose file was replaced while it runs (a package upgrade) gets the path of
// the file now there.
std::string ProgramPath();
// The folder of ProgramPath(); empty when that is unknown.
std::string ProgramDir();
// True when `program` lies in an installed tree: a folder bin/ whose parent holds
// lib/quorvel/.
bool InstalledProgram(const std::string& program);
// The helper `name` of the running program: <root>/lib/quorvel/name when installed, else
// beside the program; empty when the program's path is unknown.
std::string HelperFile(const std::string& name);
// The shared file `rel` ("icons/hicolor/48x48/apps/quorvel.png"): <root>/share/rel when
// installed, else share/rel beside the program; empty when the program's path is unknown.
std::string SharedFile(const std::string& rel);

}  // namespace quorvel
