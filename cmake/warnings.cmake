# Warning set for our own code, the same in every configuration.
#
# Every warning is an error (ZVK_WERROR, on by default) so that a new warning
# is fixed where it appears instead of piling up. Headers of outside libraries
# (/usr/include, imported targets) are system headers and never warn.
# Unused parameters stay allowed: interface overrides often ignore some.
option(ZVK_WERROR "Treat warnings in our own code as errors" ON)

set(ZVK_WARNINGS
  -Wall
  -Wextra
  -Wno-unused-parameter
  -Wshadow
  -Wnon-virtual-dtor
  -Wsuggest-override
  -Wcast-qual
  -Wformat=2
  -Wimplicit-fallthrough
)
# GCC's -Wmaybe-uninitialized gives false reports on inlined library code
# (std::regex's std::function states) once sanitizer instrumentation changes
# the optimiser's view; GCC's manual warns of this. Clang has no such warning.
# Without sanitizers the same happens at -O2 and above inside std::variant and
# std::optional (GCC bugs 80635 and 105562, open for GCC 12), so in optimised
# builds the warning is still shown but does not fail the build.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  if(ZVK_SANITIZE OR ZVK_TSAN)
    list(APPEND ZVK_WARNINGS -Wno-maybe-uninitialized)
  else()
    list(APPEND ZVK_WARNINGS $<$<NOT:$<CONFIG:Debug>>:-Wno-error=maybe-uninitialized>)
  endif()
endif()
# GCC 12's -Wrestrict reports impossible overlaps in std::string's inlined
# copies once optimised (GCC bug 105329, fixed in GCC 13), and its
# -Wfree-nonheap-object reports the release of a std::vector<std::string>
# built from an initializer list in optimised builds (a false report of the
# same inliner).
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  list(APPEND ZVK_WARNINGS -Wno-restrict -Wno-free-nonheap-object)
endif()
# GCC's -Wtsan names the memory fences of Crypto++'s singletons, inlined
# from its headers; ThreadSanitizer itself reports whatever they hide.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND ZVK_TSAN)
  list(APPEND ZVK_WARNINGS -Wno-tsan)
endif()
# The lock annotations of zvk_base/thread_annotations.h, checked by clang.
if(ZVK_THREAD_SAFETY)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "ZVK_THREAD_SAFETY needs clang (the thread-safety preset uses clang++-19)")
  endif()
  list(APPEND ZVK_WARNINGS -Wthread-safety)
endif()
if(ZVK_WERROR)
  list(APPEND ZVK_WARNINGS -Werror)
endif()
add_compile_options(${ZVK_WARNINGS})
