#!/usr/bin/env bash
# vantexor-reg.exe on the system's registry under wine, read back by wine's
# own registry tool:
#   tests/tools/windows_reg_query.sh PREFIX VANTEXOR-REG.EXE
# Creates a key below HKEY_CURRENT_USER\Software, sets a text, a number and
# a binary value with vantexor-reg.exe, reads them back with its get and
# with `wine reg query`, and deletes the key again. Prints what both tools
# said; exit status 0 when everything matched.
set -euo pipefail
prefix="$1"; reg_exe="$2"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
run() { "$here/scripts/wine-run" "$prefix" "$@"; }
key="HKCU\\Software\\Vantexor tests\\reg-query-$$"
fail() { echo "FAILED: $*" >&2; run "$reg_exe" delete "$key" >/dev/null 2>&1 || true; exit 1; }

run "$reg_exe" create "$key" || fail "create"
run "$reg_exe" set "$key" Greeting REG_SZ "caf$(printf '\xc3\xa9') au lait" || fail "set REG_SZ"
run "$reg_exe" set "$key" Count REG_DWORD 0x2a || fail "set REG_DWORD"
run "$reg_exe" set "$key" Blob REG_BINARY 00ff10 || fail "set REG_BINARY"

echo "== vantexor-reg.exe get"
got="$(run "$reg_exe" get "$key" Greeting | tr -d '\r')"
echo "$got"
[[ "$got" == *"caf$(printf '\xc3\xa9') au lait"* ]] || fail "get Greeting: $got"
got="$(run "$reg_exe" get "$key" Count | tr -d '\r')"
echo "$got"
[[ "$got" == *42* ]] || fail "get Count: $got"

echo "== wine reg query"
# wine's tool prints in the console's code page: the text's ASCII part is
# compared, the type and the other values whole.
query="$(run reg query "$key" | tr -d '\r')"
echo "$query"
LC_ALL=C grep -Eq 'Greeting[[:space:]]+REG_SZ[[:space:]]+caf.* au lait' <<<"$query" || fail "reg query Greeting"
LC_ALL=C grep -Eq 'Count[[:space:]]+REG_DWORD[[:space:]]+0x2a' <<<"$query" || fail "reg query Count"
LC_ALL=C grep -Eq 'Blob[[:space:]]+REG_BINARY[[:space:]]+00FF10' <<<"$query" || fail "reg query Blob"

run "$reg_exe" delete "$key" || fail "delete"
if run reg query "$key" >/dev/null 2>&1; then fail "the key is still there"; fi
echo "== the key is gone again"
