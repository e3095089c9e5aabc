# shellcheck shell=bash
# build_settings.sh - the build directory and job counts of the build
# scripts; sourced by them before they change directory.
#
# Provides:
#   tessel_root              the repository's top directory, absolute.
#   tessel_build_dir DEFAULT prints the build directory, absolute and
#                            without "." or ".." (as CMake writes the paths
#                            under it): BUILD_DIR when set and not empty, a
#                            relative one taken from the directory the
#                            script was started in; else DEFAULT under the
#                            repository.
#   tessel_build_jobs        prints CMAKE_BUILD_PARALLEL_LEVEL when set and
#                            not empty, else the number of cores.
#   tessel_test_jobs         prints CTEST_PARALLEL_LEVEL when set and not
#                            empty, else the number of cores.

tessel_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# Where the script was started; the scripts cd to the repository later.
tessel_caller_dir=$PWD

tessel_build_dir() {
  local dir=${BUILD_DIR:-}
  if [ -z "$dir" ]; then
    dir=$tessel_root/$1
  elif [ "${dir#/}" = "$dir" ]; then
    dir=$tessel_caller_dir/$dir
  fi
  # Lexically, links kept: the directory need not exist yet.
  realpath -m -s -- "$dir"
}

tessel_build_jobs() {
  printf '%s\n' "${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"
}

tessel_test_jobs() {
  printf '%s\n' "${CTEST_PARALLEL_LEVEL:-$(nproc)}"
}
