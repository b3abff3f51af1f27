#!/usr/bin/env bash
# The installer's own costs, on loopback, side by side in one run:
#   1. the hidden installer (-h) against vkdl on the same shaped sources and the same package: the
#      wall time of the download and the CPU time of the download plus its MD5 check;
#   2. the windowed installer on a private Xvfb on the same download: its CPU time above the hidden
#      installer's and its peak resident memory;
#   3. CUpdater::VerifyPackage (bench/verify_package) against md5sum on one file, warm cache.
# Usage: bench/installer.sh [--quick]
#   --quick  a 32 MiB package, a 64 MiB file to check and one round (unless the sizes and
#            BENCH_REPEAT are set): a smoke run of well under a minute
# Environment: BENCH_SIZE_MB (the package, default 512), BENCH_VERIFY_MB (the checked file,
# default 1024), BENCH_REPEAT (rounds, default 3; each round runs every program once, in a turning
# order, and the table shows medians), BENCH_RATE_MIB (per address, default 24), BENCH_RTT_MS
# (round trip added to every connection, default 40; 0 leaves the rate alone), BENCH_BUILD_DIR
# (default build), BENCH_TMPDIR, BENCH_TOOL_TIMEOUT (seconds per run, default 600),
# BENCH_KEEP_LOGS=1 (keep the traces and print where).
# Exits non-zero when a run failed: a download, a check or an install that did not end well.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
bench_name=installer.sh
build=${BENCH_BUILD_DIR:-$root/build}
quick=0
while [ $# -gt 0 ]; do
  case "$1" in
    --quick) quick=1 ;;
    -h|--help) sed -n '2,18p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "$bench_name: unknown argument $1" >&2; exit 2 ;;
  esac
  shift
done
if [ "$quick" = 1 ]; then
  size_mb=${BENCH_SIZE_MB:-32}; verify_mb=${BENCH_VERIFY_MB:-64}; repeat=${BENCH_REPEAT:-1}
else
  size_mb=${BENCH_SIZE_MB:-512}; verify_mb=${BENCH_VERIFY_MB:-1024}; repeat=${BENCH_REPEAT:-3}
fi
rate_mib=${BENCH_RATE_MIB:-24}
rtt_ms=${BENCH_RTT_MS:-40}
tool_timeout=${BENCH_TOOL_TIMEOUT:-600}
for v in size_mb verify_mb repeat rate_mib tool_timeout; do
  [[ ${!v} =~ ^[1-9][0-9]*$ ]] || { echo "$bench_name: $v must be a positive whole number, not '${!v}'" >&2; exit 2; }
done
[[ $rtt_ms =~ ^[0-9]+$ ]] || { echo "$bench_name: BENCH_RTT_MS must be a whole number, not '$rtt_ms'" >&2; exit 2; }

# Every request stays on loopback: proxies named by the environment are dropped, the installer's
# servers all live here and its loopback-only net refuses anything else.
unset http_proxy HTTP_PROXY https_proxy HTTPS_PROXY all_proxy ALL_PROXY ftp_proxy FTP_PROXY no_proxy NO_PROXY
export VKQX_LOOPBACK_ONLY=1

for tool in nginx curl md5sum od Xvfb xdotool /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "$bench_name: $tool is missing (scripts/install-deps.sh installs it)" >&2; exit 1; }
done
if [ ! -f "$build/CMakeCache.txt" ]; then
  echo "$bench_name: no build in $build; run scripts/build.sh first" >&2
  exit 1
fi
cmake --build "$build" --target installer vkdl rate_proxy trace_probe verify_package fixture_install_servers \
  vkinstaller_package velkor_launcher >/dev/null
rate_proxy=$build/bin/rate_proxy
probe=$build/bin/trace_probe

tmp=$(mktemp -d "${BENCH_TMPDIR:-${TMPDIR:-/tmp}}/vkqx-bench-installer.XXXXXX")
nginx_pid=""
proxy_pid=""
servers_pid=""
xvfb_pid=""
tool_pid=""

# shellcheck source=bench/common/bench_lib.sh
source "$root/bench/common/bench_lib.sh"

cleanup() {
  stop_pid "$tool_pid"  # the probe passes the signal on to the program it runs
  stop_pid "$proxy_pid"
  stop_pid "$servers_pid"
  stop_pid "$xvfb_pid"
  stop_pid "$nginx_pid"
  if [ "${BENCH_KEEP_LOGS:-0}" = 1 ]; then
    rm -rf "$tmp/www" "$tmp/verify.bin"
    find "$tmp/run" -name '*.exe' -size +1M -delete 2>/dev/null || true
    echo "logs kept in $tmp" >&2
  else
    rm -rf "$tmp"
  fi
}
trap cleanup EXIT
trap 'exit 130' INT TERM

le64() {  # number: its 8 bytes, little-endian
  local v=$1 i out=""
  for i in 0 1 2 3 4 5 6 7; do out+=$(printf '\\x%02x' $(((v >> (8 * i)) & 255))); done
  printf '%b' "$out"
}

# The package of the build with random bytes between its stub and its archive, so that it has the
# size asked for and still installs: the trailer at its end names where the archive now starts.
make_package() {  # size_bytes out
  local small=$build/bin/vkinstaller.exe total magic offset length pad
  total=$(stat -c %s "$small")
  magic=$(tail -c 24 "$small" | head -c 8)
  read -r offset length < <(tail -c 16 "$small" | od -An -tu8 --endian=little -w16)
  if [ "$magic" != VKQXPKG1 ] || [ $((offset + length + 24)) != "$total" ]; then
    echo "$bench_name: $small has no package trailer" >&2
    exit 1
  fi
  pad=$(($1 - total))
  [ "$pad" -ge 0 ] || { echo "$bench_name: the package is $total bytes already; ask for more" >&2; exit 2; }
  {
    head -c "$offset" "$small"
    head -c "$pad" /dev/urandom
    tail -c "+$((offset + 1))" "$small" | head -c "$length"
    printf VKQXPKG1
    le64 $((offset + pad))
    le64 "$length"
  } >"$2"
}

mkdir -p "$tmp/www" "$tmp/run"
size=$((size_mb << 20))
echo "making a ${size_mb} MiB package and a ${verify_mb} MiB file to check" >&2
make_package "$size" "$tmp/www/vkinstaller.exe"
md5=$(md5sum "$tmp/www/vkinstaller.exe" | cut -d' ' -f1)
head -c $((verify_mb << 20)) /dev/urandom >"$tmp/verify.bin"
verify_md5=$(md5sum "$tmp/verify.bin" | cut -d' ' -f1)
printf 'not yet\r\n' >"$tmp/www/vkinstall.txt"
start_nginx vkinstall.txt

# dnsmasq answering the network-test host and the statistics receiver; their package and
# descriptor go unused: the installer is sent to the descriptor above.
"$build/tests/fixture_install_servers" --package "$build/bin/vkinstaller.exe" --env "$tmp/servers.env" \
  --records "$tmp/stat_records.jsonl" --max-seconds $((tool_timeout * (3 * repeat + 1) + 600)) \
  >"$tmp/servers.log" 2>&1 &
servers_pid=$!
for _ in $(seq 600); do [ -s "$tmp/servers.env" ] && break; kill -0 "$servers_pid" 2>/dev/null || break; sleep 0.05; done
[ -s "$tmp/servers.env" ] || { cat "$tmp/servers.log" >&2; echo "$bench_name: the servers did not start" >&2; exit 1; }
# shellcheck disable=SC1091
source "$tmp/servers.env"
export VKQX_UPDATE_URLS="http://127.0.0.1:$nginx_port/vkinstall.txt"
export VKQX_LAUNCHER_STAY_MS=0

Xvfb -displayfd 5 -screen 0 1024x768x24 -nolisten tcp 5>"$tmp/display" >"$tmp/xvfb.log" 2>&1 &
xvfb_pid=$!
for _ in $(seq 200); do [ -s "$tmp/display" ] && break; sleep 0.05; done
[ -s "$tmp/display" ] || { cat "$tmp/xvfb.log" >&2; echo "$bench_name: Xvfb did not start" >&2; exit 1; }
display=":$(head -n1 "$tmp/display")"

# The windowed run starts on its welcome page: "立即安装" (btn_install, the middle of its place in
# the skin) starts the download into the suggested folder.
click_install() {  # trace_log
  local id=""
  for _ in $(seq 400); do
    id=$(DISPLAY=$display xdotool search --onlyvisible --name '^安装Qarnath3$' 2>/dev/null | head -n1 || true)
    [ -n "$id" ] && break
    kill -0 "$tool_pid" 2>/dev/null || return 1
    sleep 0.05
  done
  [ -n "$id" ] || return 1
  eval "$(DISPLAY=$display xdotool getwindowgeometry --shell "$id" | grep -E '^[XY]=')"
  for _ in 1 2 3; do
    DISPLAY=$display xdotool mousemove $((X + 269)) $((Y + 259)) click 1
    for _ in $(seq 100); do
      grep -q 'CUpdater::StartDownload' "$1" 2>/dev/null && return 0
      sleep 0.05
    done
  done
  return 1
}

# One run of one program through trace_probe; sets `line` to
# "download_wall download_cpu checked_wall checked_cpu peak_kb status".
# The download is from the engine's task being made to its "download task completed": the same
# lines in vkdl and the installer. "checked" ends when the file's MD5 has been found right: vkdl
# hashes behind the download and says "md5 ok" at its end, the installer checks after it and then
# runs the package.
run_once() {  # program
  local dir=$tmp/run/$1 rc=0 checked status=ok cmd
  rm -rf "$dir"
  mkdir -p "$dir/c" "$dir/d/Downloads" "$dir/runtime" "$dir/xdg"
  chmod 700 "$dir/runtime"
  start_proxy "$((rate_mib << 20))" "$((rtt_ms / 2))"
  printf '[Install]\r\nUrl=http://127.0.0.1:%s/vkinstaller.exe\r\nSize=%s\r\nMd5=%s\r\nVersion=1.0.3\r\n' \
    "$proxy_port" "$size" "$md5" >"$tmp/www/vkinstall.txt"
  case "$1" in
    vkdl)
      checked='vkdl: md5 ok'
      cmd=(env -u DISPLAY "XDG_DATA_HOME=$dir/xdg" VKQX_TRACE_STDERR=1 "$build/bin/vkdl"
           --url "http://127.0.0.1:$proxy_port/vkinstaller.exe" --size "$size" --md5 "$md5"
           --ips "127.0.0.2;127.0.0.3" --out "$dir/out.bin") ;;
    hidden|windowed)
      checked='CInstallThread 运行安装包'
      cp "$build/bin/installer" "$dir/d/Downloads/installer"
      cmd=(env -u DISPLAY -u WAYLAND_DISPLAY "VKQX_DRIVES=C:=$dir/c;D:=$dir/d" "XDG_RUNTIME_DIR=$dir/runtime"
           "XDG_DATA_HOME=$dir/xdg" VKQX_TRACE_STDERR=1)
      if [ "$1" = hidden ]; then cmd+=("$dir/d/Downloads/installer" -h)
      else cmd+=("DISPLAY=$display" "$dir/d/Downloads/installer"); fi ;;
  esac
  # Dirty pages of the run before are written out first, so that no run pays for another's.
  sync
  "$probe" --log "$dir/trace.log" --result "$dir/result.txt" --max-seconds "$tool_timeout" \
    --mark start=CDownloadTask::CDownloadTask --mark 'done=download task completed' --mark "checked=$checked" \
    --mark 'installed=安装包结束 code:0' -- "${cmd[@]}" >"$dir/stdout.log" 2>"$dir/probe.log" &
  tool_pid=$!
  if [ "$1" = windowed ] && ! click_install "$dir/trace.log"; then
    echo "--- windowed: the download never started after clicking 立即安装" >>"$tmp/failures.log"
    stop_pid "$tool_pid"
  fi
  wait "$tool_pid" || rc=$?
  tool_pid=""
  stop_proxy
  line=$(awk -v rc="$rc" -v program="$1" '
    { wall[$1] = $2; cpu[$1] = $3; peak[$1] = $4 }
    END {
      ok = rc == 0 && ("start" in wall) && ("done" in wall) && ("checked" in wall) &&
           (program == "vkdl" || ("installed" in wall))
      if (!ok) { print "- - - - - FAILED"; exit }
      printf "%.3f %.3f %.3f %.3f %d ok\n", wall["done"] - wall["start"], cpu["done"] - cpu["start"],
             wall["checked"] - wall["start"], cpu["checked"] - cpu["start"], peak["exit"]
    }' "$dir/result.txt" 2>/dev/null || echo "- - - - - FAILED")
  if [[ $line == *FAILED ]]; then
    status=FAILED
    {
      echo "--- $1 failed (exit $rc); readings: $(tr '\n' ';' <"$dir/result.txt" 2>/dev/null)"
      tail -n 15 "$dir/trace.log" 2>/dev/null
      cat "$dir/probe.log"
    } >>"$tmp/failures.log"
  fi
  if [ "${BENCH_KEEP_LOGS:-0}" = 1 ]; then
    mkdir -p "$tmp/logs"
    cp "$dir/trace.log" "$tmp/logs/$1-$round.trace.log" 2>/dev/null || true
    cp "$dir/result.txt" "$tmp/logs/$1-$round.result.txt" 2>/dev/null || true
  fi
  rm -rf "$dir"
  [ "$status" = ok ]
}

# One timed check of the file: sets `line` to "wall cpu status". md5sum is timed from outside (its
# start-up is a millisecond); verify_package times the call itself, without loading its libraries.
check_once() {  # program
  local start end rc=0 user sys wall cpu
  if [ "$1" = md5sum ]; then
    start=$EPOCHREALTIME
    /usr/bin/time -f "%U %S" -o "$tmp/time.txt" md5sum "$tmp/verify.bin" >"$tmp/check.out" 2>>"$tmp/failures.log" || rc=$?
    end=$EPOCHREALTIME
    read -r user sys < <(tail -n 1 "$tmp/time.txt")
    [ "$(cut -d' ' -f1 "$tmp/check.out")" = "$verify_md5" ] || rc=1
    wall=$(awk -v s="$start" -v e="$end" 'BEGIN { print e - s }')
    cpu=$(awk -v u="$user" -v y="$sys" 'BEGIN { print u + y }')
  else
    "$build/bin/verify_package" "$tmp/verify.bin" "$verify_md5" >"$tmp/check.out" 2>>"$tmp/failures.log" || rc=$?
    read -r wall cpu <"$tmp/check.out" || true
  fi
  line=$(awk -v w="$wall" -v c="$cpu" -v rc="$rc" 'BEGIN { printf "%.3f %.3f %s\n", w, c, rc == 0 ? "ok" : "FAILED" }')
}

declare -A runs
programs=(vkdl hidden windowed)
any_failed=0
echo "download: ${size_mb} MiB from 127.0.0.1-3 through rate_proxy, ${rate_mib} MiB/s per address, ${rtt_ms} ms round trip" >&2
for round in $(seq "$repeat"); do
  # A turning order: no program always runs first after the machine has rested.
  for i in 0 1 2; do
    program=${programs[$(((round - 1 + i) % 3))]}
    run_once "$program" || any_failed=1
    runs[$program]+="$line"$'\n'
    printf '  round %d %-9s %s\n' "$round" "$program" "$line" >&2
  done
done
echo "checking a ${verify_mb} MiB file (read once before, so the cache is warm)" >&2
cat "$tmp/verify.bin" >/dev/null
for round in $(seq "$repeat"); do
  order=(md5sum VerifyPackage)
  [ $((round % 2)) = 0 ] && order=(VerifyPackage md5sum)
  for program in "${order[@]}"; do
    check_once "$program"
    [[ $line == *FAILED ]] && any_failed=1
    runs[$program]+="$line"$'\n'
    printf '  round %d %-13s %s\n' "$round" "$program" "$line" >&2
  done
done

# The median of each column of a program's runs ("-" when any run failed).
medians() {  # program columns
  local program=$1 columns=$2 c
  if grep -q FAILED <<<"${runs[$program]}"; then
    for c in $(seq "$columns"); do printf -- '- '; done
    echo
    return
  fi
  for c in $(seq "$columns"); do
    # shellcheck disable=SC2046
    median $(awk -v c="$c" 'NF { print $c }' <<<"${runs[$program]}")
  done | tr '\n' ' '
  echo
}

echo
printf 'package %d MiB from 127.0.0.1-3 through rate_proxy (%d MiB/s per address, %d ms round trip); checked file %d MiB; medians of %d alternating rounds\n' \
  "$size_mb" "$rate_mib" "$rtt_ms" "$verify_mb" "$repeat"
printf '%-10s %10s %10s %12s %12s %8s\n' program 'dl wall s' 'dl cpu s' 'dl+md5 wall' 'dl+md5 cpu' 'peak MB'
for program in vkdl hidden windowed; do
  read -r w c cw cc p <<<"$(medians "$program" 5)"
  awk -v n="$program" -v w="$w" -v c="$c" -v cw="$cw" -v cc="$cc" -v p="$p" \
    'BEGIN { printf "%-10s %10s %10s %12s %12s %8s\n", n, w, c, cw, cc, (p == "-" ? "-" : sprintf("%.1f", p / 1024)) }'
  printf -v "m_$program" '%s' "$w $c $cw $cc $p"
done
printf '%-13s %10s %10s\n' check 'wall s' 'cpu s'
for program in md5sum VerifyPackage; do
  read -r w c <<<"$(medians "$program" 2)"
  printf '%-13s %10s %10s\n' "$program" "$w" "$c"
  printf -v "m_$program" '%s' "$w $c"
done
echo
# The window's cost per round, the windowed run against the hidden run next to it (the machine's
# load drifts more between rounds than the window costs), then the median.
window_extra=-
if ! grep -q FAILED <<<"${runs[windowed]}${runs[hidden]}"; then
  # shellcheck disable=SC2046
  window_extra=$(median $(paste -d' ' <(printf '%s' "${runs[windowed]}") <(printf '%s' "${runs[hidden]}") |
    awk 'NF == 12 && $1 > 0 { printf "%.4f\n", 100 * ($2 - $8) / $1 }'))
fi
# shellcheck disable=SC2154
awk -v vk="$m_vkdl" -v hi="$m_hidden" -v extra="$window_extra" -v wi="$m_windowed" -v md="$m_md5sum" -v vp="$m_VerifyPackage" '
  function num(x) { return x ~ /^-?[0-9.]+$/ }
  function row(what, value, target, cmp, unit,   shown, verdict) {
    if (!num(value)) { printf "%-56s %8s %8s  %s\n", what, "-", cmp target unit, "no number"; return }
    verdict = (cmp == "<" ? value < target : value <= target) ? "met" : "MISSED"
    printf "%-56s %8.2f %8s  %s\n", what, value, cmp target unit, verdict
  }
  function ratio(x, y) { return num(x) && num(y) && y > 0 ? x / y : "-" }
  BEGIN {
    split(vk, v, " "); split(hi, h, " "); split(wi, w, " "); split(md, m, " "); split(vp, p, " ")
    printf "%-56s %8s %8s  %s\n", "measure", "value", "target", "verdict"
    row("download wall time, hidden installer / vkdl", ratio(h[1], v[1]), 1.05, "<=", "")
    row("download + MD5 check CPU time, hidden installer / vkdl", ratio(h[4], v[4]), 1.2, "<=", "")
    row("window: CPU above the hidden download, % of a core *", extra, 5, "<", "")
    row("window: peak resident memory, MB", num(w[5]) ? w[5] / 1024 : "-", 60, "<", "")
    row("VerifyPackage / md5sum wall time, warm cache", ratio(p[1], m[1]), 1.1, "<=", "")
    printf "* per round, the windowed download against the hidden one of the same round; the median of the rounds\n"
    printf "(for information: download CPU time, hidden installer / vkdl %s; vkdl hashes during the download, the installer after it)\n", \
      num(ratio(h[2], v[2])) ? sprintf("%.2f", ratio(h[2], v[2])) : "-"
  }'
echo "load: $(uptime | sed 's/.*load average/load average/')"
if [ -s "$tmp/failures.log" ]; then
  echo >&2
  cat "$tmp/failures.log" >&2
fi
exit "$any_failed"
