#!/usr/bin/env bash
# Builds the libraries the demo links (GLFW, SDL2, libopenmpt), or those the
# sync editor adds to them (Dear ImGui), as static libraries from Debian's own
# source packages, at the versions this machine's suite has and patched as
# Debian patches them, for one target:
#
#   scripts/build-deps.sh windows-x86_64 [demo|editor]
#       (mingw-w64, the only target today; the demo's set when none is named)
#
# The result is kept outside the work tree, in
#   ${QUARNEL_CACHE:-~/.cache/quarnel}/deps/TARGET[-SET]-KEY/{include,lib,lib/pkgconfig}
# where KEY stands for the set's source versions, the toolchain's version and
# this recipe's version, so a second run takes seconds and a change of any of
# them builds afresh. Each set has its key, so a new Dear ImGui does not build
# libopenmpt (a quarter of an hour) again. The script prints the prefix as its
# last line of output.
#
# A target is a function that sets the compilers, the configure host and the
# CMake toolchain; a native static build for Linux would be one more of them.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

target=${1:-windows-x86_64}
group=${2:-demo}
jobs=${JOBS:-2}
cache=${QUARNEL_CACHE:-$HOME/.cache/quarnel}/deps

sudo=()
if [ "$(id -u)" -ne 0 ]; then sudo=(sudo); fi

# Each set's Debian source packages, the recipe's version (raise it when the
# set's build steps below change what they make) and the name its prefix takes.
case "$group" in
  demo) sources=(glfw3 libsdl2 libopenmpt) recipe=2 name=$target ;;
  editor) sources=(imgui) recipe=1 name=$target-editor ;;
  *) echo "build-deps: unknown set '$group' (known: demo, editor)" >&2; exit 2 ;;
esac

log() { echo "build-deps: $*" >&2; }

target_windows_x86_64() {
  triplet=x86_64-w64-mingw32
  host_args=(--host="$triplet")
  cc=$triplet-gcc-posix
  cxx=$triplet-g++-posix
  cmake_args=(-DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake")
  toolchain_packages=(g++-mingw-w64-x86-64-posix mingw-w64-x86-64-dev binutils-mingw-w64-x86-64)
}

case "$target" in
  windows-x86_64) target_windows_x86_64 ;;
  *) echo "build-deps: unknown target '$target' (known: windows-x86_64)" >&2; exit 2 ;;
esac

# Adds deb-src lines for the suites the machine's apt sources already name,
# so that apt-get source can fetch the sources (once).
ensure_source_lines() {
  local list=/etc/apt/sources.list.d/quarnel-deb-src.sources
  if apt-get source --print-uris glfw3 >/dev/null 2>&1; then return; fi
  log "adding deb-src lines derived from the machine's apt sources"
  local tmp
  tmp=$(mktemp)
  local f
  for f in /etc/apt/sources.list.d/*.sources; do
    [ "$f" = "$list" ] && continue
    sed -e 's/^Types:.*/Types: deb-src/' "$f" >> "$tmp"
    echo >> "$tmp"
  done
  if [ -f /etc/apt/sources.list ]; then
    sed -n 's/^deb \(.*\)$/deb-src \1/p' /etc/apt/sources.list > "$tmp.list"
    [ -s "$tmp.list" ] && "${sudo[@]}" install -m 644 "$tmp.list" /etc/apt/sources.list.d/quarnel-deb-src.list
    rm -f "$tmp.list"
  fi
  "${sudo[@]}" install -m 644 "$tmp" "$list"
  rm -f "$tmp"
  "${sudo[@]}" apt-get update -qq -o DPkg::Lock::Timeout=900
}

# The version apt-get source would fetch for a source package.
source_version() {
  apt-get source --print-uris "$1" 2>/dev/null |
    sed -n "s/^'[^']*' \\($1\\)_\\([^ ]*\\)\\.dsc .*/\\2/p" | head -n1
}

toolchain_version() {
  local p
  for p in "${toolchain_packages[@]}"; do
    printf ' %s=%s' "$p" "$(dpkg-query -W -f='${Version}' "$p")"
  done
}

ensure_source_lines

declare -A version
key_text="recipe=$recipe target=$target$(toolchain_version)"
[ "$group" = demo ] || key_text="set=$group $key_text"
for s in "${sources[@]}"; do
  version[$s]=$(source_version "$s")
  if [ -z "${version[$s]}" ]; then
    echo "build-deps: apt-get source cannot find '$s'" >&2
    exit 1
  fi
  key_text+=" $s=${version[$s]}"
done
key=$(printf '%s' "$key_text" | sha256sum | cut -c1-16)
prefix=$cache/$name-$key

if [ -f "$prefix/.complete" ]; then
  log "cached: $prefix"
  echo "$prefix"
  exit 0
fi

log "building $key_text"
log "into $prefix"
start=$SECONDS
work=$cache/work-$name-$key
rm -rf "$work"
mkdir -p "$work/src" "$work/stage"
stage=$work/stage

# Fetches and unpacks one source package with Debian's patches applied;
# prints the unpacked folder.
fetch() {
  local s=$1
  local srcdir=$cache/src/${s}_${version[$s]}
  if [ ! -f "$srcdir/.unpacked" ]; then
    rm -rf "$srcdir"
    mkdir -p "$srcdir"
    (cd "$srcdir" && apt-get source -qq "$s=${version[$s]}" >&2)
    touch "$srcdir/.unpacked"
  fi
  find "$srcdir" -mindepth 1 -maxdepth 1 -type d | head -n1
}

# No debug information, and no path of this machine in what the libraries
# bring into a program (their assertions name their source files).
common_flags="-O2 -g0 -ffile-prefix-map=$cache/src=src -ffile-prefix-map=$work=build"

build_glfw() {
  local src
  src=$(fetch glfw3)
  cmake -S "$src" -B "$work/glfw" -G Ninja "${cmake_args[@]}" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_C_FLAGS_RELEASE="$common_flags -DNDEBUG" \
    -DCMAKE_INSTALL_PREFIX="$prefix" -DBUILD_SHARED_LIBS=OFF \
    -DGLFW_BUILD_EXAMPLES=OFF -DGLFW_BUILD_TESTS=OFF -DGLFW_BUILD_DOCS=OFF >&2
  cmake --build "$work/glfw" -j"$jobs" >&2
  DESTDIR=$stage cmake --install "$work/glfw" >&2
}

# SDL2 plays the sound only: the subsystems for input devices and sensors are
# left out. Video stays: on Windows SDL's core calls into its video driver.
build_sdl2() {
  local src
  src=$(fetch libsdl2)
  cmake -S "$src" -B "$work/sdl2" -G Ninja "${cmake_args[@]}" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_C_FLAGS_RELEASE="$common_flags -DNDEBUG" \
    -DCMAKE_INSTALL_PREFIX="$prefix" -DSDL_SHARED=OFF -DSDL_STATIC=ON -DSDL_TEST=OFF \
    -DSDL_JOYSTICK=OFF -DSDL_HAPTIC=OFF -DSDL_HIDAPI=OFF -DSDL_SENSOR=OFF -DSDL_POWER=OFF >&2
  cmake --build "$work/sdl2" -j"$jobs" >&2
  DESTDIR=$stage cmake --install "$work/sdl2" >&2
}

# libopenmpt with none of its optional decoders: the show's module is an IT
# file, which needs neither zlib, MP3 nor Vorbis.
build_openmpt() {
  local src
  src=$(fetch libopenmpt)
  mkdir -p "$work/openmpt"
  (cd "$work/openmpt" &&
    "$src/configure" "${host_args[@]}" --prefix="$prefix" CC="$cc" CXX="$cxx" \
      CFLAGS="$common_flags" CXXFLAGS="$common_flags" \
      --disable-shared --enable-static --disable-openmpt123 --disable-examples \
      --disable-tests --disable-doxygen-doc \
      --without-zlib --without-mpg123 --without-ogg --without-vorbis --without-vorbisfile \
      --without-portaudio --without-portaudiocpp --without-pulseaudio \
      --without-sndfile --without-flac >&2 &&
    make -j"$jobs" >&2 &&
    make install DESTDIR="$stage" >&2)
}

timed() {
  local t=$SECONDS
  "$@"
  log "$1: $((SECONDS - t)) s"
}

# Dear ImGui's core as its upstream builds it, with its own copies of the
# font rasteriser and rectangle packer (Debian's library takes them from its
# libstb, which has no cross build); the GLFW and OpenGL 3 backends are
# installed as sources, as Debian ships them, for the editor to compile.
build_imgui() {
  local src
  src=$(fetch imgui)
  local f objects=()
  mkdir -p "$work/imgui"
  for f in imgui imgui_draw imgui_tables imgui_widgets imgui_demo; do
    $cxx -std=c++17 $common_flags -DNDEBUG -I"$src" -c "$src/$f.cpp" -o "$work/imgui/$f.o" >&2
    objects+=("$work/imgui/$f.o")
  done
  local out=$stage$prefix
  mkdir -p "$out/lib/pkgconfig" "$out/include/imgui/backends" "$out/share/imgui/backends"
  "$triplet-ar" rcsD "$out/lib/libimgui.a" "${objects[@]}"
  install -m 644 "$src"/imconfig.h "$src"/imgui.h "$src"/imgui_internal.h "$src"/imstb_*.h "$out/include/imgui/"
  for f in imgui_impl_glfw imgui_impl_opengl3; do
    install -m 644 "$src/backends/$f.h" "$out/include/imgui/backends/"
    install -m 644 "$src/backends/$f.cpp" "$out/share/imgui/backends/"
  done
  install -m 644 "$src/backends/imgui_impl_opengl3_loader.h" "$out/include/imgui/backends/"
  local upstream=${version[imgui]%%+*}
  sed -e "s|@prefix@|$prefix|; s|@libdir@|lib|; s|@includedir@|include/imgui|; s|@version@|$upstream|" \
    -e '/^Requires:/d' "$src/imgui.pc.in" >"$out/lib/pkgconfig/imgui.pc"
}

case "$group" in
  demo)
    timed build_glfw
    timed build_sdl2
    timed build_openmpt
    ;;
  editor) timed build_imgui ;;
esac

rm -rf "$prefix"
mkdir -p "$(dirname "$prefix")"
mv "$stage$prefix" "$prefix"
printf '%s\n' "$key_text" > "$prefix/versions.txt"
touch "$prefix/.complete"
rm -rf "$work"
log "built in $((SECONDS - start)) s"
echo "$prefix"
