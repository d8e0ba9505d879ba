// The shared main of the test programs of one folder (see cmake/Fendrake.cmake, fk_test).
//
// Every test of a folder is compiled into one program. Each test keeps its own main function:
// testmain_rename.h turns it into a function of its own file that registers itself here, and
// the program's real main runs the one test it was started for.
#pragma once

namespace fk::testmain {

using MainFunction = int (*)(int argc, char **argv);

// Called during static initialisation by each test file's main (see testmain_rename.h).
// file is the __FILE__ of that main.
bool Register(const char *file, MainFunction main);

// One test of the program: its ctest name, whether it is a Qt Test (otherwise GoogleTest),
// and its source files relative to the top of the source tree (null-terminated).
struct Test {
    const char *name;
    bool qt;
    const char *const *sources;
};

// Picks the test by the program's file name (each test has a hard link of its own name to
// the program) or else by the first argument, and runs it with the remaining arguments.
// A test that passed with a part skipped (MarkSkipped) ends with kSkipReturnCode.
int Run(const Test *tests, int count, int argc, char **argv);

// The exit code of a test that passed but skipped a part it could not run here (ctest's
// SKIP_RETURN_CODE: the test shows as not run, never as passed).
inline constexpr int kSkipReturnCode = 77;

// Notes that the running test skipped a part (said on stderr with the reason).
void MarkSkipped(const char *reason);

} // namespace fk::testmain
