#!/usr/bin/env bash
# fetch_failure_test.sh SETUP: runs the set-up with npm's registry on a closed port of this machine
# and a fresh prefix, home and temporary directory; it must end non-zero within seconds, name the
# package and npm's reason with a hint, and leave nothing behind but npm's cache in the prefix.
set -uo pipefail
setup=$1
work=$(mktemp -d "${TMPDIR:-/tmp}/kavra_setup_XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir "$work/home" "$work/tmp"

# A port that was free a moment ago: nothing listens there.
port=$(/usr/bin/python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1]); s.close()')

failures=0
check() {  # check DESCRIPTION TEST...
  local what=$1
  shift
  if "$@"; then echo "ok: $what"; else echo "FAILED: $what"; failures=$((failures + 1)); fi
}

start=$(date +%s)
HOME=$work/home TMPDIR=$work/tmp KAVRA_DEPS=$work/deps npm_config_registry=http://127.0.0.1:$port/ \
  npm_config_fetch_retries=0 npm_config_fetch_timeout=10000 \
  timeout 60 bash "$setup" >"$work/out" 2>"$work/err"
status=$?
elapsed=$(($(date +%s) - start))
echo "--- status $status after ${elapsed}s; standard error:"
cat "$work/err"
echo "---"

err=$(cat "$work/err")
check "ends with status 1 (not a time-out)" [ "$status" -eq 1 ]
check "ends within 30 s" [ "$elapsed" -le 30 ]
check "names the package and version" grep -q "could not fetch com.github.asus4.onnxruntime@0.4.9 from http://127.0.0.1:$port/" <<<"$err"
check "gives npm's reason" grep -q "reason: connect ECONNREFUSED 127.0.0.1:$port" <<<"$err"
check "gives a proxy and registry hint" grep -q "proxy.*registry" <<<"$err"
check "says it in two lines" [ "$(grep -c '^setup: ' <<<"$err")" -eq 2 ]
check "nothing in the home directory" [ -z "$(ls -A "$work/home")" ]
check "nothing in the temporary directory" [ -z "$(ls -A "$work/tmp")" ]
check "no download folder left in the prefix" [ ! -e "$work/deps/dl" ]
check "nothing in the prefix but npm's cache and log" [ "$(cd "$work/deps" && find . -mindepth 1 -maxdepth 1 ! -name npm-cache | wc -l)" -eq 0 ]
[ "$failures" -eq 0 ]
