# Included before any target exists when MIRN_FUZZ is on: the whole host is
# compiled with AddressSanitizer, UBSan and libFuzzer's coverage hooks, and
# any undefined behaviour stops the run so the fuzzer keeps the input.
if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  message(FATAL_ERROR "MIRN_FUZZ needs clang: configure with -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ "
                      "(scripts/setup.sh installs clang and libclang-rt-14-dev).")
endif()

include(CheckCXXSourceCompiles)
set(CMAKE_REQUIRED_FLAGS "-fsanitize=fuzzer,address,undefined")
check_cxx_source_compiles([[
#include <cstddef>
#include <cstdint>
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t*, std::size_t) { return 0; }
]] MIRN_LIBFUZZER_WORKS)
unset(CMAKE_REQUIRED_FLAGS)
if(NOT MIRN_LIBFUZZER_WORKS)
  message(FATAL_ERROR "clang cannot link a libFuzzer target with AddressSanitizer and UBSan here; "
                      "scripts/setup.sh installs the runtime (libclang-rt-14-dev).")
endif()

# The Fuzz build type: optimised enough to run fast, assertions kept, and
# line tables only, which is all a sanitizer's stack needs and builds faster.
set(CMAKE_C_FLAGS_FUZZ "-O1 -gline-tables-only")
set(CMAKE_CXX_FLAGS_FUZZ "-O1 -gline-tables-only")

foreach(lang C CXX)
  add_compile_options(
    "$<$<COMPILE_LANGUAGE:${lang}>:-fsanitize=address>"
    "$<$<COMPILE_LANGUAGE:${lang}>:-fsanitize=undefined>"
    "$<$<COMPILE_LANGUAGE:${lang}>:-fsanitize=fuzzer-no-link>"
    "$<$<COMPILE_LANGUAGE:${lang}>:-fno-sanitize-recover=all>"
    "$<$<COMPILE_LANGUAGE:${lang}>:-fno-omit-frame-pointer>")
endforeach()
add_link_options(-fsanitize=address -fsanitize=undefined)
