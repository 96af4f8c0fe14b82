#!/bin/sh
# Installs the Debian packages the build needs, and does nothing when all are present.
# With the argument fuzz, those of the fuzzing build as well.
set -e
PKGS="cmake make g++ googletest libbenchmark-dev g++-powerpc-linux-gnu qemu-user \
libtomlplusplus-dev libcli11-dev nlohmann-json3-dev \
zlib1g-dev libfec-dev python3-crcmod"
# `make fuzz` also needs clang and its libFuzzer runtime.
[ "$1" = "fuzz" ] && PKGS="$PKGS clang libclang-rt-dev"
missing=""
for p in $PKGS; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
[ -z "$missing" ] && exit 0
echo "installing:$missing"
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
$SUDO apt-get update
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y $missing
