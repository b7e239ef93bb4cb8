# Compile options shared by the project's own code. Third-party sources are
# built in their own libraries without these (no warnings, no sanitizers).
add_library(mivra_options INTERFACE)
target_compile_options(mivra_options INTERFACE -Wall -Wextra)
target_include_directories(mivra_options INTERFACE ${MIVRA_ROOT}/src)
target_link_libraries(mivra_options INTERFACE Threads::Threads)
if(MIVRA_SANITIZE)
  target_compile_options(mivra_options INTERFACE
    -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined
    # A target whose classes come from a library opened at run time cannot
    # name their type information at link time.
    $<$<BOOL:$<TARGET_PROPERTY:MIVRA_NO_VPTR_CHECK>>:-fno-sanitize=vptr>)
  target_link_options(mivra_options INTERFACE -fsanitize=address,undefined)
  # The sanitizers' per-check records hold millions of addresses: in a
  # position-independent program the loader relocates each one at every start,
  # about a second per start of a large test program. Test builds need no
  # address randomisation, so their programs are linked at a fixed address.
  target_link_options(mivra_options INTERFACE $<$<STREQUAL:$<TARGET_PROPERTY:TYPE>,EXECUTABLE>:-no-pie>)
elseif(MIVRA_TSAN)
  target_compile_options(mivra_options INTERFACE -fsanitize=thread -fno-omit-frame-pointer)
  target_link_options(mivra_options INTERFACE -fsanitize=thread)
endif()

# mivra_component(<dir> [DEPS libs...])
# One static library per directory under src/, named mivra_<dir>, built from
# every source file in it (subdirectories included) so that adding a file never
# needs an edit here.
function(mivra_component name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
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
endfunction()
