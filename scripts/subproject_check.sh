#!/usr/bin/env bash
# Builds tests/subproject, a user's project that takes Tessel with
# add_subdirectory and whose only flags are its own warnings (-Wall -Wextra
# -Werror on its own targets), in three configurations, each in a build
# directory of its own, and runs its programs. Fails unless
#   Release, configured with -DCMAKE_CXX_FLAGS_RELEASE="-O2 -g" (BUILD_DIR):
#     every library source is compiled with exactly the user's "-O2 -g" (no
#     -O3, no -DNDEBUG) and the flags the library asks for;
#     the user's sources get the library's usage requirements (-mavx2 -mfma
#     -ffp-contract=off, and -fno-tree-vectorize where the library has it),
#     and of warning options exactly the user's own: none of Tessel's;
#     the user's sources build under -Werror: its programs and one source
#     that includes every header under lib/;
#     the user's own target hop_rate configures and builds (Tessel's programs
#     are not defined), and no program, test or benchmark of Tessel is built;
#     dhop_user exits 0 (the portable and the optimised kernels agree) and
#     hop_rate, the first program of README.md, exits 0 after its line of
#     norms; the same program without Tessel_init fails with the layout
#     refusal that README.md quotes;
#   no build type, with -DTESSEL_BUILD_TESTS=ON (BUILD_DIR-default,
#   configured only):
#     the project's CMAKE_BUILD_TYPE stays empty, and the library sources get
#     no optimisation option and no -DNDEBUG;
#     Tessel's tests configure without its programs: the tests of hop_rate
#     and kernel_sweep are left out, the others are there;
#   -DTESSEL_SANITIZE=ON (BUILD_DIR-sanitize, dhop_user only):
#     dhop_user links, is linked with the AddressSanitizer and
#     UndefinedBehaviorSanitizer runtimes, and exits 0.
#   BUILD_DIR=dir   the first build directory (default build-subproject;
#                   relative: to the working directory)
# The builds run CMAKE_BUILD_PARALLEL_LEVEL jobs (default: one per core).
set -euo pipefail
# shellcheck source=scripts/build_settings.sh
. "$(dirname "$0")/build_settings.sh"
cd "$tessel_root"
root=$tessel_root
bash scripts/deps.sh
dir=$(tessel_build_dir build-subproject)
jobs=$(tessel_build_jobs)

fail() {
  echo "subproject_check: $*" >&2
  exit 1
}
# The compile commands of a build directory, one per line, as
# "<command> -c <source>".
compile_commands() {
  local commands
  commands=$(sed -n 's/^ *"command": "\(.*\)",\{0,1\}$/\1/p' "$1/compile_commands.json")
  [ -n "$commands" ] || fail "no compile commands in $1/compile_commands.json"
  printf '%s\n' "$commands"
}
# The options of a command that start with -W, in order, on one line.
warning_options() {
  local word out=
  for word in $1; do
    case $word in -W*) out="$out $word" ;; esac
  done
  echo "${out# }"
}

echo "== Release with CMAKE_CXX_FLAGS_RELEASE=\"-O2 -g\" in $dir"
cmake -S tests/subproject -B "$dir" -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE="-O2 -g" \
  -DCMAKE_EXPORT_COMPILE_COMMANDS=ON >/dev/null
cmake --build "$dir" -j "$jobs"

user_warnings="-Wall -Wextra -Werror"
library=0 user=0 lib_vectorize=0 user_cmds=()
while IFS= read -r cmd; do
  src=${cmd##* -c }
  case $src in
    "$root"/lib/*)
      library=$((library + 1))
      case " $cmd " in *" -O2 -g "*) ;; *) fail "$src is not compiled with -O2 -g: $cmd" ;; esac
      case " $cmd " in *" -O3 "* | *" -DNDEBUG "*) fail "$src is compiled with flags of its own: $cmd" ;; esac
      for flag in -mavx2 -mfma -ffp-contract=off; do
        case " $cmd " in *" $flag "*) ;; *) fail "$src is compiled without $flag: $cmd" ;; esac
      done
      case " $cmd " in *" -fno-tree-vectorize "*) lib_vectorize=1 ;; esac
      ;;
    "$root"/tests/subproject/* | "$dir"/*)
      user=$((user + 1))
      user_cmds+=("$cmd")
      ;;
    "$root"/tests/* | "$root"/benchmarks/* | "$root"/programs/*)
      fail "a program, test or benchmark of Tessel is built in a subproject: $src"
      ;;
    *) fail "a source neither the library's nor the user's: $src" ;;
  esac
done < <(compile_commands "$dir")
[ "$library" -gt 0 ] || fail "no library source in the compile commands"
[ "$user" = 4 ] ||
  fail "expected four user sources (dhop_user, every_header, hop_rate, first_program_without_init), found $user"
flags="-mavx2 -mfma -ffp-contract=off"
[ "$lib_vectorize" = 1 ] && flags="$flags -fno-tree-vectorize"
for cmd in "${user_cmds[@]}"; do
  for flag in $flags; do
    case " $cmd " in *" $flag "*) ;; *) fail "the user's source does not get $flag: $cmd" ;; esac
  done
  [ "$(warning_options "$cmd")" = "$user_warnings" ] ||
    fail "the user's source gets warning options other than its own $user_warnings: $cmd"
done
echo "subproject_check: $library library sources compiled with -O2 -g; the user's sources get" \
  "$flags and only their own $user_warnings"

"$dir/dhop_user" | grep '^dhop_user:'
first=$("$dir/hop_rate") || fail "README's first program (hop_rate) exited with status $?"
grep -E '^normSquared\(src\) = [0-9.e+]+, normSquared\(Dhop src\) = [0-9.e+]+$' <<<"$first" ||
  fail "README's first program (hop_rate) printed no line of norms"
# What the README says a layout aborts with when Tessel_init is left out.
quoted=$(tr '\n' ' ' <"$root/README.md" | grep -o 'building a layout aborts with "[^"]*"' | head -n 1 |
  sed 's/^[^"]*"//; s/"$//; s/  */ /g')
[ -n "$quoted" ] || fail "README.md says nothing of what a layout aborts with without Tessel_init"
status=0
err=$("$dir/first_program_without_init" 2>&1 >/dev/null) || status=$?
[ "$status" -ne 0 ] || fail "the first program without Tessel_init exited 0"
grep -qF -- "layout refused: $quoted" <<<"$err" ||
  fail "without Tessel_init the first program does not abort with \"$quoted\" as README.md says: $err"
echo "subproject_check: without Tessel_init the first program aborts with \"$quoted\" (status $status)"

echo "== no build type, Tessel's tests on, in $dir-default (configured only)"
cmake -S tests/subproject -B "$dir-default" -DTESSEL_BUILD_TESTS=ON -DCMAKE_EXPORT_COMPILE_COMMANDS=ON \
  >/dev/null
build_type=$(sed -n 's/^CMAKE_BUILD_TYPE:[A-Z]*=//p' "$dir-default/CMakeCache.txt")
[ -z "$build_type" ] || fail "the project's CMAKE_BUILD_TYPE is \"$build_type\", set by Tessel"
library=0 tests=0
while IFS= read -r cmd; do
  src=${cmd##* -c }
  case $src in
    "$root"/lib/*)
      library=$((library + 1))
      case " $cmd " in *" -O"* | *" -DNDEBUG "*) fail "$src is compiled with flags of its own: $cmd" ;; esac
      ;;
    "$root"/tests/programs/hop_rate_test.cc | "$root"/tests/programs/kernel_sweep_test.cc | \
      "$root"/programs/*)
      fail "built without Tessel's programs: $src"
      ;;
    "$root"/tests/*_test.cc) tests=$((tests + 1)) ;;
  esac
done < <(compile_commands "$dir-default")
[ "$library" -gt 0 ] || fail "no library source in the compile commands of $dir-default"
[ "$tests" -gt 0 ] || fail "no test of Tessel in the compile commands of $dir-default"
echo "subproject_check: CMAKE_BUILD_TYPE stays empty; $library library sources get no -O and no" \
  "-DNDEBUG; $tests tests configure without the programs"

echo "== TESSEL_SANITIZE=ON in $dir-sanitize (dhop_user)"
cmake -S tests/subproject -B "$dir-sanitize" -DTESSEL_SANITIZE=ON >/dev/null
cmake --build "$dir-sanitize" -j "$jobs" --target dhop_user
runtimes=$(ldd "$dir-sanitize/dhop_user")
for runtime in libasan libubsan; do
  grep -q "$runtime\.so" <<<"$runtimes" || fail "dhop_user is not linked with $runtime: $runtimes"
done
"$dir-sanitize/dhop_user" | grep '^dhop_user:'
echo "subproject_check: dhop_user links the sanitizer runtimes and agrees"
