#!/usr/bin/env bash
# Installs what is missing, configures, builds and runs every test through CTest.
# Window tests get an X server from xvfb-run; GPU tests run on lavapipe.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${VESK_BUILD_DIR:-$here/build}"

bash "$here/scripts/setup.sh"
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo ${VESK_CMAKE_ARGS:-} >/dev/null
cmake --build "$build" -j "$(nproc)"

export VK_ICD_FILENAMES=/usr/share/vulkan/icd.d/lvp_icd.x86_64.json
export SDL_AUDIODRIVER="${SDL_AUDIODRIVER:-dummy}"
jobs="$(nproc)"
# ctest prints its summary last; its exit status is the script's.
cd "$build"
# A random first display number keeps concurrent runs on one machine off each other's servers;
# -noreset keeps the server from resetting (and refusing connections) whenever its last client leaves.
exec xvfb-run -a -n "$((100 + RANDOM % 800))" -s "-screen 0 1920x1080x24 -noreset" ctest --output-on-failure --no-label-summary -j "$jobs" ${VESK_CTEST_ARGS:-}
