// Included first (through the precompiled header, or -include) into every source of a test
// program of several tests: `int main(int argc, char *argv[])` in a test file, written out or
// through QTEST_MAIN / QTEST_GUILESS_MAIN / QTEST_APPLESS_MAIN, becomes a static function of
// that file registered with fk::testmain. main() without arguments (a member such as
// ProgramSession::main()) stays as written.
#pragma once

#include "testmain.h"

#define FK_TESTMAIN_CHOOSE(x) FK_TESTMAIN_CHOOSE_I(x)
#define FK_TESTMAIN_CHOOSE_I(x) FK_TESTMAIN_IMPL_##x
#define FK_TESTMAIN_IMPL_(...) main()
#define FK_TESTMAIN_IMPL_1(...)                                                                    \
    const fk_testmain_unused_ [[maybe_unused]] = 0;                                                \
    static int fk_testmain_(__VA_ARGS__);                                                          \
    [[maybe_unused]] static const bool fk_testmain_registered_ =                                   \
        ::fk::testmain::Register(__FILE__, &fk_testmain_);                                         \
    static int fk_testmain_(__VA_ARGS__)
#define main(...) FK_TESTMAIN_CHOOSE(__VA_OPT__(1))(__VA_ARGS__)
