#!/usr/bin/env bash
# The archive address the setup script reads from one-line sources lists, case by case.
set -euo pipefail
source "$1"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
failures=0

# expect <address> <list lines...>: the lines form one sources list.
expect() {
  local want="$1"
  shift
  printf '%s\n' "$@" > "$work/sources.list"
  local got
  got="$(archive_uri_from_list "$work/sources.list")"
  if [[ "$got" != "$want" ]]; then
    echo "FAILED: wanted '$want', got '$got' from:" >&2
    printf '  %s\n' "$@" >&2
    failures=$((failures + 1))
  fi
}

expect "http://a.example/debian" "deb http://a.example/debian bookworm main"
expect "http://b.example/debian" \
  "deb [arch=amd64 signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://b.example/debian bookworm main"
expect "http://c.example/debian/" \
  "deb cdrom:[Debian GNU/Linux 12.5.0 _Bookworm_ - Official amd64 DVD Binary-1 20240210-11:28]/ bookworm contrib main" \
  "deb http://c.example/debian/ bookworm main"
expect "http://d.example/debian" \
  "# deb http://commented.example/debian bookworm main" \
  "deb-src http://source.example/debian bookworm main" \
  "deb http://security.debian.org/debian-security bookworm-security main" \
  "  deb [ trusted=yes ]	http://d.example/debian bookworm main"
expect "" "deb [trusted=yes] cdrom:[Debian GNU/Linux 12 _Bookworm_]/ bookworm main"
expect "" "# nothing but comments"

# A list that does not exist gives nothing, without failing.
[[ -z "$(archive_uri_from_list "$work/missing.list")" ]] || { echo "FAILED: a missing list gave an address" >&2; failures=$((failures + 1)); }

exit $((failures != 0))
