# One static library per source folder and one test executable per library.
# Sources are the folder's own *.cpp files (not those of sub-folders), so adding
# a file needs no edit here and adding a library or test is one line.

set(QUARNVEL_WARNINGS -Wall -Wextra -Wpedantic)
# GCC 12's optimiser warns inside libstdc++'s own code; that code alone is read with those
# warnings off (src/foundation/LibraryWarnings.h), ours keeps them in every build.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  list(APPEND QUARNVEL_WARNINGS
    "$<$<NOT:$<CONFIG:Debug>>:--include=${PROJECT_SOURCE_DIR}/src/foundation/LibraryWarnings.h>")
endif()
if(QUARNVEL_WERROR)
  list(APPEND QUARNVEL_WARNINGS -Werror)
endif()

set(QUARNVEL_SANITIZER_FLAGS "")
if(QUARNVEL_SANITIZE)
  set(QUARNVEL_SANITIZER_FLAGS -fsanitize=address,undefined,leak -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  # The reports need lines, not variables: line tables alone compile and link in a fifth less
  # time and take a quarter less disk.
  add_compile_options(-g1)
  # Every test and benchmark program holds its own copy of the libraries it links, and the
  # sanitizers' data about each checked line with it: as position-dependent programs they need no
  # run-time relocation for each of those. Their line tables are stored compressed, which the
  # sanitizers' reports read as they are; the objects' are not, which the compiler and every
  # link would spend a third more time on.
  add_link_options(-no-pie -gz)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    # GCC's address sanitizer guards each global with a record that keeps every global of its
    # file linked, the undefined-behaviour sanitizer's data about each checked line among them:
    # four fifths of each test program. Without it overflows of globals go unnoticed; those of
    # the heap and the stack, use after free, leaks and undefined behaviour are still caught.
    add_compile_options(--param=asan-globals=0)
  endif()
endif()

# An archive names the objects of its library instead of holding a second copy of them.
foreach(language C CXX)
  set(CMAKE_${language}_ARCHIVE_CREATE "<CMAKE_AR> qc --thin <TARGET> <LINK_FLAGS> <OBJECTS>")
  set(CMAKE_${language}_ARCHIVE_APPEND "<CMAKE_AR> q --thin <TARGET> <LINK_FLAGS> <OBJECTS>")
endforeach()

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

# Every library and test executable compiles its files in batches of this many, one
# translation unit per batch: the headers are read and the templates instantiated once a batch
# instead of once a file. Names in anonymous namespaces are then shared by the batch: local
# helpers get names that say what they hold, and a file whose names clash with a neighbour's
# anyway is listed under SEPARATE and compiled on its own.
option(QUARNVEL_UNITY "Compile the sources in batches" ON)
set(QUARNVEL_UNITY_BATCH 8 CACHE STRING "Files per batch when QUARNVEL_UNITY is on")

# Sanitized, a batch keeps the instrumented globals of all its files, and with them whatever
# those files call: a file the installed root helpers call (HELPER) is batched only with other
# such files, so the helpers carry no more of the library than before.
function(quarnvel_batch target)
  cmake_parse_arguments(ARG "" "" "SEPARATE;HELPER" ${ARGN})
  if(NOT QUARNVEL_UNITY)
    return()
  endif()
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${QUARNVEL_UNITY_BATCH})
  foreach(file IN LISTS ARG_SEPARATE)
    set_source_files_properties("${CMAKE_CURRENT_SOURCE_DIR}/${file}" PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
  endforeach()
  if(NOT ARG_HELPER)
    return()
  endif()
  # Named batches, filled in order as the default ones are.
  set_target_properties(${target} PROPERTIES UNITY_BUILD_MODE GROUP)
  get_target_property(sources ${target} SOURCES)
  set(count_helper 0)
  set(count_rest 0)
  foreach(source IN LISTS sources)
    get_filename_component(file "${source}" NAME)
    if(NOT file MATCHES "\\.cpp$" OR file IN_LIST ARG_SEPARATE)
      continue()
    endif()
    set(kind rest)
    if(file IN_LIST ARG_HELPER)
      set(kind helper)
    endif()
    math(EXPR batch "${count_${kind}} / ${QUARNVEL_UNITY_BATCH}")
    math(EXPR count_${kind} "${count_${kind}} + 1")
    set_source_files_properties("${source}" PROPERTIES UNITY_GROUP ${kind}_${batch})
  endforeach()
endfunction()

# How much of Qt a target links, 0: none, 1: Qt Core, 2: Qt Widgets, from the dependencies
# named and those they carry. moc runs only where Qt is linked: elsewhere it would add an
# empty file to compile.
function(quarnvel_qt_level target)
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
  set_target_properties(${target} PROPERTIES QUARNVEL_QT_LEVEL ${level})
  if(level GREATER_EQUAL 1)
    set_target_properties(${target} PROPERTIES AUTOMOC ON)
  endif()
endfunction()

# Test files are many, small and each reads GoogleTest: they share one precompiled header
# per Qt level, holding only what most test files read. Each is made once, by a target of its
# own that compiles an empty file: a precompiled header is used only where the macros it was
# made with are defined alike, and Qt Test defines each target's own folders as macros, so a
# test executable linking Qt Test may use the shared header but never make it.
set(QUARNVEL_PCH_TEST <algorithm> <functional> <memory> <optional> <string> <string_view> <vector>
  <gtest/gtest.h>)
set(QUARNVEL_PCH_QT_CORE <QObject> <QString> <QPointer>)
set(QUARNVEL_PCH_QT_WIDGETS <QWidget> <QLabel> <QPushButton>)

function(quarnvel_test_precompile target)
  get_target_property(level ${target} QUARNVEL_QT_LEVEL)
  set(donor quarnvel_test_pch_${level})
  if(NOT TARGET ${donor})
    set(headers ${QUARNVEL_PCH_TEST})
    set(qt)
    if(level GREATER_EQUAL 1)
      list(APPEND headers ${QUARNVEL_PCH_QT_CORE})
      set(qt Qt6::Core)
    endif()
    if(level GREATER_EQUAL 2)
      list(APPEND headers ${QUARNVEL_PCH_QT_WIDGETS})
      set(qt Qt6::Widgets)
    endif()
    set(empty "${PROJECT_BINARY_DIR}/quarnvel_test_pch.cpp")
    file(CONFIGURE OUTPUT "${empty}" CONTENT "")
    add_library(${donor} OBJECT "${empty}")
    target_link_libraries(${donor} PRIVATE quarnvel_test_support GTest::gmock ${qt})
    quarnvel_test_target(${donor} ${qt})
    set_target_properties(${donor} PROPERTIES AUTOMOC OFF)
    target_precompile_headers(${donor} PRIVATE ${headers})
  endif()
  target_precompile_headers(${target} REUSE_FROM ${donor})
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

# The layer table, src/layers.txt, is read by scripts/check-layers, which configure runs on the
# link graph once the whole tree is read (quarnvel_check_links); an edit of either configures anew.
set(QUARNVEL_CHECK_LAYERS "${CMAKE_CURRENT_LIST_DIR}/../scripts/check-layers")
set_property(DIRECTORY "${PROJECT_SOURCE_DIR}" APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
  "${PROJECT_SOURCE_DIR}/src/layers.txt" "${QUARNVEL_CHECK_LAYERS}")

# The build-system targets of a folder and of every folder below it.
function(quarnvel_targets_below out dir)
  get_property(found DIRECTORY "${dir}" PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirectories DIRECTORY "${dir}" PROPERTY SUBDIRECTORIES)
  foreach(subdirectory IN LISTS subdirectories)
    quarnvel_targets_below(below "${subdirectory}")
    list(APPEND found ${below})
  endforeach()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

# The deepest library folder (relative to src/) that holds a target, or "" where none does; a
# file in none is named by scripts/check-layers.
function(quarnvel_library_folder out target)
  set(folder "")
  get_target_property(imported ${target} IMPORTED)
  if(NOT imported)
    get_target_property(dir ${target} SOURCE_DIR)
    file(RELATIVE_PATH folder "${PROJECT_SOURCE_DIR}/src" "${dir}")
    if(folder MATCHES "^\\.\\.")
      set(folder "")
    endif()
  endif()
  while(folder)
    get_property(is_library GLOBAL PROPERTY QUARNVEL_LIBRARY_FOLDER_${folder} SET)
    if(is_library)
      break()
    endif()
    get_filename_component(folder "${folder}" DIRECTORY)
  endwhile()
  set(${out} "${folder}" PARENT_SCOPE)
endfunction()

# An imported target a library folder makes (pkg-config's, say) is seen only there: what it
# passes on is noted at the end of that folder, for quarnvel_link_reach.
function(quarnvel_note_imported)
  get_property(imported DIRECTORY PROPERTY IMPORTED_TARGETS)
  foreach(target IN LISTS imported)
    get_target_property(passed_on ${target} INTERFACE_LINK_LIBRARIES)
    if(NOT passed_on)
      set(passed_on "")
    endif()
    set_property(GLOBAL APPEND PROPERTY QUARNVEL_IMPORTED_${target} "${passed_on}")
  endforeach()
endfunction()

# Whether a file's path is inside the source or the build tree.
function(quarnvel_inside_tree out path)
  set(inside OFF)
  foreach(tree IN ITEMS "${PROJECT_SOURCE_DIR}" "${PROJECT_BINARY_DIR}")
    string(FIND "${path}" "${tree}/" at)
    if(at EQUAL 0)
      set(inside ON)
    endif()
  endforeach()
  set(${out} ${inside} PARENT_SCOPE)
endfunction()

# What one linked name reaches, as entries of the link graph: quarnvel_x=folder for a target
# of a library folder ("=" alone for a target with code outside them), Qt6::Module for Qt, and
# !file:name or !hidden:name for what cannot be placed: a library file inside the source or
# build tree that no library folder builds, or an imported target no library folder made that
# cannot be seen from the top. An alias counts as its target; an interface target, and an
# imported one that is not Qt's, as all it passes on, followed as far as it goes. A name that
# is no target (a system library, a word of a generator expression) reaches nothing. through
# names the first target passed through; seen holds the targets already followed.
function(quarnvel_link_reach out name through seen)
  set(reached "")
  if(name IN_LIST seen)
    set(${out} "" PARENT_SCOPE)
    return()
  endif()
  list(APPEND seen ${name})
  set(passed_on "")
  if(TARGET ${name})
    get_target_property(aliased ${name} ALIASED_TARGET)
    if(aliased)
      quarnvel_link_reach(reached ${aliased} "${through}" "${seen}")
      set(${out} "${reached}" PARENT_SCOPE)
      return()
    endif()
    get_target_property(imported ${name} IMPORTED)
    get_target_property(type ${name} TYPE)
    quarnvel_library_folder(folder ${name})
    if(name MATCHES "^Qt6::")
      set(reached "${name}${through}")
    elseif(folder)
      string(REPLACE "/" "_" library "quarnvel_${folder}")
      set(reached "${library}=${folder}${through}")
    elseif(imported)
      foreach(property IN ITEMS IMPORTED_LOCATION IMPORTED_LOCATION_DEBUG IMPORTED_LOCATION_RELEASE IMPORTED_IMPLIB)
        get_target_property(file ${name} ${property})
        if(file)
          quarnvel_inside_tree(inside "${file}")
          if(inside)
            set(${out} "!file:${name}" PARENT_SCOPE)
            return()
          endif()
        endif()
      endforeach()
      get_target_property(passed_on ${name} INTERFACE_LINK_LIBRARIES)
    elseif(type STREQUAL "INTERFACE_LIBRARY")
      get_target_property(passed_on ${name} INTERFACE_LINK_LIBRARIES)
    else()
      set(reached "${name}=${through}")
    endif()
  else()
    get_property(noted GLOBAL PROPERTY QUARNVEL_IMPORTED_${name} SET)
    get_property(anywhere GLOBAL PROPERTY QUARNVEL_IMPORTED_ANYWHERE)
    if(noted)
      get_property(passed_on GLOBAL PROPERTY QUARNVEL_IMPORTED_${name})
    elseif(name IN_LIST anywhere)
      set(${out} "!hidden:${name}" PARENT_SCOPE)
      return()
    elseif(name MATCHES "/")
      quarnvel_inside_tree(inside "${name}")
      if(inside)
        set(${out} "!file:${name}" PARENT_SCOPE)
        return()
      endif()
    endif()
  endif()
  if(NOT through AND passed_on)
    set(through "@${name}")
  endif()
  quarnvel_link_names(names "${passed_on}")
  foreach(next IN LISTS names)
    quarnvel_link_reach(more ${next} "${through}" "${seen}")
    list(APPEND reached ${more})
  endforeach()
  set(${out} "${reached}" PARENT_SCOPE)
endfunction()

# The names in a list of links: target names, files and plain words, also those inside
# generator expressions ($<LINK_ONLY:...>, $<TARGET_FILE:...>), without the markers of a link
# made from another folder (::@...).
function(quarnvel_link_names out links)
  string(REGEX REPLACE "::@(\\([^)]*\\))?" "" links "${links}")
  string(REGEX MATCHALL "[A-Za-z0-9_.+/-]+(::[A-Za-z0-9_.+/-]+)*" names "${links}")
  list(REMOVE_DUPLICATES names)
  set(${out} ${names} PARENT_SCOPE)
endfunction()

# The imported targets of every folder, where they may be seen or not.
function(quarnvel_imported_below out dir)
  get_property(found DIRECTORY "${dir}" PROPERTY IMPORTED_TARGETS)
  get_property(subdirectories DIRECTORY "${dir}" PROPERTY SUBDIRECTORIES)
  foreach(subdirectory IN LISTS subdirectories)
    quarnvel_imported_below(below "${subdirectory}")
    list(APPEND found ${below})
  endforeach()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

# Once the whole tree is read, every target below src/ is held to the entry of the library
# folder holding it, for all it links however that was written: DEPS, or target_link_libraries
# by hand, on the target's own folder or elsewhere, by name, alias, or through interface and
# imported targets anywhere. A target below src/ that it links counts as the library of its
# folder, so a folder's resource objects are its own. The graph goes to quarnvel-links.txt in
# the build folder, one target a line, for scripts/check-layers.
function(quarnvel_check_links)
  quarnvel_targets_below(targets "${PROJECT_SOURCE_DIR}/src")
  quarnvel_imported_below(imported "${PROJECT_SOURCE_DIR}")
  set_property(GLOBAL PROPERTY QUARNVEL_IMPORTED_ANYWHERE ${imported})
  set(graph "")
  foreach(target IN LISTS targets)
    quarnvel_library_folder(folder ${target})
    if(NOT folder)
      continue()
    endif()
    get_target_property(linked ${target} LINK_LIBRARIES)
    get_target_property(passed_on ${target} INTERFACE_LINK_LIBRARIES)
    quarnvel_link_names(names "${linked};${passed_on}")
    set(deps)
    foreach(name IN LISTS names)
      quarnvel_link_reach(reached ${name} "" "${target}")
      foreach(dep IN LISTS reached)
        if(NOT dep MATCHES "^quarnvel_[^=]*=${folder}(@|$)")
          list(APPEND deps ${dep})
        endif()
      endforeach()
    endforeach()
    list(REMOVE_DUPLICATES deps)
    list(JOIN deps " " deps)
    string(APPEND graph "${folder} ${target} ${deps}\n")
  endforeach()
  set(links "${PROJECT_BINARY_DIR}/quarnvel-links.txt")
  file(WRITE "${links}" "${graph}")
  execute_process(COMMAND "${QUARNVEL_CHECK_LAYERS}" --root "${PROJECT_SOURCE_DIR}" --links "${links}" --no-includes
    RESULT_VARIABLE failed ERROR_VARIABLE problems)
  if(failed)
    message(SEND_ERROR "${problems}")
  endif()
endfunction()
cmake_language(DEFER DIRECTORY "${PROJECT_SOURCE_DIR}" CALL quarnvel_check_links)

# quarnvel_library(DEPS target... [SEPARATE file...] [HELPER file...]) in src/<area>/CMakeLists.txt
function(quarnvel_library)
  cmake_parse_arguments(ARG "" "" "DEPS;SEPARATE;HELPER" ${ARGN})
  quarnvel_area_name(area "${CMAKE_CURRENT_SOURCE_DIR}")
  file(RELATIVE_PATH folder "${PROJECT_SOURCE_DIR}/src" "${CMAKE_CURRENT_SOURCE_DIR}")
  set_property(GLOBAL PROPERTY QUARNVEL_LIBRARY_FOLDER_${folder} ON)
  cmake_language(DEFER CALL quarnvel_note_imported)
  file(GLOB sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp" "${CMAKE_CURRENT_SOURCE_DIR}/*.h")
  list(FILTER sources EXCLUDE REGEX "/main\\.cpp$") # an executable's entry, built beside the library
  set(target quarnvel_${area})
  add_library(${target} STATIC ${sources})
  target_include_directories(${target} PUBLIC "${PROJECT_SOURCE_DIR}/src")
  target_link_libraries(${target} PUBLIC ${ARG_DEPS})
  quarnvel_apply_flags(${target})
  quarnvel_qt_level(${target} ${ARG_DEPS})
  quarnvel_batch(${target} SEPARATE ${ARG_SEPARATE} HELPER ${ARG_HELPER})
endfunction()

# quarnvel_tests(DEPS target... [SEPARATE file...]) in tests/<area>/CMakeLists.txt.
# Files under tests/<area>/root/ become a second executable labelled "root". Files named
# *Fixture.cpp are compiled once into <area>_fixtures, which both executables link and
# other folders' tests may link too. SEPARATE names files (root/X.cpp for a root test) kept
# out of the batches.
function(quarnvel_tests)
  cmake_parse_arguments(ARG "" "" "DEPS;SEPARATE" ${ARGN})
  quarnvel_area_name(area "${CMAKE_CURRENT_SOURCE_DIR}")
  file(GLOB sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
  file(GLOB root_sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/root/*.cpp")
  file(GLOB fixtures CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*Fixture.cpp")
  set(common ${ARG_DEPS} quarnvel_test_support GTest::gmock)
  if(fixtures)
    list(REMOVE_ITEM sources ${fixtures})
    # Objects, not an archive: every file linked stays linked.
    add_library(${area}_fixtures OBJECT ${fixtures})
    target_link_libraries(${area}_fixtures PUBLIC ${common})
    quarnvel_test_target(${area}_fixtures ${common})
    quarnvel_batch(${area}_fixtures SEPARATE ${ARG_SEPARATE})
    list(APPEND common ${area}_fixtures)
  endif()
  # The area label goes on the directory: gtest_discover_tests flattens a list of labels
  # into its property list, so only one label can be passed per executable.
  set_property(DIRECTORY APPEND PROPERTY LABELS ${area})
  foreach(kind IN ITEMS plain root)
    if(kind STREQUAL "root")
      set(files ${root_sources})
      set(extra_libs quarnvel_test_root_support)
      set(target ${area}_root_tests)
      set(labels root)
      # A skipped privileged test shows as skipped, never as passed (tests/support/root).
      set(extra_properties SKIP_RETURN_CODE 77)
    else()
      set(files ${sources})
      set(target ${area}_tests)
      set(labels "${area}")
      set(extra_libs)
      set(extra_properties)
    endif()
    if(NOT files)
      continue()
    endif()
    add_executable(${target} ${files})
    target_link_libraries(${target} PRIVATE ${common} ${extra_libs} GTest::gtest_main)
    quarnvel_test_target(${target} ${common})
    quarnvel_test_precompile(${target})
    quarnvel_batch(${target} SEPARATE ${ARG_SEPARATE})
    gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
      PROPERTIES LABELS "${labels}" TIMEOUT 300 ${extra_properties})
    # Listed for scripts/test, which runs each executable once more as one whole process in the
    # folder CTest runs its tests in (tests/CMakeLists.txt writes the list).
    set_property(GLOBAL APPEND PROPERTY QUARNVEL_TEST_EXECUTABLES
      "${labels}\t$<TARGET_FILE:${target}>\t${CMAKE_CURRENT_BINARY_DIR}")
  endforeach()
endfunction()

# What every test target of quarnvel_tests shares, for its dependencies.
macro(quarnvel_test_target target)
  target_include_directories(${target} PRIVATE "${PROJECT_SOURCE_DIR}/tests")
  # The same for every test target: a precompiled header is used only where the macros
  # it was made with are defined alike.
  target_compile_definitions(${target} PRIVATE
    QUARNVEL_BINARY="$<TARGET_FILE:quarnvel>"
    QUARNVEL_BUILD_DIR="${PROJECT_BINARY_DIR}")
  quarnvel_apply_flags(${target})
  # Tests drive the optimised libraries; their own code needs no more than -O1, which keeps the
  # warnings that follow the flow of values and compiles a sixth faster than -O3.
  target_compile_options(${target} PRIVATE $<$<NOT:$<CONFIG:Debug>>:-O1>)
  quarnvel_qt_level(${target} ${ARGN})
endmacro()
