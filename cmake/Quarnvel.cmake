# One static library per source folder and one test executable per library.
# Sources are the folder's own *.cpp files (not those of sub-folders), so adding
# a file needs no edit here and adding a library or test is one line.

set(QUARNVEL_WARNINGS -Wall -Wextra -Wpedantic)
if(QUARNVEL_WERROR)
  list(APPEND QUARNVEL_WARNINGS -Werror)
endif()

set(QUARNVEL_SANITIZER_FLAGS "")
if(QUARNVEL_SANITIZE)
  set(QUARNVEL_SANITIZER_FLAGS -fsanitize=address,undefined,leak -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
endif()

if(QUARNVEL_FUZZ)
  # Coverage feedback for libFuzzer in every library a target links.
  list(APPEND QUARNVEL_SANITIZER_FLAGS -fsanitize=fuzzer-no-link)
endif()

if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  # libstdc++ 12 offers std::expected only when the compiler reports C++20 concepts in
  # full; Clang 16 implements what it needs but reports an older level.
  add_compile_options(-U__cpp_concepts -D__cpp_concepts=202002L)
endif()

function(quarnvel_apply_flags target)
  target_compile_options(${target} PRIVATE ${QUARNVEL_WARNINGS} ${QUARNVEL_SANITIZER_FLAGS})
  target_link_options(${target} PRIVATE ${QUARNVEL_SANITIZER_FLAGS})
  if(QUARNVEL_SANITIZE)
    target_link_options(${target} INTERFACE ${QUARNVEL_SANITIZER_FLAGS})
  endif()
endfunction()

# Precompiled headers, one set per target: the standard library everywhere, Qt Core where
# the target links Qt, Qt Widgets where it links Widgets, GoogleTest in the tests. Each
# level is recorded on the target so that targets built on it inherit it.
set(QUARNVEL_PCH_STD <algorithm> <array> <chrono> <cstdint> <expected> <functional> <map> <memory>
  <mutex> <optional> <set> <stop_token> <string> <string_view> <utility> <vector>)
set(QUARNVEL_PCH_QT_CORE <QObject> <QString> <QStringList> <QFuture> <QPointer> <QTimer>)
set(QUARNVEL_PCH_QT_WIDGETS <QWidget> <QLabel> <QPushButton> <QAbstractButton> <QPainter> <QHBoxLayout>
  <QVBoxLayout> <QMessageBox> <QScrollArea>)

# 0: no Qt, 1: Qt Core, 2: Qt Widgets, from the dependencies named and those they carry.
function(quarnvel_qt_level out)
  set(level 0)
  foreach(dep IN LISTS ARGN)
    set(dep_level 0)
    if(dep STREQUAL "Qt6::Widgets")
      set(dep_level 2)
    elseif(dep MATCHES "^Qt6::")
      set(dep_level 1)
    elseif(TARGET ${dep})
      get_target_property(dep_level ${dep} QUARNVEL_QT_LEVEL)
      if(NOT dep_level)
        set(dep_level 0)
      endif()
    endif()
    if(dep_level GREATER level)
      set(level ${dep_level})
    endif()
  endforeach()
  set(${out} ${level} PARENT_SCOPE)
endfunction()

function(quarnvel_precompile target level)
  set(headers ${QUARNVEL_PCH_STD})
  if(level GREATER_EQUAL 1)
    list(APPEND headers ${QUARNVEL_PCH_QT_CORE})
  endif()
  if(level GREATER_EQUAL 2)
    list(APPEND headers ${QUARNVEL_PCH_QT_WIDGETS})
  endif()
  target_precompile_headers(${target} PRIVATE ${headers} ${ARGN})
endfunction()

# The label and library name come from the folder: src/clean/engine -> clean_engine.
function(quarnvel_area_name out dir)
  file(RELATIVE_PATH rel "${PROJECT_SOURCE_DIR}/src" "${dir}")
  if(rel MATCHES "^\\.\\.")
    file(RELATIVE_PATH rel "${PROJECT_SOURCE_DIR}/tests" "${dir}")
  endif()
  string(REPLACE "/" "_" name "${rel}")
  set(${out} "${name}" PARENT_SCOPE)
endfunction()

# quarnvel_library(DEPS target...) in src/<area>/CMakeLists.txt
function(quarnvel_library)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  quarnvel_area_name(area "${CMAKE_CURRENT_SOURCE_DIR}")
  file(GLOB sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp" "${CMAKE_CURRENT_SOURCE_DIR}/*.h")
  list(FILTER sources EXCLUDE REGEX "/main\\.cpp$") # an executable's entry, built beside the library
  set(target quarnvel_${area})
  add_library(${target} STATIC ${sources})
  target_include_directories(${target} PUBLIC "${PROJECT_SOURCE_DIR}/src")
  target_link_libraries(${target} PUBLIC ${ARG_DEPS})
  set_target_properties(${target} PROPERTIES AUTOMOC ON)
  quarnvel_apply_flags(${target})
  quarnvel_qt_level(level ${ARG_DEPS})
  set_target_properties(${target} PROPERTIES QUARNVEL_QT_LEVEL ${level})
  quarnvel_precompile(${target} ${level})
endfunction()

# quarnvel_tests(DEPS target... [ROOT]) in tests/<area>/CMakeLists.txt.
# Files under tests/<area>/root/ become a second executable labelled "root".
function(quarnvel_tests)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  quarnvel_area_name(area "${CMAKE_CURRENT_SOURCE_DIR}")
  file(GLOB sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
  file(GLOB root_sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/root/*.cpp")
  file(GLOB support CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/tests/support/*.cpp")
  file(GLOB root_support CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/tests/support/root/*.cpp")
  # The area label goes on the directory: gtest_discover_tests flattens a list of labels
  # into its property list, so only one label can be passed per executable.
  set_property(DIRECTORY APPEND PROPERTY LABELS ${area})
  foreach(kind IN ITEMS plain root)
    if(kind STREQUAL "root")
      set(files ${root_sources})
      if(files)
        list(APPEND files ${root_support})
      endif()
      set(target ${area}_root_tests)
      set(labels root)
      # A skipped privileged test shows as skipped, never as passed (tests/support/root).
      set(extra_properties SKIP_RETURN_CODE 77)
    else()
      set(files ${sources})
      set(target ${area}_tests)
      set(labels "${area}")
      set(extra_properties)
    endif()
    if(NOT files)
      continue()
    endif()
    add_executable(${target} ${files} ${support})
    target_include_directories(${target} PRIVATE "${PROJECT_SOURCE_DIR}/tests")
    target_link_libraries(${target} PRIVATE ${ARG_DEPS} GTest::gmock GTest::gtest_main)
    target_compile_definitions(${target} PRIVATE
      QUARNVEL_BINARY="$<TARGET_FILE:quarnvel>"
      QUARNVEL_TEST_DATA="${CMAKE_CURRENT_SOURCE_DIR}/data"
      QUARNVEL_BUILD_DIR="${PROJECT_BINARY_DIR}")
    set_target_properties(${target} PROPERTIES AUTOMOC ON)
    quarnvel_apply_flags(${target})
    quarnvel_qt_level(level ${ARG_DEPS})
    quarnvel_precompile(${target} ${level} <gtest/gtest.h>)
    gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
      PROPERTIES LABELS "${labels}" TIMEOUT 300 ${extra_properties})
  endforeach()
endfunction()
