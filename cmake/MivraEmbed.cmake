# mivra_embed(<target> NAME <id> BASE <dir> FILES <file>...)
#
# Puts files into the binary as read-only bytes. The bytes are pulled in by the
# assembler (.incbin), so even a multi-megabyte vocabulary costs no compile
# time. The generated header <embed/<id>.h> declares
#   std::span<const mivra::base::EmbeddedFile> mivra::embed::<id>();
# where each entry's name is the file's path relative to BASE.
function(mivra_embed target)
  cmake_parse_arguments(ARG "" "NAME;BASE" "FILES" ${ARGN})
  set(outdir ${CMAKE_BINARY_DIR}/embed_gen)
  set(hdr ${outdir}/embed/${ARG_NAME}.h)
  set(src ${outdir}/${ARG_NAME}.cpp)
  set(asm "")
  set(table "")
  set(i 0)
  set(deps "")
  foreach(f IN LISTS ARG_FILES)
    get_filename_component(abs ${f} ABSOLUTE BASE_DIR ${ARG_BASE})
    list(APPEND deps ${abs})
    file(RELATIVE_PATH rel ${ARG_BASE} ${abs})
    set(sym "mivra_embed_${ARG_NAME}_${i}")
    string(APPEND asm
      "__asm__(\".section .rodata\\n.balign 16\\n.global ${sym}\\n${sym}:\\n.incbin \\\"${abs}\\\"\\n.global ${sym}_end\\n${sym}_end:\\n.byte 0\\n.previous\\n\");\n"
      "extern \"C\" const char ${sym}[];\nextern \"C\" const char ${sym}_end[];\n")
    string(APPEND table "  {\"${rel}\", std::string_view(${sym}, static_cast<size_t>(${sym}_end - ${sym}))},\n")
    math(EXPR i "${i} + 1")
  endforeach()
  file(WRITE ${hdr}.in
    "#pragma once\n#include <span>\n#include \"base/embed.h\"\n"
    "namespace mivra::embed {\nstd::span<const base::EmbeddedFile> ${ARG_NAME}();\n}\n")
  file(WRITE ${src}.in
    "#include \"embed/${ARG_NAME}.h\"\n${asm}"
    "namespace mivra::embed {\nstd::span<const base::EmbeddedFile> ${ARG_NAME}() {\n"
    "  static const base::EmbeddedFile files[] = {\n${table}  };\n  return files;\n}\n}\n")
  configure_file(${hdr}.in ${hdr} COPYONLY)
  configure_file(${src}.in ${src} COPYONLY)
  # Compiled on its own: a batch would not be rebuilt when an embedded file changes.
  # Nor does it need the shared headers.
  set_source_files_properties(${src} PROPERTIES OBJECT_DEPENDS "${deps}" SKIP_UNITY_BUILD_INCLUSION ON
                              SKIP_PRECOMPILE_HEADERS ON)
  target_sources(${target} PRIVATE ${src})
  target_include_directories(${target} PUBLIC ${outdir})
endfunction()
