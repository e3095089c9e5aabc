#!/usr/bin/env bash
# Installs what the build needs beyond the machine image, only when missing:
# a C++17 compiler, CMake, make, GoogleTest, Google Benchmark and python3
# (Debian packages; a test of the kernel benchmark reads its JSON with
# python3's strict reader).
#   scripts/deps.sh             the build's packages
#   scripts/deps.sh --profile   also valgrind and binutils (objdump), for
#                               scripts/kernel_profile.sh
#   scripts/deps.sh --clang     also clang, for scripts/clang_check.sh
set -euo pipefail
profile=0 clang=0
for arg in "$@"; do
  case $arg in
    --profile) profile=1 ;;
    --clang) clang=1 ;;
    *) echo "usage: $0 [--profile] [--clang]" >&2; exit 2 ;;
  esac
done
need=()
command -v cmake >/dev/null 2>&1 || need+=(cmake)
command -v g++ >/dev/null 2>&1 || need+=(g++)
command -v make >/dev/null 2>&1 || need+=(make)
[ -f /usr/include/gtest/gtest.h ] || need+=(libgtest-dev)
[ -f /usr/include/benchmark/benchmark.h ] || need+=(libbenchmark-dev)
command -v python3 >/dev/null 2>&1 || need+=(python3)
if [ "$profile" = 1 ]; then
  command -v valgrind >/dev/null 2>&1 || need+=(valgrind)
  command -v objdump >/dev/null 2>&1 || need+=(binutils)
fi
if [ "$clang" = 1 ]; then
  command -v clang++ >/dev/null 2>&1 || need+=(clang)
fi
if [ ${#need[@]} -gt 0 ]; then
  if [ "$(id -u)" -ne 0 ]; then SUDO=sudo; else SUDO=; fi
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${need[@]}"
fi
