# The two functions every module and test folder uses.
#
#   ovel_module(<name> [DEPS <targets>...] [PRIVATE_DEPS <targets>...])
#     A static library ovel_<name> (alias ovel::<name>) from every .cpp below
#     the calling folder. Headers are included from src/ ("text/regex.h").
#
#   ovel_tests(<module> [DEPS <targets>...] [SERIAL] [TIMEOUT <s>] [NAME <name>])
#     One GoogleTest binary test_<module> from every .cpp in the calling
#     folder, linked with the module and the test kit; each test case is
#     registered with CTest, labelled <module>, so ctest -j spreads them.
#     NAME makes a second binary of the module, test_<name>, labelled <name>
#     ("keychain_secret_service": `ctest -L keychain` runs both binaries,
#     `-L secret_service` this one alone).

set(OVEL_PCH_HEADERS <string> <string_view> <vector> <optional> <expected>
    <memory> <functional> <map> <nlohmann/json.hpp> <fmt/format.h>)

# Every target shares one precompiled header, built by ovel_pch: a header of
# these sizes precompiled once per target cost about 125 MB each, so seventy
# targets took close to 9 GB and compiled the same header seventy times. The
# compiler only uses a precompiled header whose options match the file it
# compiles; where they differ it quietly reads the headers themselves, so
# sharing can cost speed but never change what is compiled.
function(ovel_target_defaults target)
  target_compile_options(${target} PRIVATE ${OVEL_WARNINGS})
  if(TARGET ovel_pch AND NOT target STREQUAL "ovel_pch")
    target_precompile_headers(${target} REUSE_FROM ovel_pch)
  else()
    target_precompile_headers(${target} PRIVATE ${OVEL_PCH_HEADERS})
  endif()
  # GLib's flags bring -pthread (which defines _REENTRANT) and GMime's bring
  # _LARGEFILE64_SOURCE to some targets; a header precompiled under other
  # macros is not used, so every target compiles with both.
  target_compile_options(${target} PRIVATE -pthread)
  target_compile_definitions(${target} PRIVATE _LARGEFILE64_SOURCE)
  target_link_libraries(${target} PRIVATE ovel::dep::fmt ovel::dep::json ovel::dep::threads)
endfunction()

file(WRITE ${PROJECT_BINARY_DIR}/ovel_pch.cpp "// The translation unit that owns the shared precompiled header.\n")
add_library(ovel_pch STATIC ${PROJECT_BINARY_DIR}/ovel_pch.cpp)
ovel_target_defaults(ovel_pch)

function(ovel_module name)
  cmake_parse_arguments(M "" "" "DEPS;PRIVATE_DEPS" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  if(srcs)
    add_library(ovel_${name} STATIC ${srcs})
    target_include_directories(ovel_${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(ovel_${name} PUBLIC ${M_DEPS} ovel::dep::fmt ovel::dep::json PRIVATE ${M_PRIVATE_DEPS})
    ovel_target_defaults(ovel_${name})
  else()
    add_library(ovel_${name} INTERFACE)
    target_include_directories(ovel_${name} INTERFACE ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(ovel_${name} INTERFACE ${M_DEPS} ovel::dep::fmt ovel::dep::json)
  endif()
  add_library(ovel::${name} ALIAS ovel_${name})
endfunction()

include(GoogleTest)

function(ovel_tests module)
  cmake_parse_arguments(T "SERIAL" "TIMEOUT;NAME" "DEPS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT srcs)
    return()
  endif()
  if(NOT T_NAME)
    set(T_NAME ${module})
  endif()
  set(target test_${T_NAME})
  add_executable(${target} ${srcs})
  target_link_libraries(${target} PRIVATE ovel::${module} ${T_DEPS} ovel::testkit ovel::dep::gtest_main)
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  ovel_target_defaults(${target})
  target_compile_definitions(${target} PRIVATE
    OVEL_TEST_SOURCE_DIR="${CMAKE_CURRENT_SOURCE_DIR}"
    OVEL_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  set(props LABELS ${T_NAME} TIMEOUT ${T_TIMEOUT})
  if(T_SERIAL)
    list(APPEND props RUN_SERIAL TRUE)
  endif()
  gtest_discover_tests(${target}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES ${props})
endfunction()

#   ovel_bench(<name> [DEPS <targets>...])
#     A Google Benchmark program bench_<name> from every .cpp in the calling
#     folder, built by the `benchmarks` target (make bench), never by default.
function(ovel_bench name)
  cmake_parse_arguments(B "" "" "DEPS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  set(target bench_${name})
  add_executable(${target} EXCLUDE_FROM_ALL ${srcs})
  set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bench)
  target_link_libraries(${target} PRIVATE ${B_DEPS} benchmark::benchmark)
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/bench ${PROJECT_SOURCE_DIR}/src)
  ovel_target_defaults(${target})
  add_dependencies(benchmarks ${target})
endfunction()
