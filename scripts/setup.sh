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
  zip libzip-dev libasmjit-dev libcapstone-dev libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth x11-utils xdotool imagemagick libx11-dev
  gcc-mips-linux-gnu binutils-mips-linux-gnu libc6-dev-mips-cross qemu-user
  clang libclang-rt-14-dev
  g++-mingw-w64-x86-64 directx-headers-dev
  zenity xdg-utils fonts-dejavu-core python3
  python3-fonttools fonts-lato fonts-symbola
)

install_debian_packages() {
  local p missing=()
  for p in "${debian_packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  if ((${#missing[@]})); then
    echo "setup: installing ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq --no-install-recommends "${missing[@]}"
  fi
}

# Header-only and static packages that Debian 12 lacks, taken from Debian 13 through
# a private apt configuration and unpacked into third_party/trixie. Pinned to the versions the
# project was built and checked with.
trixie_packages=(
  libvulkan-memory-allocator-dev=3.2.1+dfsg-1
  libimgui-dev=1.90.1+ds-1
  libnanosvg-dev=0.0~git20241219.ea6a6ac-1
)

# The archive address of a one-line sources list: the first "deb" line that names neither a
# CD-ROM nor the security archive; options in brackets may come before the address.
archive_uri_from_list() {
  awk '
    $1 == "deb" {
      line = $0
      sub(/^[ \t]*deb[ \t]+(\[[^]]*\][ \t]+)?/, "", line)
      split(line, fields, /[ \t]+/)
      if (fields[1] ~ /^cdrom:/ || fields[1] ~ /security/) next
      print fields[1]
      exit
    }' "$@" 2>/dev/null || true
}

# The version of a package unpacked into third_party/trixie, from its Debian changelog (the
# pinned packages have no rebuild suffix, so the source version is theirs).
unpacked_version() {
  zcat "$third/usr/share/doc/$1/changelog.Debian.gz" 2>/dev/null | sed -n '1s/^[^(]*(\([^)]*\)).*/\1/p' || true
}

pinned_packages_unpacked() {
  [[ -f "$third/.complete" ]] || return 1
  local pinned
  for pinned in "${trixie_packages[@]}"; do
    [[ "$(unpacked_version "${pinned%%=*}")" == "${pinned#*=}" ]] || return 1
  done
}

fetch_trixie_packages() {
  local uri
  uri=$(awk '/^URIs:/ {print $2; exit}' /etc/apt/sources.list.d/debian.sources 2>/dev/null || true)
  if [[ -z "$uri" ]]; then
    uri=$(archive_uri_from_list /etc/apt/sources.list /etc/apt/sources.list.d/*.list)
  fi
  [[ -n "$uri" ]] || { echo "setup: no Debian archive URI found in the apt sources" >&2; exit 1; }
  local keyring=/usr/share/keyrings/debian-archive-keyring.gpg
  local work="$here/third_party/.apt"
  rm -rf "$work"
  mkdir -p "$work/lists/partial" "$work/cache/archives/partial" "$work/debs" "$work/sourceparts"
  printf 'Types: deb\nURIs: %s\nSuites: trixie\nComponents: main\nSigned-By: %s\n' "$uri" "$keyring" \
    > "$work/sourceparts/trixie.sources"
  local aptopts=(
    -o "Dir::Etc::SourceList=/dev/null"
    -o "Dir::Etc::SourceParts=$work/sourceparts"
    -o "Dir::State::Lists=$work/lists"
    -o "Dir::Cache=$work/cache"
    -o "Dir::State::Status=/var/lib/dpkg/status"
    -o "APT::Architecture=amd64"
    -o "Debug::NoLocking=1"
    -o "APT::Sandbox::User=root"
  )
  apt-get "${aptopts[@]}" update -qq
  local pinned unavailable=()
  for pinned in "${trixie_packages[@]}"; do
    # A missing version gives no record (and status 0).
    [[ -n "$(apt-cache "${aptopts[@]}" show "$pinned" 2>/dev/null)" ]] || unavailable+=("$pinned")
  done
  if ((${#unavailable[@]})); then
    rm -rf "$work"
    echo "setup: the Debian 13 archive at $uri no longer has ${unavailable[*]}, the versions this" \
      "project was built with. Unpack those packages (snapshot.debian.org keeps them) into $third" \
      "with dpkg -x and create $third/.complete." >&2
    exit 1
  fi
  (cd "$work/debs" && apt-get "${aptopts[@]}" download "${trixie_packages[@]}")
  rm -rf "$third"
  mkdir -p "$third"
  local deb
  for deb in "$work"/debs/*.deb; do dpkg -x "$deb" "$third"; done
  rm -rf "$work"
  touch "$third/.complete"
}

main() {
  install_debian_packages
  pinned_packages_unpacked || fetch_trixie_packages
  echo "setup: all dependencies present"
}

# Sourced by its tests for the functions above.
if [[ "${BASH_SOURCE[0]}" == "$0" ]]; then
  main
fi
