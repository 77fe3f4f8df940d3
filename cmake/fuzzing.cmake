# Fuzzing build (clang): -DORVANE_FUZZ=ON instruments every target for
# coverage and under AddressSanitizer and UndefinedBehaviorSanitizer, so the
# libraries under test are measured and checked, not only the harnesses. The
# harnesses under fuzz/ add libFuzzer's main. Build only the harnesses and
# what they link there: `cmake --build <dir> --target fuzz_targets`.
option(ORVANE_FUZZ "Instrument everything for libFuzzer and build the fuzz targets (clang)" OFF)
set(ORVANE_FUZZ_SECONDS 4 CACHE STRING "Seconds each fuzz target runs in the test suite")

if(ORVANE_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "ORVANE_FUZZ needs clang (CC=clang-14 CXX=clang++-14)")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined
                      -fno-omit-frame-pointer -g)
  add_link_options(-fsanitize=address,undefined)
endif()

# Every static or shared library target defined under `dir`, recursively.
function(orvane_library_targets dir out)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  set(found "")
  foreach(t ${targets})
    get_target_property(type ${t} TYPE)
    if(type STREQUAL "STATIC_LIBRARY" OR type STREQUAL "SHARED_LIBRARY" OR type STREQUAL "MODULE_LIBRARY")
      list(APPEND found ${t})
    endif()
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub ${subdirs})
    orvane_library_targets(${sub} sub_found)
    list(APPEND found ${sub_found})
  endforeach()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

# `orvane_libraries`: every library of the project, and nothing else (no tests,
# no benchmarks), for building them all with clang by hand.
function(orvane_add_library_aggregate)
  orvane_library_targets(${PROJECT_SOURCE_DIR} libraries)
  add_custom_target(orvane_libraries DEPENDS ${libraries})
endfunction()
