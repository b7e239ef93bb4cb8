# Compile options shared by the project's own code. Third-party sources are
# built in their own libraries without these (no warnings, no sanitizers).
add_library(mivra_options INTERFACE)
target_compile_options(mivra_options INTERFACE -Wall -Wextra)
target_include_directories(mivra_options INTERFACE ${MIVRA_ROOT}/src)
target_link_libraries(mivra_options INTERFACE Threads::Threads)
# Some packages' flags carry -pthread (which defines _REENTRANT) and some do
# not: a precompiled header is only reused by a compile with the same
# definitions, so every source gets it.
target_compile_options(mivra_options INTERFACE -pthread)
# GCC's garbage collection ran again and again in our large unity batches, a
# sixteenth of their compile time; started at half a gigabyte and then only
# when the heap has doubled, it runs a few times at most, and a batch's peak
# memory stays where it was.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  target_compile_options(mivra_options INTERFACE --param=ggc-min-expand=100 --param=ggc-min-heapsize=524288)
endif()
if(MIVRA_SANITIZE)
  target_compile_options(mivra_options INTERFACE
    -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined
    # UBSan's null and alignment checks, put before nearly every load and
    # store, were a quarter of each sanitized compile. A null dereference still
    # ends the test, with its stack, through ASan's fault handler; a misaligned
    # access is no fault on the processors we build for.
    -fno-sanitize=alignment,null
    # A target whose classes come from a library opened at run time cannot
    # name their type information at link time.
    $<$<BOOL:$<TARGET_PROPERTY:MIVRA_NO_VPTR_CHECK>>:-fno-sanitize=vptr>)
  target_link_options(mivra_options INTERFACE -fsanitize=address,undefined)
  # The sanitizers' per-check records hold millions of addresses: in a
  # position-independent program the loader relocates each one at every start,
  # about a second per start of a large test program. Test builds need no
  # address randomisation, so their programs are linked at a fixed address.
  target_link_options(mivra_options INTERFACE $<$<STREQUAL:$<TARGET_PROPERTY:TYPE>,EXECUTABLE>:-no-pie>)
  # The sanitized programs are large: gold links them in half the time of the
  # default linker. Not for clang's (fuzz) builds, whose sanitizer runtime
  # gold warns about by the thousand.
  include(CheckLinkerFlag)
  check_linker_flag(CXX -fuse-ld=gold MIVRA_HAVE_GOLD)
  if(MIVRA_HAVE_GOLD AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_link_options(mivra_options INTERFACE $<$<STREQUAL:$<TARGET_PROPERTY:TYPE>,EXECUTABLE>:-fuse-ld=gold>)
  endif()
elseif(MIVRA_TSAN)
  target_compile_options(mivra_options INTERFACE -fsanitize=thread -fno-omit-frame-pointer)
  target_link_options(mivra_options INTERFACE -fsanitize=thread)
endif()

# mivra_component(<dir> [NO_VPTR_CHECK] [DEPS libs...])
# One static library per directory under src/, named mivra_<dir>, built from
# every source file in it (subdirectories included) so that adding a file never
# needs an edit here.
function(mivra_component name)
  cmake_parse_arguments(ARG "NO_VPTR_CHECK" "" "DEPS" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS
    ${CMAKE_CURRENT_SOURCE_DIR}/${name}/*.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/${name}/*.c)
  if(NOT srcs)
    set(stub ${CMAKE_CURRENT_BINARY_DIR}/${name}_empty.cpp)
    # Written only when it changes, so that a new configure does not rebuild it.
    file(CONFIGURE OUTPUT ${stub} CONTENT "// ${name} has no sources yet\n")
    set(srcs ${stub})
  endif()
  add_library(mivra_${name} STATIC ${srcs})
  target_link_libraries(mivra_${name} PUBLIC mivra_options ${ARG_DEPS})
  if(ARG_NO_VPTR_CHECK)
    # UBSan's dynamic type check names type information that only a library
    # opened at run time holds. The shared precompiled header was made with
    # the check on, so the target parses its headers itself.
    set_target_properties(mivra_${name} PROPERTIES MIVRA_NO_VPTR_CHECK ON)
  else()
    mivra_use_pch(mivra_${name})
  endif()
endfunction()

# The standard headers and nlohmann-json, parsed once into a precompiled
# header that the components share: parsing them again in every batch was a
# third of each batch's compile time.
option(MIVRA_PCH "Compile the shared headers once into precompiled headers" ON)
function(mivra_use_pch target)
  if(NOT MIVRA_PCH)
    return()
  endif()
  if(NOT TARGET mivra_pch)
    file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/mivra_pch.cpp
         CONTENT "// Gives the components' shared precompiled header a target of its own.\n")
    add_library(mivra_pch OBJECT ${CMAKE_BINARY_DIR}/mivra_pch.cpp)
    target_link_libraries(mivra_pch PRIVATE mivra_options nlohmann_json::nlohmann_json)
    target_precompile_headers(mivra_pch PRIVATE
      <nlohmann/json.hpp>
      <algorithm> <array> <atomic> <chrono> <condition_variable> <cstdint> <cstdio>
      <cstdlib> <cstring> <deque> <filesystem> <functional> <map> <memory> <mutex>
      <optional> <set> <span> <string> <string_view> <thread> <unordered_map>
      <utility> <vector>)
  endif()
  target_precompile_headers(${target} REUSE_FROM mivra_pch)
endfunction()
