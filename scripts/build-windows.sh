#!/usr/bin/env bash
# Builds the Windows demo: build-windows/run/demo.exe beside the same data as
# the Linux build's build/run/.
#
# usage: scripts/build-windows.sh [--build-dir DIR] [--native-build DIR]
#   --build-dir     where the cross build goes (build-windows/)
#   --native-build  the Linux build whose tools made the data (build/); its
#                   data targets are built first, configured like build.sh
# The libraries come from scripts/build-deps.sh (cached; built on first use).
# Compiler paths are mapped away, so the executable holds no path of this machine.
# DEMO_WERROR=ON makes a warning of the project's code an error, as in build.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
source_dir=$PWD
build_dir=build-windows
native_dir=build
while [ $# -gt 0 ]; do
  case $1 in
    --build-dir) build_dir=$2; shift 2 ;;
    --native-build) native_dir=$2; shift 2 ;;
    *) echo "usage: scripts/build-windows.sh [--build-dir DIR] [--native-build DIR]" >&2; exit 2 ;;
  esac
done
bash scripts/install-deps.sh
mkdir -p "$build_dir"
build_dir=$(cd "$build_dir" && pwd)

# The data is made by the native build's own programs.
if [ ! -f "$native_dir/CMakeCache.txt" ]; then
  cmake -S . -B "$native_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDEMO_WERROR="${DEMO_WERROR:-OFF}" >/dev/null
fi
cmake --build "$native_dir" -j"${JOBS:-$(nproc)}" \
  --target soundtrack stage_shaders show_tracks blobs_data_files trithing_models font_atlas >/dev/null
native_run=$(cd "$native_dir/run" && pwd)

deps=$(bash scripts/build-deps.sh windows-x86_64 | tail -n1)
editor_deps=$(bash scripts/build-deps.sh windows-x86_64 editor | tail -n1)

# pkg-config's answers are kept in CMake's cache: new libraries, a new cache.
if ! grep -qxF "DEMO_DEPS:PATH=$deps" "$build_dir/CMakeCache.txt" 2>/dev/null ||
  ! grep -qxF "DEMO_EDITOR_DEPS:PATH=$editor_deps" "$build_dir/CMakeCache.txt"; then
  rm -f "$build_dir/CMakeCache.txt"
fi
prefix_maps="-ffile-prefix-map=$source_dir=. -ffile-prefix-map=$build_dir=build -ffile-prefix-map=$deps=deps -ffile-prefix-map=$editor_deps=deps"
cmake -S . -B "$build_dir" -DCMAKE_TOOLCHAIN_FILE="$source_dir/cmake/mingw-w64.cmake" \
  -DCMAKE_BUILD_TYPE=Release -DDEMO_WERROR="${DEMO_WERROR:-OFF}" -DDEMO_NATIVE_RUN_DIR="$native_run" -DDEMO_DEPS:PATH="$deps" -DDEMO_EDITOR_DEPS:PATH="$editor_deps" \
  -DCMAKE_C_FLAGS="$prefix_maps" -DCMAKE_CXX_FLAGS="$prefix_maps" >/dev/null
cmake --build "$build_dir" -j"${JOBS:-$(nproc)}"
echo "build-windows: $build_dir/run/demo.exe"
