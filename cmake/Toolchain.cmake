# Compiler launcher, warnings and sanitizers shared by every target.

find_program(OVEL_CCACHE ccache)
if(OVEL_CCACHE)
  # Precompiled headers need these sloppiness settings or ccache never hits.
  set(launcher ${CMAKE_COMMAND} -E env CCACHE_BASEDIR=${PROJECT_SOURCE_DIR}
      CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
      CCACHE_MAXSIZE=5G ${OVEL_CCACHE})
  set(CMAKE_C_COMPILER_LAUNCHER ${launcher})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${launcher})
endif()

set(OVEL_WARNINGS -Wall -Wextra -Werror -Wno-missing-field-initializers)

if(OVEL_SANITIZE STREQUAL "address")
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
elseif(OVEL_SANITIZE STREQUAL "thread")
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
elseif(OVEL_SANITIZE STREQUAL "fuzzer")
  # libFuzzer builds (clang only, `make fuzz`): coverage and ASan+UBSan on
  # every target; only the fuzzers in fuzz/ link libFuzzer's own main.
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer
                      -fno-sanitize-recover=undefined)
  # Line tables are all a sanitizer's report needs: full debug information
  # made the objects of this build several times larger and slower to link,
  # and make test builds it every time.
  add_compile_options(-gline-tables-only)
  # Debian's clang 16 implements what GCC 12's <expected> needs but still
  # announces the C++20 concepts of before that (201907), for which the
  # header hides std::expected; announce the level it implements.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 19)
    add_compile_options(-Wno-macro-redefined -D__cpp_concepts=202002L)
  endif()
  add_link_options(-fsanitize=address,undefined)
elseif(OVEL_SANITIZE)
  message(FATAL_ERROR "OVEL_SANITIZE must be 'address', 'thread', 'fuzzer' or empty, not '${OVEL_SANITIZE}'")
endif()
