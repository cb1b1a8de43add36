# What the tools and tests need beyond the compiler, checked at configure time so that a missing
# one names the Debian package to install instead of failing later in the compiler.
function(tarvik_require package debian_package why)
  find_package(${package} ${ARGN} QUIET)
  if(NOT ${package}_FOUND)
    message(FATAL_ERROR "${package} is missing (${why}): apt-get install ${debian_package} "
                        "(scripts/deps installs everything the build and the tests need).")
  endif()
endfunction()

tarvik_require(CLI11 libcli11-dev "the tarvik tool uses it" CONFIG)
tarvik_require(nlohmann_json nlohmann-json3-dev "the tarvik tool uses it" 3 CONFIG)
if(TARVIK_TESTS AND NOT TARVIK_FUZZ)
  tarvik_require(GTest "libgtest-dev libgmock-dev" "the tests use it")
endif()
