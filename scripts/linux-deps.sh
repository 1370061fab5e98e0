#!/usr/bin/env bash
# Builds (once) the three libraries the Linux release links in, as static
# libraries, inside the Debian 11 root the release is built in (made by
# scripts/debian-root.sh), from the source packages of the Debian release this
# machine runs, so the release plays with the same library versions as the
# development build:
#   GLFW 3     X11 only; it loads libGL and the X extensions at run time
#   SDL2       audio only; it loads ALSA and PulseAudio at run time, so a
#              machine without a sound server still starts the demo
#   libopenmpt without its MP3, Vorbis and zlib decoders: the module is IT
# They go to /opt/deps-KEY in the root, KEY a hash of this script and the
# source suite, with a pkg-config beside them that answers for static
# linking. Prints the prefix (as the root sees it) on standard output.
#
# usage: scripts/linux-deps.sh ROOT
set -euo pipefail
[ $# -eq 1 ] || { echo "usage: scripts/linux-deps.sh ROOT" >&2; exit 2; }
root=$1
here=$(cd "$(dirname "$0")" && pwd)
# The sources' suite and registry: this machine's own.
suite=$(. /etc/os-release && echo "$VERSION_CODENAME")
mirror=$("$here/debian-root.sh" --mirror)
key=$( (cat "$here/linux-deps.sh" && echo "$suite") | sha256sum | cut -c1-12)
prefix=/opt/deps-$key
if [ -e "$root$prefix/.complete" ]; then
  echo "$prefix"
  exit 0
fi

exec 9>"$root/opt/.deps-lock"
flock 9
if [ ! -e "$root$prefix/.complete" ]; then
  echo "linux-deps: building GLFW, SDL2 and libopenmpt into $root$prefix" >&2
  rm -rf "$root$prefix" "$root/tmp/deps-build"
  "$here/in-root.sh" "$root" --env PREFIX="$prefix" --env JOBS="${DEPS_JOBS:-2}" \
    --env DEPS_SOURCE_LINE="deb-src $mirror $suite main" -- /bin/bash -euo pipefail -c '
    mkdir -p /tmp/deps-build "$PREFIX"
    cd /tmp/deps-build
    echo "$DEPS_SOURCE_LINE" >sources.list
    apt_sources=(-o Dir::Etc::sourcelist=/tmp/deps-build/sources.list -o Dir::Etc::sourceparts=-)
    apt-get "${apt_sources[@]}" update -qq
    apt-get "${apt_sources[@]}" source -qq --download-only glfw3 libsdl2 libopenmpt 2>&1 | grep -v unsandboxed >&2 || true
    # apt has checked every file against the signed index already.
    for dsc in *.dsc; do dpkg-source --no-check -x "$dsc" >/dev/null; done
    export CFLAGS="-O2 -fPIC" CXXFLAGS="-O2 -fPIC"

    cmake -S glfw3-*/ -B glfw-build -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$PREFIX" \
      -DBUILD_SHARED_LIBS=OFF -DGLFW_BUILD_EXAMPLES=OFF -DGLFW_BUILD_TESTS=OFF -DGLFW_BUILD_DOCS=OFF \
      -DGLFW_USE_WAYLAND=OFF >/dev/null
    cmake --build glfw-build -j"$JOBS" >/dev/null
    cmake --install glfw-build >/dev/null
    # GLFW calls libX11 itself, but its pkg-config file does not say so.
    grep -q "^Requires.private:.*x11" "$PREFIX/lib/pkgconfig/glfw3.pc" ||
      echo "Requires.private: x11" >>"$PREFIX/lib/pkgconfig/glfw3.pc"

    (cd libsdl2-*/ && ./configure -q --prefix="$PREFIX" --disable-shared --enable-static --disable-rpath \
      --disable-video --disable-render --disable-joystick --disable-haptic --disable-sensor --disable-hidapi \
      --disable-power --disable-dbus --disable-ibus --disable-libudev \
      --enable-alsa --enable-alsa-shared --enable-pulseaudio --enable-pulseaudio-shared \
      --disable-oss --disable-jack --disable-esd --disable-arts --disable-nas --disable-sndio \
      --disable-pipewire --disable-fusionsound --disable-libsamplerate --disable-diskaudio >/dev/null &&
      make -s -j"$JOBS" >/dev/null && make -s install >/dev/null)

    (cd libopenmpt-*/ && ./configure -q --prefix="$PREFIX" --disable-shared --enable-static \
      --disable-openmpt123 --disable-examples --disable-tests --disable-doxygen-doc \
      --without-zlib --without-mpg123 --without-ogg --without-vorbis --without-vorbisfile \
      --without-portaudio --without-portaudiocpp --without-pulseaudio --without-sndfile --without-flac >/dev/null &&
      make -s -j"$JOBS" >/dev/null && make -s install >/dev/null)

    # CMake asks pkg-config for each library; static archives need the
    # libraries they use themselves, which only --static lists.
    mkdir -p "$PREFIX/bin"
    printf "#!/bin/sh\nPKG_CONFIG_PATH=%s/lib/pkgconfig exec /usr/bin/pkg-config --static \"\$@\"\n" "$PREFIX" \
      >"$PREFIX/bin/pkg-config"
    chmod +x "$PREFIX/bin/pkg-config"
    for lib in glfw3 sdl2 libopenmpt; do echo "linux-deps: $lib $("$PREFIX/bin/pkg-config" --modversion $lib)" >&2; done
    cd / && rm -rf /tmp/deps-build'
  touch "$root$prefix/.complete"
fi
echo "$prefix"
