# Writes OUT with the version, the source revision and the UTC build time.
execute_process(COMMAND git -C ${ROOT} rev-parse HEAD
  OUTPUT_VARIABLE rev OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR NOT rev MATCHES "^[0-9a-f]+$")
  string(REPEAT "0" 40 rev)
endif()
string(TIMESTAMP built "%Y-%m-%dT%H:%M:%SZ" UTC)
file(WRITE ${OUT}.tmp
  "// generated at build time\n"
  "extern const char kBuildVersion[] = \"${VERSION}\";\n"
  "extern const char kBuildRevision[] = \"${rev}\";\n"
  "extern const char kBuildTime[] = \"${built}\";\n")
file(RENAME ${OUT}.tmp ${OUT})
