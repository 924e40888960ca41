#!/usr/bin/env bash
# Runs every GoogleTest binary that CTest knows in a build folder whole, as one process with no
# filter, so a test that leaves state behind fails here even when CTest's process per test hides
# it. Each binary gets the environment and working folder CTest gives its tests and, when any of
# its tests is labelled "window" or "gpu", an X server of its own from xvfb-run.
# Prints each binary's status and seconds as it ends, then "N passed, N failed"; fails when any
# binary fails or outlives its time limit (three times its tests' CTest limit unless -t says).
# Each binary's output is kept in <build>/Testing/binaries/<binary>.log.
#
# Usage: scripts/run_test_binaries.sh [-j jobs] [-t seconds] [-o regex] <build folder>
# -o keeps the binaries whose names the extended regular expression matches.
set -uo pipefail

usage() {
    echo "usage: $0 [-j jobs] [-t seconds] [-o regex] <build folder>" >&2
    exit 2
}

jobs="$(nproc)"
limit=""
only=""
while getopts "j:t:o:" option; do
    case "$option" in
        j) jobs="$OPTARG" ;;
        t) limit="$OPTARG" ;;
        o) only="$OPTARG" ;;
        *) usage ;;
    esac
done
shift $((OPTIND - 1))
[ $# -eq 1 ] || usage
build="$(cd "$1" && pwd)" || exit 2

export VK_ICD_FILENAMES="${VK_ICD_FILENAMES:-/usr/share/vulkan/icd.d/lvp_icd.x86_64.json}"
export SDL_AUDIODRIVER="${SDL_AUDIODRIVER:-dummy}"

logs="$build/Testing/binaries"
mkdir -p "$logs"

# One line per binary: its name, then the shell command that runs it whole. Binaries with more
# tests come first, so the long ones do not start last.
plan="$(cd "$build" && ctest --show-only=json-v1 2>/dev/null | python3 -c '
import json, re, shlex, sys

limit, only = sys.argv[1], re.compile(sys.argv[2])
binaries = {}
for test in json.load(sys.stdin)["tests"]:
    command = test.get("command") or []
    if not any(arg.startswith("--gtest_filter=") for arg in command):
        continue
    if not only.search(command[0].rsplit("/", 1)[-1]):
        continue
    props = {p["name"]: p["value"] for p in test.get("properties", [])}
    entry = binaries.setdefault(command[0], {"env": [], "dir": props.get("WORKING_DIRECTORY", ""),
                                             "display": False, "timeout": 0, "tests": 0})
    entry["tests"] += 1
    for variable in props.get("ENVIRONMENT", []):
        if variable not in entry["env"]:
            entry["env"].append(variable)
    labels = props.get("LABELS", [])
    entry["display"] |= bool({"window", "gpu"} & set(labels if isinstance(labels, list) else [labels]))
    entry["timeout"] = max(entry["timeout"], int(float(props.get("TIMEOUT", 300))))

for index, (binary, entry) in enumerate(sorted(binaries.items(), key=lambda item: -item[1]["tests"])):
    seconds = limit or str(3 * entry["timeout"])
    command = ["timeout", "-k", "30", seconds, "env", *entry["env"]]
    if entry["display"]:
        # Spread starting display numbers so servers started at once do not race for one.
        command += ["xvfb-run", "-a", "-n", str(200 + 7 * index), "-s", "-screen 0 1920x1080x24 -noreset"]
    command.append(binary)
    folder = entry["dir"] or "."
    print(binary.rsplit("/", 1)[-1] + "\t" + "cd " + shlex.quote(folder) + " && exec " + shlex.join(command))
' "$limit" "$only")"
if [ -z "$plan" ]; then
    echo "no GoogleTest binaries found in $build (is it built?)" >&2
    exit 2
fi

passed=0
failed=0
declare -A started_at=() names=()

report() {
    local pid="$1" status="$2"
    local name="${names[$pid]}" seconds=$((SECONDS - started_at[$pid]))
    if [ "$status" -eq 0 ]; then
        printf '%-8s %-50s %5d s\n' "passed" "$name" "$seconds"
        passed=$((passed + 1))
    else
        local what="failed"
        [ "$status" -eq 124 ] || [ "$status" -eq 137 ] && what="timeout"
        printf '%-8s %-50s %5d s  (exit %d, %s)\n' "$what" "$name" "$seconds" "$status" "$logs/$name.log"
        # gtest's summary names each failed test once, without its time.
        grep -E '^\[  FAILED  \] [^ ]+\.[^ ]+' "$logs/$name.log" | grep -Ev ' ms\)$' | cut -c1-160 |
            sed 's/^/           /' | head -20
        failed=$((failed + 1))
    fi
    unset "names[$pid]" "started_at[$pid]"
}

# Waits for any one running binary and reports it.
reap_one() {
    local pid status
    wait -n -p pid "${!names[@]}"
    status=$?
    report "$pid" "$status"
}

while IFS=$'\t' read -r name command; do
    while [ "${#names[@]}" -ge "$jobs" ]; do reap_one; done
    bash -c "$command" >"$logs/$name.log" 2>&1 </dev/null &
    names[$!]="$name"
    started_at[$!]=$SECONDS
done <<<"$plan"
while [ "${#names[@]}" -gt 0 ]; do reap_one; done

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
