# Project-wide build helpers: warnings, precompiled Qt headers and test registration.

option(FENDRAKE_BUILD_TESTS "Build the tests" ON)
option(FENDRAKE_BUILD_BENCH "Build the benchmarks" ON)
option(FENDRAKE_SANITIZE "Build everything with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
# Off: no precompiled headers. Each compile then parses its headers, and ccache (with base_dir
# set) can share objects between checkouts of the tree, which a precompiled header, holding
# its checkout's absolute paths, prevents.
option(FENDRAKE_PCH "Use precompiled headers" ON)
# On: test folders with several test files compile a precompiled header of their own (the
# libraries have theirs either way). Such a header holds the widget headers and Qt Test, some
# 270 MB that every compile of the folder loads: on eight cores the test folders compile in
# about half the time without it, on two in the same time (docs/building.md).
option(FENDRAKE_TEST_PCH "Give test folders with several test files a precompiled header of their own" OFF)

# Debug information stays in one .dwo file beside each object instead of being copied into
# every program and test that links the object's library: smaller builds, much shorter links.
if(CMAKE_BUILD_TYPE MATCHES "^(Debug|RelWithDebInfo)$")
  add_compile_options(-gsplit-dwarf)
endif()

# mold links the test executables several times faster than the default linker.
find_program(FK_MOLD mold)
if(FK_MOLD)
  add_link_options(-fuse-ld=mold)
endif()

if(FENDRAKE_SANITIZE)
  # Every object and every link of the tree, so that the programs, the tests and the
  # libraries they share are checked alike. A reported fault ends the process.
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer
                      -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

# Common compile settings for every target of the project.
function(fk_target_defaults target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
  # _LARGEFILE64_SOURCE: what the PDF library's flags give its users, given to every target so
  # that one precompiled header fits them all.
  target_compile_definitions(${target} PRIVATE
    _LARGEFILE64_SOURCE
    QT_NO_CAST_FROM_BYTEARRAY
    QT_NO_URL_CAST_FROM_STRING
    QT_USE_QSTRINGBUILDER
    QT_NO_FOREACH)
  # Release builds keep their assertions.
  target_compile_options(${target} PRIVATE $<$<CONFIG:Release,RelWithDebInfo>:-UNDEBUG>)
endfunction()

set(FK_PCH_CORE <QtCore/QtGlobal> <QtCore/QObject> <QtCore/QString> <QtCore/QStringList>
    <QtCore/QList> <QtCore/QHash> <QtCore/QMap> <QtCore/QVariant> <QtCore/QDateTime>
    <QtCore/QByteArray> <memory> <vector> <string> <functional> <optional>)
set(FK_PCH_WIDGETS ${FK_PCH_CORE} <QtWidgets/QWidget> <QtWidgets/QDialog>
    <QtWidgets/QMainWindow> <QtWidgets/QLabel> <QtWidgets/QPushButton> <QtWidgets/QLayout>
    <QtWidgets/QMessageBox> <QtGui/QPainter>)

# A library of the build's own (a precompiled header's object, the tests' main): the project's
# compile settings, nothing for moc.
function(fk_support_library name type)
  add_library(${name} ${type} ${ARGN})
  fk_target_defaults(${name})
  set_target_properties(${name} PROPERTIES AUTOMOC OFF)
endfunction()

# The precompiled headers of the libraries are compiled once, by fk_pch_core and
# fk_pch_widgets, and used by every library of the same kind.
function(fk_shared_pch)
  if(TARGET fk_pch_core OR NOT FENDRAKE_PCH)
    return()
  endif()
  foreach(kind core widgets)
    fk_support_library(fk_pch_${kind} OBJECT ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/pch.cpp)
  endforeach()
  target_link_libraries(fk_pch_core PRIVATE Qt6::Core)
  target_precompile_headers(fk_pch_core PRIVATE ${FK_PCH_CORE})
  target_link_libraries(fk_pch_widgets PRIVATE Qt6::Core Qt6::Gui Qt6::Widgets)
  target_precompile_headers(fk_pch_widgets PRIVATE ${FK_PCH_WIDGETS})
endfunction()

# fk_library(name [WIDGETS] SOURCES ... LIBS ...)
# A static library of one folder. WIDGETS picks the precompiled widget headers.
function(fk_library name)
  cmake_parse_arguments(ARG "WIDGETS" "" "SOURCES;LIBS;PUBLIC_INCLUDE" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  fk_target_defaults(${name})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_LIBS})
  fk_shared_pch()
  if(ARG_WIDGETS)
    set(kind widgets)
  else()
    set(kind core)
  endif()
  # Whether the shared headers fit is known once the folder has given the library its own
  # settings (arguments of a deferred call are read when it runs: pass them as written here).
  cmake_language(EVAL CODE "cmake_language(DEFER CALL fk_library_pch [[${name}]] [[${kind}]])")
endfunction()

# Appends the values of target's properties (those after out) to the variable out.
function(fk_append_properties target out)
  set(all ${${out}})
  foreach(property IN LISTS ARGN)
    get_target_property(values ${target} ${property})
    if(values)
      list(APPEND all ${values})
    endif()
  endforeach()
  set(${out} ${all} PARENT_SCOPE)
endfunction()

# The compile definitions and options that target passes on to what links it, all the way
# down its interface (appended to the variable out). An imported target is seen only in the
# folder that found it: what a library of the project passes on is therefore recorded in
# its own folder (FK_INTERFACE_FLAGS_<library>, by fk_library_pch) and read from there.
function(fk_interface_flags target out)
  set(flags ${${out}})
  set(pending ${target})
  set(seen)
  while(pending)
    list(POP_FRONT pending current)
    if(current IN_LIST seen)
      continue()
    endif()
    list(APPEND seen ${current})
    get_property(recorded GLOBAL PROPERTY FK_INTERFACE_FLAGS_${current} SET)
    if(recorded)
      get_property(values GLOBAL PROPERTY FK_INTERFACE_FLAGS_${current})
      list(APPEND flags ${values})
      continue()
    endif()
    if(NOT TARGET ${current})
      continue()
    endif()
    fk_append_properties(${current} flags INTERFACE_COMPILE_DEFINITIONS INTERFACE_COMPILE_OPTIONS)
    get_target_property(links ${current} INTERFACE_LINK_LIBRARIES)
    foreach(link IN LISTS links)
      # $<LINK_ONLY:x> carries no compile settings; other expressions are not followed.
      if(link AND NOT link MATCHES "[$]<")
        list(APPEND pending ${link})
      endif()
    endforeach()
  endwhile()
  set(${out} ${flags} PARENT_SCOPE)
endfunction()

# The compile definitions and options of target's own compiles beyond the usual ones of the
# project: its own and those that the libraries it links pass on (in the variable out).
function(fk_compile_flags target out)
  set(flags)
  fk_append_properties(${target} flags COMPILE_DEFINITIONS COMPILE_OPTIONS)
  get_target_property(links ${target} LINK_LIBRARIES)
  foreach(link IN LISTS links)
    if(link AND NOT link MATCHES "[$]<")
      fk_interface_flags(${link} flags)
    endif()
  endforeach()
  list(TRANSFORM flags REPLACE "^-D" "")
  list(REMOVE_DUPLICATES flags)
  set(${out} ${flags} PARENT_SCOPE)
endfunction()

# A precompiled header fits a compile only when both see the same macros (GCC ignores it
# otherwise, with a -Winvalid-pch warning). The libraries whose compile settings beyond the
# common ones are the same share one: fk_pch_core and fk_pch_widgets for most; a library that
# gets more settings of its own (QT_NO_KEYWORDS changes the Qt headers) or from what it links
# (-pthread from the mail library's flags) shares one with the libraries that get the same.
# The QT_<module>_LIB macros only name the modules linked and do not change the headers.
function(fk_library_pch name kind)
  set(passed)
  fk_interface_flags(${name} passed)
  set_property(GLOBAL PROPERTY FK_INTERFACE_FLAGS_${name} ${passed})
  if(NOT FENDRAKE_PCH)
    return()
  endif()
  fk_compile_flags(${name} flags)
  fk_compile_flags(fk_pch_${kind} shared)
  if(shared AND flags)
    list(REMOVE_ITEM flags ${shared})
  endif()
  list(FILTER flags EXCLUDE REGEX "^(-D)?QT_[A-Z0-9]+_LIB$")
  list(REMOVE_DUPLICATES flags)
  list(SORT flags)
  if(NOT flags)
    target_precompile_headers(${name} REUSE_FROM fk_pch_${kind})
    return()
  endif()
  string(MD5 key "${kind};${flags}")
  string(SUBSTRING ${key} 0 8 key)
  set(pch fk_pch_${kind}_${key})
  if(NOT TARGET ${pch})
    fk_support_library(${pch} OBJECT ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/pch.cpp)
    get_target_property(links fk_pch_${kind} LINK_LIBRARIES)
    target_link_libraries(${pch} PRIVATE ${links})
    set(definitions ${flags})
    list(FILTER definitions EXCLUDE REGEX "^-")
    set(options ${flags})
    list(FILTER options INCLUDE REGEX "^-")
    target_compile_definitions(${pch} PRIVATE ${definitions})
    target_compile_options(${pch} PRIVATE ${options})
    string(TOUPPER ${kind} upper)
    target_precompile_headers(${pch} PRIVATE ${FK_PCH_${upper}})
  endif()
  target_precompile_headers(${name} REUSE_FROM ${pch})
endfunction()

# fk_test(name [QT] [GUI] [INTEGRATION] [ACCESSIBLE] [WINDOW_MANAGER] SOURCES ... LIBS ...
#         [LABELS ...] [TIMEOUT s])
# QT: a Qt Test executable (one test case per executable); otherwise GoogleTest.
# GUI: runs with the offscreen platform (set for every test by scripts/test as well).
# ACCESSIBLE: runs through scripts/with-accessibility instead: on a private X display with a
# D-Bus session, the accessibility bus and Qt's accessibility bridge on (label
# "accessibility"). fk_test_accessible_run(name) runs a test of the folder once more that way.
# INTEGRATION: needs the PostgreSQL + appserver fixture of tests/harness; the test
# finds it through the FK_HARNESS_DIR environment variable.
# WINDOW_MANAGER: runs on an X display of its own with openbox as its window manager
# (tests/harness/with-window-manager), on the xcb platform; skipped where Xvfb, openbox or
# xdotool are missing.
#
# The tests of one folder are linked into one program, fk_tests_<folder> (one link and one
# automoc step for the folder instead of one per test), and each test keeps its own name:
# - <name> is a target of its own (an object library without objects) that takes what the
#   folder's CMakeLists.txt adds to the test afterwards: target_compile_definitions and
#   target_compile_options (applied to the test's own sources), target_link_libraries and
#   add_dependencies (applied to the program); it has nothing to build of its own, so build
#   the program (--target fk_tests_<folder>) to build the test;
# - <build folder>/<name> is a hard link to the program, and the ctest test <name> runs it: the
#   program picks the test by its file name (cmake/testmain/testmain.cpp), so each test still
#   runs as a program of its own name (application name, run folders, settings);
# - each test file's own main function (written out or through QTEST_MAIN and friends) is
#   renamed by cmake/testmain/testmain_rename.h and registered with the program;
# - a GoogleTest test runs the cases of its own files only.
# Names that two test files of a folder both define outside an anonymous namespace clash in
# the program, as in any other program.
set(FK_TESTMAIN_DIR ${CMAKE_CURRENT_LIST_DIR}/testmain)
# Folders with at least this many test files get a precompiled header of their own.
set(FK_TEST_PCH_MIN_FILES 4)

function(fk_test name)
  cmake_parse_arguments(ARG "QT;GUI;INTEGRATION;ACCESSIBLE;WINDOW_MANAGER" "TIMEOUT"
                        "SOURCES;LIBS;LABELS" ${ARGN})
  fk_testmain_libraries()
  file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR}/tests ${CMAKE_CURRENT_SOURCE_DIR})
  string(MAKE_C_IDENTIFIER "fk_tests_${folder}" program)

  # The test's own target: settings added to it later are moved onto the program.
  add_library(${name} OBJECT ${FK_TESTMAIN_DIR}/testmain.h)
  set_target_properties(${name} PROPERTIES AUTOMOC OFF LINKER_LANGUAGE CXX)
  target_link_libraries(${name} PRIVATE ${ARG_LIBS})
  if(ARG_INTEGRATION)
    target_link_libraries(${name} PRIVATE fk_test_harness)
  endif()

  set(sources)
  foreach(source IN LISTS ARG_SOURCES)
    get_filename_component(source ${source} ABSOLUTE)
    list(APPEND sources ${source})
  endforeach()
  set_property(DIRECTORY APPEND PROPERTY FK_TESTS ${name})
  set_property(DIRECTORY PROPERTY FK_TEST_${name}_SOURCES ${sources})
  set_property(DIRECTORY PROPERTY FK_TEST_${name}_QT ${ARG_QT})
  get_property(scheduled DIRECTORY PROPERTY FK_TESTS_SCHEDULED)
  if(NOT scheduled)
    set_property(DIRECTORY PROPERTY FK_TESTS_SCHEDULED ON)
    # Arguments of a deferred call are read when it runs: pass the name as written here.
    cmake_language(EVAL CODE "cmake_language(DEFER CALL fk_test_folder_program [[${program}]])")
  endif()

  if(ARG_ACCESSIBLE AND ARG_WINDOW_MANAGER)
    # Each runs the test on an X display of its own.
    message(FATAL_ERROR "fk_test(${name}): ACCESSIBLE and WINDOW_MANAGER exclude each other")
  elseif(ARG_ACCESSIBLE)
    add_test(NAME ${name} COMMAND ${PROJECT_SOURCE_DIR}/scripts/with-accessibility
                                  ${CMAKE_CURRENT_BINARY_DIR}/${name})
    list(APPEND ARG_LABELS accessibility)
  elseif(ARG_WINDOW_MANAGER)
    add_test(NAME ${name} COMMAND ${PROJECT_SOURCE_DIR}/tests/harness/with-window-manager
                                  ${CMAKE_CURRENT_BINARY_DIR}/${name})
    set_tests_properties(${name} PROPERTIES SKIP_RETURN_CODE 77)
    list(APPEND ARG_LABELS window-manager)
  else()
    add_test(NAME ${name} COMMAND ${CMAKE_CURRENT_BINARY_DIR}/${name})
  endif()
  set(env "QT_QPA_PLATFORM=offscreen;FK_SOURCE_DIR=${PROJECT_SOURCE_DIR};FK_BINARY_DIR=${PROJECT_BINARY_DIR}")
  if(FENDRAKE_SANITIZE)
    list(APPEND env "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/lsan.supp")
  endif()
  if(ARG_INTEGRATION)
    list(APPEND env "FK_HARNESS_DIR=${PROJECT_BINARY_DIR}/harness")
    # Integration tests share one database: they run one at a time, and each leaves the
    # seeded rows as it found them (or works on rows of its own). Many print on the CUPS test
    # queues, and a test that reads what a queue printed after its own step must not see
    # another test's jobs there: the tests that print take the queues' lock as well.
    set_tests_properties(${name} PROPERTIES FIXTURES_REQUIRED appserver
                         RESOURCE_LOCK "fk_database;fk_print_queues")
    list(APPEND ARG_LABELS integration)
  endif()
  # A test that passed with a part it could not run here (a full-disk case where no small
  # disk can be mounted) says so with its exit code and shows as not run.
  set_tests_properties(${name} PROPERTIES ENVIRONMENT "${env}" SKIP_RETURN_CODE 77)
  if(ARG_LABELS)
    set_tests_properties(${name} PROPERTIES LABELS "${ARG_LABELS}")
  endif()
  if(ARG_TIMEOUT)
    set_tests_properties(${name} PROPERTIES TIMEOUT ${ARG_TIMEOUT})
  else()
    set_tests_properties(${name} PROPERTIES TIMEOUT 300)
  endif()
endfunction()

# Runs the test <name> of the current folder once more, as <run>, through the script wrapper,
# with the same environment, fixture and time-out, and the label added.
function(fk_test_rerun name run wrapper label)
  add_test(NAME ${run} COMMAND ${wrapper} ${CMAKE_CURRENT_BINARY_DIR}/${name})
  foreach(property ENVIRONMENT TIMEOUT FIXTURES_REQUIRED RESOURCE_LOCK)
    get_test_property(${name} ${property} value)
    if(value)
      set_tests_properties(${run} PROPERTIES ${property} "${value}")
    endif()
  endforeach()
  get_test_property(${name} LABELS labels)
  if(NOT labels)
    set(labels)
  endif()
  list(APPEND labels ${label})
  set_tests_properties(${run} PROPERTIES LABELS "${labels}")
endfunction()

# Runs the test <name> of the current folder once more, as <name>_accessible, through
# scripts/with-accessibility, with the same environment, fixture and time-out.
function(fk_test_accessible_run name)
  fk_test_rerun(${name} ${name}_accessible ${PROJECT_SOURCE_DIR}/scripts/with-accessibility
                accessibility)
endfunction()

# Runs the test <name> of the current folder once more, as <name>_window_manager, through
# tests/harness/with-window-manager (xcb on an X display of its own with openbox), with the same
# environment, fixture and time-out; skipped where Xvfb, openbox or xdotool are missing.
function(fk_test_window_manager_run name)
  fk_test_rerun(${name} ${name}_window_manager
                ${PROJECT_SOURCE_DIR}/tests/harness/with-window-manager window-manager)
  set_tests_properties(${name}_window_manager PROPERTIES SKIP_RETURN_CODE 77)
endfunction()

# The main function of the test programs, with and without GoogleTest (cmake/testmain).
function(fk_testmain_libraries)
  if(TARGET fk_testmain_qt)
    return()
  endif()
  foreach(kind qt gtest)
    fk_support_library(fk_testmain_${kind} STATIC ${FK_TESTMAIN_DIR}/testmain.cpp
                       ${FK_TESTMAIN_DIR}/testmain.h)
  endforeach()
  target_compile_definitions(fk_testmain_gtest PRIVATE FK_TESTMAIN_GTEST)
  target_link_libraries(fk_testmain_gtest PUBLIC GTest::gtest)
endfunction()

# Builds the program of the tests of the current folder, at the end of its CMakeLists.txt.
function(fk_test_folder_program program)
  get_property(tests DIRECTORY PROPERTY FK_TESTS)
  get_directory_property(folder_options COMPILE_OPTIONS)
  set(all_sources)
  set(gtest OFF)
  set(table)
  set(links)
  foreach(test IN LISTS tests)
    get_property(sources DIRECTORY PROPERTY FK_TEST_${test}_SOURCES)
    get_property(qt DIRECTORY PROPERTY FK_TEST_${test}_QT)
    if(NOT qt)
      set(gtest ON)
    endif()
    list(APPEND all_sources ${sources})
    set(relative)
    foreach(source IN LISTS sources)
      file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${source})
      string(APPEND relative "\"${rel}\", ")
    endforeach()
    string(MAKE_C_IDENTIFIER "${test}" id)
    if(qt)
      set(qt_value true)
    else()
      set(qt_value false)
    endif()
    string(APPEND table "const char *const ${id}_sources[] = {${relative}nullptr};\n")
    list(APPEND links "{\"${test}\", ${qt_value}, ${id}_sources}")
  endforeach()

  # Sources listed by several tests (helpers) are compiled once.
  set(shared_sources)
  set(seen)
  foreach(source IN LISTS all_sources)
    if(source IN_LIST seen)
      list(APPEND shared_sources ${source})
    endif()
    list(APPEND seen ${source})
  endforeach()
  list(REMOVE_DUPLICATES all_sources)

  string(JOIN ",\n    " entries ${links})
  file(GENERATE OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/${program}_tests.cpp CONTENT
"// The tests of ${program}; generated by fk_test (cmake/Fendrake.cmake).
#include \"testmain.h\"

namespace {
${table}} // namespace

namespace fk::testmain {
extern const Test kTests[];
extern const int kTestCount;
const Test kTests[] = {
    ${entries}
};
const int kTestCount = sizeof(kTests) / sizeof(kTests[0]);
} // namespace fk::testmain
")

  add_executable(${program} ${all_sources} ${CMAKE_CURRENT_BINARY_DIR}/${program}_tests.cpp)
  fk_target_defaults(${program})
  target_include_directories(${program} PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/tests
                             ${FK_TESTMAIN_DIR})
  target_link_libraries(${program} PRIVATE Qt6::Test)
  if(gtest)
    target_link_libraries(${program} PRIVATE fk_testmain_gtest GTest::gtest GTest::gmock)
  else()
    target_link_libraries(${program} PRIVATE fk_testmain_qt)
  endif()

  set(cpp_sources ${all_sources})
  list(FILTER cpp_sources INCLUDE REGEX "\\.(cpp|cc|cxx)$")
  list(LENGTH cpp_sources files)
  if(FENDRAKE_PCH AND FENDRAKE_TEST_PCH AND files GREATER_EQUAL FK_TEST_PCH_MIN_FILES)
    target_link_libraries(${program} PRIVATE Qt6::Widgets)
    target_precompile_headers(${program} PRIVATE ${FK_PCH_WIDGETS} <QtTest/QtTest>
                              ${FK_TESTMAIN_DIR}/testmain_rename.h)
  else()
    target_compile_options(${program} PRIVATE "SHELL:-include ${FK_TESTMAIN_DIR}/testmain_rename.h")
  endif()

  set(hardlinks)
  foreach(test IN LISTS tests)
    get_property(sources DIRECTORY PROPERTY FK_TEST_${test}_SOURCES)
    # What the folder added to the test's own target.
    get_target_property(libs ${test} LINK_LIBRARIES)
    if(libs)
      target_link_libraries(${program} PRIVATE ${libs})
    endif()
    get_target_property(deps ${test} MANUALLY_ADDED_DEPENDENCIES)
    if(deps)
      add_dependencies(${program} ${deps})
    endif()
    get_target_property(defs ${test} COMPILE_DEFINITIONS)
    get_target_property(options ${test} COMPILE_OPTIONS)
    if(options)
      list(REMOVE_ITEM options ${folder_options})
    endif()
    foreach(source IN LISTS sources)
      if(NOT source MATCHES "\\.(cpp|cc|cxx)$")
        continue()
      endif()
      if(source IN_LIST shared_sources)
        # Compiled once for several tests: a setting of one test must not be needed there.
        file(READ ${source} text)
        foreach(def IN LISTS defs)
          string(REGEX REPLACE "=.*" "" macro "${def}")
          string(FIND "${text}" "${macro}" used)
          if(NOT used EQUAL -1)
            message(FATAL_ERROR "${source} is shared by several tests but uses ${macro} of ${test}")
          endif()
        endforeach()
        continue()
      endif()
      if(defs)
        set_property(SOURCE ${source} APPEND PROPERTY COMPILE_DEFINITIONS ${defs})
      endif()
      if(options)
        set_property(SOURCE ${source} APPEND PROPERTY COMPILE_OPTIONS ${options})
      endif()
    endforeach()
    list(APPEND hardlinks COMMAND ln -f $<TARGET_FILE:${program}> ${CMAKE_CURRENT_BINARY_DIR}/${test})
  endforeach()
  add_custom_command(TARGET ${program} POST_BUILD ${hardlinks} VERBATIM)
endfunction()
