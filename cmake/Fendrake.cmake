# Project-wide build helpers: warnings, precompiled Qt headers and test registration.

option(FENDRAKE_BUILD_TESTS "Build the tests" ON)
option(FENDRAKE_BUILD_BENCH "Build the benchmarks" ON)
option(FENDRAKE_SANITIZE "Build everything with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)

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
  target_compile_definitions(${target} PRIVATE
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

# fk_library(name [WIDGETS] SOURCES ... LIBS ...)
# A static library of one folder. WIDGETS picks the precompiled widget headers.
function(fk_library name)
  cmake_parse_arguments(ARG "WIDGETS" "" "SOURCES;LIBS;PUBLIC_INCLUDE" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  fk_target_defaults(${name})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_LIBS})
  if(ARG_WIDGETS)
    target_precompile_headers(${name} PRIVATE ${FK_PCH_WIDGETS})
  else()
    target_precompile_headers(${name} PRIVATE ${FK_PCH_CORE})
  endif()
endfunction()

# fk_test(name [QT] [GUI] [INTEGRATION] SOURCES ... LIBS ... [LABELS ...] [TIMEOUT s])
# QT: a Qt Test executable (one test case per executable); otherwise GoogleTest.
# GUI: runs with the offscreen platform (set for every test by scripts/test as well).
# INTEGRATION: needs the PostgreSQL + appserver fixture of tests/harness; the test
# finds it through the FK_HARNESS_DIR environment variable.
function(fk_test name)
  cmake_parse_arguments(ARG "QT;GUI;INTEGRATION" "TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  fk_target_defaults(${name})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/tests)
  if(ARG_QT)
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} Qt6::Test)
  else()
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
  endif()
  if(ARG_INTEGRATION)
    target_link_libraries(${name} PRIVATE fk_test_harness)
  endif()
  add_test(NAME ${name} COMMAND ${name})
  set(env "QT_QPA_PLATFORM=offscreen;FK_SOURCE_DIR=${PROJECT_SOURCE_DIR};FK_BINARY_DIR=${PROJECT_BINARY_DIR}")
  if(ARG_INTEGRATION)
    list(APPEND env "FK_HARNESS_DIR=${PROJECT_BINARY_DIR}/harness")
    # Integration tests share one database: they run one at a time, and each leaves the
    # seeded rows as it found them (or works on rows of its own).
    set_tests_properties(${name} PROPERTIES FIXTURES_REQUIRED appserver RESOURCE_LOCK fk_database)
    list(APPEND ARG_LABELS integration)
  endif()
  set_tests_properties(${name} PROPERTIES ENVIRONMENT "${env}")
  if(ARG_LABELS)
    set_tests_properties(${name} PROPERTIES LABELS "${ARG_LABELS}")
  endif()
  if(ARG_TIMEOUT)
    set_tests_properties(${name} PROPERTIES TIMEOUT ${ARG_TIMEOUT})
  else()
    set_tests_properties(${name} PROPERTIES TIMEOUT 300)
  endif()
endfunction()
