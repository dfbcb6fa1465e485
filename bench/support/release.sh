# Sourced by a benchmark's run.sh: the repository, the release tree the benchmarks build in,
# and build_release, which builds the programs a benchmark runs there.
repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
build="$repo/build/bench"

# build_release LOG TARGET...: builds the targets in the release tree; when that fails, the
# build's output (kept in $build/LOG-build.log) is printed and the benchmark ends.
build_release() {
  local log="$build/$1-build.log"
  shift
  # GCC 12 warns falsely at -O3 in code that is clean at the test build's level: warnings stay warnings here.
  cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUARNVEL_BENCH=ON -DQUARNVEL_TESTS=OFF \
    -DQUARNVEL_WERROR=OFF >/dev/null
  if ! cmake --build "$build" --parallel 3 --target "$@" >"$log" 2>&1; then
    cat "$log" >&2
    exit 1
  fi
}
