// The shared main of the test programs of one folder: picks one test and runs it.
#include "testmain.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#ifdef FK_TESTMAIN_GTEST
#include <gtest/gtest.h>
#endif

namespace fk::testmain {
namespace {

bool g_skipped = false;

std::vector<std::pair<std::string, MainFunction>> &registry()
{
    static std::vector<std::pair<std::string, MainFunction>> mains;
    return mains;
}

// Whether the compiler's name of a file (absolute, or relative to the build folder when
// ccache rewrites paths) names the source file given relative to the top of the tree.
bool sameFile(std::string_view compiled, std::string_view source)
{
    if (compiled == source)
        return true;
    return compiled.size() > source.size() && compiled.ends_with(source) &&
           compiled[compiled.size() - source.size() - 1] == '/';
}

bool ownFile(const Test &test, std::string_view compiled)
{
    for (const char *const *source = test.sources; *source; ++source) {
        if (sameFile(compiled, *source))
            return true;
    }
    return false;
}

std::string_view baseName(const char *path)
{
    const std::string_view p(path);
    const auto slash = p.rfind('/');
    return slash == std::string_view::npos ? p : p.substr(slash + 1);
}

#ifdef FK_TESTMAIN_GTEST
// Restricts GoogleTest to the cases defined in the test's own files: every other case of the
// program is added to the negative part of the filter (the user's --gtest_filter still
// applies). Returns false, with the reason on stderr, when a case belongs to no test of the
// program or the test has no case at all.
bool selectOwnCases(const Test *tests, int count, const Test &test)
{
    const testing::UnitTest &unit = *testing::UnitTest::GetInstance();
    std::vector<std::string> foreign;
    int own = 0;
    for (int s = 0; s < unit.total_test_suite_count(); ++s) {
        const testing::TestSuite &suite = *unit.GetTestSuite(s);
        for (int t = 0; t < suite.total_test_count(); ++t) {
            const testing::TestInfo &info = *suite.GetTestInfo(t);
            if (ownFile(test, info.file())) {
                ++own;
                continue;
            }
            bool known = false;
            for (int i = 0; i < count && !known; ++i)
                known = ownFile(tests[i], info.file());
            if (!known) {
                std::fprintf(stderr, "%s.%s in %s belongs to no test of this program\n",
                             info.test_suite_name(), info.name(), info.file());
                return false;
            }
            foreign.push_back(std::string(info.test_suite_name()) + '.' + info.name());
        }
    }
    if (own == 0) {
        std::fprintf(stderr, "%s: no GoogleTest case in its files\n", test.name);
        return false;
    }
    if (foreign.empty())
        return true;
    // The filter is "positive-negative", each part a ':'-separated list of patterns.
    const std::string given = GTEST_FLAG_GET(filter);
    const auto dash = given.find('-');
    std::string pattern = dash == std::string::npos ? given : given.substr(0, dash);
    if (pattern.empty())
        pattern.push_back('*');
    pattern += '-';
    if (dash != std::string::npos && dash + 1 < given.size())
        foreign.push_back(given.substr(dash + 1));
    for (std::size_t i = 0; i < foreign.size(); ++i) {
        if (i > 0)
            pattern += ':';
        pattern += foreign[i];
    }
    GTEST_FLAG_SET(filter, pattern);
    return true;
}
#endif

} // namespace

bool Register(const char *file, MainFunction main)
{
    registry().emplace_back(file, main);
    return true;
}

void MarkSkipped(const char *reason)
{
    g_skipped = true;
    std::fprintf(stderr, "SKIPPED here: %s\n", reason ? reason : "");
}

namespace {

// The test's result, a pass with a skipped part told apart.
int outcome(int result)
{
    return result == 0 && g_skipped ? kSkipReturnCode : result;
}

} // namespace

int Run(const Test *tests, int count, int argc, char **argv)
{
    // ctest gives every test the offscreen platform; FK_QPA_PLATFORM puts the tests on another
    // one, such as a real X display with the desktop's accessibility bridge
    // (scripts/with-accessibility).
    if (const char *platform = std::getenv("FK_QPA_PLATFORM"); platform && *platform) {
#ifdef _WIN32
        _putenv_s("QT_QPA_PLATFORM", platform);
#else
        setenv("QT_QPA_PLATFORM", platform, 1);
#endif
    }
    const Test *test = nullptr;
    const std::string_view self = argc > 0 ? baseName(argv[0]) : std::string_view();
    for (int i = 0; i < count && !test; ++i) {
        if (self == tests[i].name)
            test = &tests[i];
    }
    if (!test && argc > 1) {
        for (int i = 0; i < count && !test; ++i) {
            if (std::strcmp(argv[1], tests[i].name) == 0)
                test = &tests[i];
        }
        if (test) {
            // The test sees the arguments that follow its name.
            for (int i = 1; i + 1 < argc; ++i)
                argv[i] = argv[i + 1];
            argv[--argc] = nullptr;
        }
    }
    if (!test) {
        std::fprintf(stderr, "Usage: %s <test> [arguments of the test]\nTests:\n",
                     argc > 0 ? argv[0] : "tests");
        for (int i = 0; i < count; ++i)
            std::fprintf(stderr, "  %s\n", tests[i].name);
        return 2;
    }

    MainFunction main = nullptr;
    for (const auto &[file, function] : registry()) {
        if (!ownFile(*test, file))
            continue;
        if (main) {
            std::fprintf(stderr, "%s: more than one main function in its files\n", test->name);
            return 2;
        }
        main = function;
    }

    if (test->qt) {
        if (!main) {
            std::fprintf(stderr, "%s: no main function (QTEST_MAIN) in its files\n", test->name);
            return 2;
        }
        return outcome(main(argc, argv));
    }
#ifdef FK_TESTMAIN_GTEST
    // A GoogleTest main of the test's own calls InitGoogleTest again, which then does nothing.
    testing::InitGoogleTest(&argc, argv);
    if (!selectOwnCases(tests, count, *test))
        return 2;
    if (main)
        return outcome(main(argc, argv));
    return outcome(RUN_ALL_TESTS());
#else
    std::fprintf(stderr, "%s: GoogleTest is not linked into this program\n", test->name);
    return 2;
#endif
}

} // namespace fk::testmain

namespace fk::testmain {
// The tests of the program, generated by fk_test into <program>_tests.cpp.
extern const Test kTests[];
extern const int kTestCount;
} // namespace fk::testmain

int main(int argc, char **argv)
{
    return fk::testmain::Run(fk::testmain::kTests, fk::testmain::kTestCount, argc, argv);
}
