# shellcheck shell=bash
# Sourced by the scripts in bench/ and tools/ that use a build or time runs. Not a program itself.
#
# Every script names the builds the same way: KORVANI_BUILD_DIR is the Linux build (default
# build/ in the project folder, the dev preset's), KORVANI_CROSS_DIR the Windows cross build
# (default KORVANI_BUILD_DIR/mingw, the mingw preset's). Sourcing sets both, as absolute paths, in
# korvani_build_dir and korvani_cross_dir; a script's arguments are what it works on (a size, a
# file, the stages), never where a build is, except for the cross test's stages, which ctest runs
# on the folder it names.
#
#   korvani_need SET TOOL...     exits with 77 (skipped) when a command or program is missing;
#                                SET is the tools/install-deps.sh set that installs it
#   korvani_configure            configures the Linux build with the dev preset unless it is
#                                configured already
#   korvani_build TARGET...      builds the targets in the Linux build (configured first) unless
#                                all of them are in its bin/ already
#   korvani_cross_build TARGET...
#                                brings the targets of the cross build up to date; a new one is
#                                made by tools/cross-test.sh's build stage, with its Wine prefix
#   korvani_median FILE [COLUMN] the median of a column of numbers (default the first)
#   korvani_best FILE [COLUMN]   its smallest value
#   korvani_largest FILE [COLUMN]
#                                its largest value
#   korvani_ratio A B            A / B with two decimals (0 when B is 0)

korvani_source_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
korvani_build_dir=$(realpath -m "${KORVANI_BUILD_DIR:-$korvani_source_dir/build}")
korvani_cross_dir=$(realpath -m "${KORVANI_CROSS_DIR:-$korvani_build_dir/mingw}")

korvani_need() {
    local set=$1 tool
    shift
    for tool in "$@"; do
        if ! command -v "$tool" >/dev/null; then
            echo "skipped: $tool is missing (tools/install-deps.sh $set)"
            exit 77
        fi
    done
}

korvani_configure() {
    if [ ! -f "$korvani_build_dir/CMakeCache.txt" ]; then
        (cd "$korvani_source_dir" && cmake --preset dev -B "$korvani_build_dir" >/dev/null)
    fi
}

korvani_build() {
    local target
    for target in "$@"; do
        if [ ! -x "$korvani_build_dir/bin/$target" ]; then
            korvani_configure
            cmake --build "$korvani_build_dir" --target "$@"
            return
        fi
    done
}

korvani_cross_build() {
    if [ -f "$korvani_cross_dir/CMakeCache.txt" ]; then
        cmake --build "$korvani_cross_dir" --target "$@"
    else
        "$korvani_source_dir/tools/cross-test.sh" "$korvani_cross_dir" build
    fi
}

# The column $2 (default 1) of the file $1, sorted as numbers.
korvani_sorted_column() {
    awk -v c="${2:-1}" '{print $c}' "$1" | sort -g
}

korvani_median() {
    korvani_sorted_column "$@" | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'
}

korvani_best() {
    korvani_sorted_column "$@" | head -n 1
}

korvani_largest() {
    korvani_sorted_column "$@" | tail -n 1
}

korvani_ratio() {
    awk -v a="$1" -v b="$2" 'BEGIN {printf "%.2f", (b > 0 ? a / b : 0)}'
}
