#!/bin/bash
# Installs the Debian packages the build and the tests need, if missing.
#   install-deps.sh          everything: the simulator, the tests, the
#                            benches, the ARM builds, the sanitizers, fuzzing
#   install-deps.sh --sim    only what building voxa-sim and the demo card
#                            needs (what ./start.sh uses)
set -euo pipefail

# Building the tree at all (CMake looks for the test and bench libraries
# when it configures), voxa-sim and voxa-img.
SIM_PACKAGES=(
  build-essential cmake ninja-build pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev libpixman-1-dev
  libcli11-dev libpng-dev libfreetype-dev fonts-liberation2
  libsdl2-dev libtomlplusplus-dev python3
)
# The rest of the checks: card images, the cross compiler and the emulated
# board, valgrind for the benches, clang for the fuzz targets, screenshots
# compared, pyserial for the remote serial port's client.
REST_PACKAGES=(
  dosfstools mtools fdisk imagemagick valgrind python3-serial
  gcc-arm-none-eabi libnewlib-arm-none-eabi libstdc++-arm-none-eabi-newlib
  clang libclang-rt-14-dev llvm qemu-system-arm
)

case "${1:-}" in
  --sim) PACKAGES=("${SIM_PACKAGES[@]}") ;;
  "") PACKAGES=("${SIM_PACKAGES[@]}" "${REST_PACKAGES[@]}") ;;
  *)
    echo "usage: $0 [--sim]" >&2
    exit 2
    ;;
esac

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO=sudo
$SUDO apt-get update -q
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
