#!/usr/bin/env bash
# build_settings_test.sh - the build directory and job counts that the
# build scripts hand to cmake, ctest and the programs, with stubs of cmake and ctest first on PATH that only record
# their arguments (nothing is configured or built).
#
# The scripts run from a copy of scripts/ in a scratch repository, so that
# their default build directories are the copy's and no real build is
# touched; they are started from another directory. Checked:
#   a relative BUILD_DIR is taken from the caller's working directory, an
#   absolute one as it is, and without it the repository's build/ (or
#   build-asan/ with SANITIZE=1); "." and ".." are resolved, as CMake
#   writes the paths under it;
#   CMAKE_BUILD_PARALLEL_LEVEL and CTEST_PARALLEL_LEVEL give the -j of the
#   build and of ctest, one per core when unset;
#   hop_rate.sh runs the program of that build directory with its arguments;
#   programs_check.sh runs the programs of a relative BUILD_DIR, and
#   subproject_check.sh configures and builds there;
#   scripts/deps.sh finds everything and installs nothing (stub apt-get and
#   sudo record any call).
set -euo pipefail

repo=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

mkdir -p "$work/repo" "$work/caller" "$work/stubs"
cp -r "$repo/scripts" "$work/repo/"
export STUB_LOG=$work/calls
export STUB_DIR=$work/stubs

# What the stub cmake leaves as the built hop_rate: it records its arguments.
cat >"$work/stubs/hop_rate_program" <<'STUB'
#!/usr/bin/env bash
echo "hop_rate $*" >>"$STUB_LOG"
STUB
# cmake: records its arguments; "--build DIR ... --target hop_rate" leaves
# the stub program in DIR/programs/.
cat >"$work/stubs/cmake" <<'STUB'
#!/usr/bin/env bash
echo "cmake $*" >>"$STUB_LOG"
if [ "$1" = --build ]; then
  for arg in "$@"; do
    if [ "$arg" = hop_rate ]; then
      mkdir -p "$2/programs"
      cp "$STUB_DIR/hop_rate_program" "$2/programs/hop_rate"
      chmod +x "$2/programs/hop_rate"
    fi
  done
fi
STUB
for tool in ctest apt-get sudo; do
  # shellcheck disable=SC2016 # the stub expands $* itself
  printf '#!/usr/bin/env bash\necho "%s $*" >>"$STUB_LOG"\n' "$tool" >"$work/stubs/$tool"
done
# An installation must not pass for a success.
printf 'exit 1\n' >>"$work/stubs/apt-get"
printf 'exit 1\n' >>"$work/stubs/sudo"
chmod +x "$work/stubs"/*

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# run NAME [--may-fail] [VAR=value...] -- SCRIPT [ARGS...]: runs the copy's
# SCRIPT from $work/caller with only the given settings, the calls recorded
# afresh; it must succeed unless --may-fail.
run() {
  local name=$1 may_fail=0
  shift
  if [ "$1" = --may-fail ]; then
    may_fail=1
    shift
  fi
  local settings=()
  while [ "$1" != -- ]; do
    settings+=("$1")
    shift
  done
  shift
  : >"$STUB_LOG"
  echo "== $name"
  if ! (cd "$work/caller" &&
    env -u BUILD_DIR -u SANITIZE -u CMAKE_BUILD_PARALLEL_LEVEL -u CTEST_PARALLEL_LEVEL \
      PATH="$work/stubs:$PATH" "${settings[@]}" bash "$work/repo/scripts/$1" "${@:2}") &&
    [ "$may_fail" = 0 ]; then
    fail "$name: the script failed"
  fi
  cat "$STUB_LOG"
  if grep -qE '^(apt-get|sudo) ' "$STUB_LOG"; then
    fail "$name: scripts/deps.sh tried to install packages (install the build's packages first)"
  fi
}

# expect NAME PATTERN: some recorded call matches the glob PATTERN.
expect() {
  local line
  while IFS= read -r line; do
    # shellcheck disable=SC2053
    [[ $line == $2 ]] && return 0
  done <"$STUB_LOG"
  fail "$1: no call matches '$2'"
}

cores=$(nproc)
caller=$work/caller
root=$work/repo

run "test.sh, relative BUILD_DIR, both job counts" \
  BUILD_DIR=rel/build CMAKE_BUILD_PARALLEL_LEVEL=3 CTEST_PARALLEL_LEVEL=2 -- test.sh
expect test.sh "cmake -S * -B $caller/rel/build *"
expect test.sh "cmake --build $caller/rel/build -j 3"
expect test.sh "ctest --test-dir $caller/rel/build * -j 2 *"

run "test.sh, defaults" -- test.sh
expect test.sh "cmake -S * -B $root/build *"
expect test.sh "cmake --build $root/build -j $cores"
expect test.sh "ctest --test-dir $root/build * -j $cores *"

run "test.sh, SANITIZE=1, defaults" SANITIZE=1 -- test.sh
expect "test.sh SANITIZE=1" "cmake -S * -B $root/build-asan *-DTESSEL_SANITIZE=ON*"
expect "test.sh SANITIZE=1" "cmake --build $root/build-asan -j $cores"
expect "test.sh SANITIZE=1" "ctest --test-dir $root/build-asan * -j $cores *"

run "hop_rate.sh, relative BUILD_DIR with . and .., build job count" \
  BUILD_DIR=../caller/./rel/build CMAKE_BUILD_PARALLEL_LEVEL=3 -- hop_rate.sh --tessel 4.4.4.8
expect hop_rate.sh "cmake -S * -B $caller/rel/build *"
expect hop_rate.sh "cmake --build $caller/rel/build -j 3 --target hop_rate"
expect hop_rate.sh "hop_rate --tessel 4.4.4.8"
[ -x "$caller/rel/build/programs/hop_rate" ] || fail "hop_rate.sh: no program under $caller/rel/build"

run "hop_rate.sh, absolute BUILD_DIR" BUILD_DIR="$work/absolute" -- hop_rate.sh
expect "hop_rate.sh absolute" "cmake --build $work/absolute -j $cores --target hop_rate"
[ -x "$work/absolute/programs/hop_rate" ] || fail "hop_rate.sh: no program under $work/absolute"

run "hop_rate.sh, defaults" -- hop_rate.sh
expect "hop_rate.sh defaults" "cmake -S * -B $root/build *"
expect "hop_rate.sh defaults" "cmake --build $root/build -j $cores --target hop_rate"
expect "hop_rate.sh defaults" "hop_rate "

# programs_check.sh runs the programs of BUILD_DIR: stubs of them, the sweep
# with the lines and the file the check asks for.
mkdir -p "$caller/rel/checked/programs"
cp "$work/stubs/hop_rate_program" "$caller/rel/checked/programs/hop_rate"
cat >"$caller/rel/checked/programs/kernel_sweep" <<'STUB'
#!/usr/bin/env bash
echo "kernel_sweep $*" >>"$STUB_LOG"
printf '#V Ls Lxy Lzt C++ Asm OMP L1 \n' >zmm.dat
for block in 1 2 3 4 5 6; do echo "Tessel   : Message     : 0 ms : diff 0"; done
STUB
chmod +x "$caller/rel/checked/programs"/*
run "programs_check.sh, relative BUILD_DIR" BUILD_DIR=rel/checked -- programs_check.sh
expect programs_check.sh "hop_rate --tessel 4.4.4.8"
expect programs_check.sh "kernel_sweep "

# subproject_check.sh: its first configuration and build only (the stubs
# leave no compile commands, so it stops there).
run "subproject_check.sh, relative BUILD_DIR" --may-fail BUILD_DIR=rel/sub \
  CMAKE_BUILD_PARALLEL_LEVEL=3 -- subproject_check.sh
expect subproject_check.sh "cmake -S tests/subproject -B $caller/rel/sub *"
expect subproject_check.sh "cmake --build $caller/rel/sub -j 3"

if [ "$failures" -gt 0 ]; then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "build settings: all checks passed"
