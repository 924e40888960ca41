#!/usr/bin/env bash
# Installs every build and test dependency on a Debian 12 machine (run as root).
# Idempotent: when everything is present it only checks and returns.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
third="$here/third_party/trixie"

debian_packages=(
  build-essential cmake ninja-build pkg-config git ca-certificates
  libsdl2-dev libfreetype-dev nlohmann-json3-dev libfmt-dev libstb-dev libxxhash-dev
  libzstd-dev zlib1g-dev libconcurrentqueue-dev libvulkan-volk-dev libvulkan-dev
  mesa-vulkan-drivers vulkan-validationlayers spirv-headers glslang-tools spirv-tools
  libzip-dev libasmjit-dev libcapstone-dev libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth x11-utils imagemagick libx11-dev
  gcc-mips-linux-gnu binutils-mips-linux-gnu libc6-dev-mips-cross qemu-user
  clang libclang-rt-14-dev
  g++-mingw-w64-x86-64 directx-headers-dev
  zenity fonts-dejavu-core python3
)

missing=()
for p in "${debian_packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# Header-only and static packages that Debian 12 lacks, taken from Debian 13 through
# a private apt configuration and unpacked into third_party/trixie.
trixie_packages=(libvulkan-memory-allocator-dev libimgui-dev libnanosvg-dev)
stamp="$third/.complete"
if [[ ! -f "$stamp" ]]; then
  uri=$(awk '/^URIs:/ {print $2; exit}' /etc/apt/sources.list.d/debian.sources 2>/dev/null || true)
  if [[ -z "$uri" ]]; then
    uri=$(awk '$1 == "deb" && $0 !~ /security/ {print $2; exit}' /etc/apt/sources.list 2>/dev/null || true)
  fi
  [[ -n "$uri" ]] || { echo "setup: no Debian archive URI found in the apt sources" >&2; exit 1; }
  keyring=/usr/share/keyrings/debian-archive-keyring.gpg
  work="$here/third_party/.apt"
  rm -rf "$work" "$third"
  mkdir -p "$work/lists/partial" "$work/cache/archives/partial" "$work/debs" "$third"
  printf 'Types: deb\nURIs: %s\nSuites: trixie\nComponents: main\nSigned-By: %s\n' "$uri" "$keyring" \
    > "$work/trixie.sources"
  aptopts=(
    -o "Dir::Etc::SourceList=/dev/null"
    -o "Dir::Etc::SourceParts=$work/sourceparts"
    -o "Dir::State::Lists=$work/lists"
    -o "Dir::Cache=$work/cache"
    -o "Dir::State::Status=/var/lib/dpkg/status"
    -o "APT::Architecture=amd64"
    -o "Debug::NoLocking=1"
    -o "APT::Sandbox::User=root"
  )
  mkdir -p "$work/sourceparts"
  mv "$work/trixie.sources" "$work/sourceparts/trixie.sources"
  apt-get "${aptopts[@]}" update -qq
  (cd "$work/debs" && apt-get "${aptopts[@]}" download "${trixie_packages[@]}")
  for deb in "$work"/debs/*.deb; do dpkg -x "$deb" "$third"; done
  rm -rf "$work"
  touch "$stamp"
fi
echo "setup: all dependencies present"
