#!/usr/bin/env bash
# Installs what is missing, configures, builds and starts the program; arguments go to the
# program (--boot starts the stored game at once, --window WIDTHxHEIGHT sizes the window).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${VESK_BUILD_DIR:-$here/build}"

bash "$here/scripts/setup.sh"
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo ${VESK_CMAKE_ARGS:-} >/dev/null
cmake --build "$build" -j "$(nproc)" --target HalvexVeskiled
exec "$build/src/main/HalvexVeskiled" "$@"
