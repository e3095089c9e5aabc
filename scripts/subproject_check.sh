#!/usr/bin/env bash
# Builds tests/subproject, a user's project that takes Tessel with
# add_subdirectory and sets no compiler flags of its own, as a Release build
# configured with -DCMAKE_CXX_FLAGS_RELEASE="-O2 -g", and runs its one Dhop.
# Fails unless
#   every library source is compiled with exactly the user's "-O2 -g" (no
#   -O3, no -DNDEBUG) and the flags the library asks for;
#   the user's source gets the library's usage requirements (-mavx2 -mfma
#   -ffp-contract=off, and -fno-tree-vectorize where the library has it) and
#   none of its warnings;
#   no test or benchmark of Tessel is built;
#   dhop_user exits 0 (the portable and the optimised kernels agree).
#   BUILD_DIR=dir   the build directory (default build-subproject)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
bash scripts/deps.sh
dir=${BUILD_DIR:-build-subproject}
cmake -S tests/subproject -B "$dir" -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE="-O2 -g" \
  -DCMAKE_EXPORT_COMPILE_COMMANDS=ON >/dev/null
cmake --build "$dir" -j "$(nproc)"

fail() {
  echo "subproject_check: $*" >&2
  exit 1
}
# One compile command per line, as "<command> -c <source>".
commands=$(sed -n 's/^ *"command": "\(.*\)",\{0,1\}$/\1/p' "$dir/compile_commands.json")
[ -n "$commands" ] || fail "no compile commands in $dir/compile_commands.json"
library=0 user=0 lib_vectorize=0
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
    "$root"/tests/subproject/*)
      user=$((user + 1))
      user_cmd=$cmd
      ;;
    "$root"/tests/* | "$root"/benchmarks/*)
      fail "a test or benchmark is built in a subproject: $src"
      ;;
  esac
done <<<"$commands"
[ "$library" -gt 0 ] || fail "no library source in the compile commands"
[ "$user" = 1 ] || fail "expected one user source, found $user"
flags="-mavx2 -mfma -ffp-contract=off"
[ "$lib_vectorize" = 1 ] && flags="$flags -fno-tree-vectorize"
for flag in $flags; do
  case " $user_cmd " in *" $flag "*) ;; *) fail "the user's source does not get $flag: $user_cmd" ;; esac
done
case " $user_cmd " in *" -Wall "* | *" -Wextra "*) fail "the user's source gets Tessel's warnings: $user_cmd" ;; esac
echo "subproject_check: $library library sources compiled with -O2 -g; the user's source gets $flags"

"$dir/dhop_user" | grep '^dhop_user:'
