#!/usr/bin/env bash
# Installs what is missing: Debian packages with apt-get, Python packages into .venv. Quick when
# everything is already there.
#
#   scripts/setup.sh run    what building the module and running the examples needs
#   scripts/setup.sh test   that, and what the tests, the sanitizers, the fuzzers and the wheel need
set -euo pipefail
cd "$(dirname "$0")/.."

stage=${1:-test}
# The compiler, the YAML reader, and the interpreter with venv and headers (a fresh Debian has none).
run_debian=(g++ make pkg-config libyaml-dev python3 python3-venv python3-dev ccache)
# C++ tests, the Unicode tables' source, a real PostgreSQL, libFuzzer and the sanitizer runtimes of
# clang, the format check, and the Java runtime of Apache Spark.
test_debian=(libgtest-dev unicode-data postgresql clang-19 libclang-rt-19-dev clang-format-19
             openjdk-17-jre-headless)
case "$stage" in
  run) debian_packages=("${run_debian[@]}") requirements=requirements-run.txt ;;
  test) debian_packages=("${run_debian[@]}" "${test_debian[@]}") requirements=requirements-dev.txt ;;
  *) echo "usage: scripts/setup.sh run|test" >&2; exit 2 ;;
esac

missing=()
for package in "${debian_packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
done
if ((${#missing[@]})); then
  lock_wait=${APT_LOCK_WAIT:-600}
  echo "setup: installing Debian packages: ${missing[*]} (if another apt or dpkg holds the" \
       "package database, waiting up to ${lock_wait} s for it to end)"
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  # Another apt (an unattended upgrade on a fresh machine, say) may hold the package database or
  # the package lists. apt waits for dpkg's lock itself (DPkg::Lock::Timeout); the lists' lock it
  # does not wait for, so a step refused a lock is tried again until the same time has passed.
  apt_log=$(mktemp)
  trap 'rm -f "$apt_log"' EXIT
  apt_get() {
    local deadline=$((SECONDS + lock_wait)) status
    while :; do
      set +e
      "${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -o "DPkg::Lock::Timeout=$lock_wait" \
        "$@" 2>&1 | tee "$apt_log"
      status=${PIPESTATUS[0]}
      set -e
      ((status == 0)) && return 0
      if ! grep -q "Could not get lock" "$apt_log" || ((SECONDS >= deadline)); then
        echo "setup: apt-get failed (exit $status). If it said \"Could not get lock\", another" \
             "apt or dpkg (an unattended upgrade, say) held the package database for more than" \
             "${lock_wait} s: wait for it to end (ps -C apt-get,apt,dpkg,unattended-upgr) and" \
             "run make again, or wait longer with APT_LOCK_WAIT=seconds." >&2
        exit "$status"
      fi
      echo "setup: waiting for another apt or dpkg to release its lock" \
           "($((deadline - SECONDS)) s left)"
      sleep 5
    done
  }
  apt_get update -qq
  apt_get install -y -qq --no-install-recommends "${missing[@]}"
fi

python=${PYTHON:-python3}
if [ ! -x .venv/bin/python ]; then
  echo "setup: creating .venv"
  "$python" -m venv .venv
fi
# One stamp per requirements file: `run` after `test` installs nothing, `test` after `run` only
# the rest.
current() { [ -f ".venv/.stamp-$1" ] && cat requirements-run.txt "$1" | cmp -s - ".venv/.stamp-$1"; }
stamp=.venv/.stamp-$requirements
if ! current "$requirements" && ! { [ "$stage" = run ] && current requirements-dev.txt; }; then
  echo "setup: installing Python packages ($requirements)"
  .venv/bin/python -m pip install -q --disable-pip-version-check -r "$requirements"
  cat requirements-run.txt "$requirements" > "$stamp"
fi
