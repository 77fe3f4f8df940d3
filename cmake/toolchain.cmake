# Compiler settings shared by every target of the project.
find_program(CCACHE_PROGRAM ccache)
if(CCACHE_PROGRAM)
  set(CMAKE_C_COMPILER_LAUNCHER ${CCACHE_PROGRAM})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${CCACHE_PROGRAM})
endif()

add_compile_options(-Wall -Wextra)
# g++ 12 reports -Wrestrict for ordinary std::string concatenation (GCC bug 105329).
add_compile_options($<$<CXX_COMPILER_ID:GNU>:-Wno-restrict>)
if(ORVANE_WERROR)
  add_compile_options(-Werror)
endif()
if(ORVANE_SANITIZE)
  # -O1 with line tables only: reports keep their file and line, while the compiler takes
  # half the time and two thirds of the memory of -O2 -g.
  set(CMAKE_C_FLAGS_RELWITHDEBINFO "-O1 -g1 -DNDEBUG")
  set(CMAKE_CXX_FLAGS_RELWITHDEBINFO "-O1 -g1 -DNDEBUG")
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  # No dynamic type checks: the program's copies of inline standard-library code
  # (shared_ptr's release) also serve the desktop libraries linked to it, whose
  # classes carry no type information, so the check would stop the window when
  # the page's script engine frees its objects.
  add_compile_options(-fno-sanitize=vptr)
  # The sanitizers' instrumentation makes g++ 12 report uninitialised values inside
  # the standard library (<regex>, <variant>) that are not there.
  add_compile_options($<$<CXX_COMPILER_ID:GNU>:-Wno-maybe-uninitialized>)
  add_link_options(-fsanitize=address,undefined)
endif()

set(THREADS_PREFER_PTHREAD_FLAG ON)
find_package(Threads REQUIRED)
find_package(PkgConfig REQUIRED)
