#pragma once

// The release of TovaLogin and TovaCrashR is set once, in the top-level CMakeLists.txt, which
// their Windows version resources (file and product version) carry as well.
namespace ProgramVersion {

// Writes "<program> <release>" (four dotted numbers) to standard output when the only argument
// is --version, for scripts and inventory tools: true then, and the program ends at once.
bool answer(const char *program, int argc, char *argv[]);

} // namespace ProgramVersion
