#!/bin/sh
set -eu
export LC_ALL=C
[ "$(/usr/bin/id -u)" = 0 ] || exit 77
anchor=''
owner='0:0'
{FOLDER CHECKS}
tooldir=
trap '/bin/rm -rf -- "$tooldir"' EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM
check_chain '{PREFIX}'
tooldir=$(/usr/bin/mktemp -d -- "$path/.quarnvel-startup.XXXXXXXX")
launchctl=$tooldir/quarnvel-launchctl
/usr/bin/cp -P -- '{HOME}/stage/quarnvel-launchctl' "$launchctl"
[ -f "$launchctl" ] && [ ! -L "$launchctl" ] || exit 78
[ "$(/usr/bin/sha256sum -- "$launchctl" | /usr/bin/awk '{print $1}')" = '{TOOL SHA}' ] || exit 78
/usr/bin/chown -- "$owner" "$launchctl"
/usr/bin/chmod 0755 -- "$launchctl"
path='{HOMES}/sys'\''root/Library/LaunchDaemons/com.example.o'\''q.plist'
parent='{HOMES}/sys'\''root/Library/LaunchDaemons'
base='com.example.o'\''q.plist'
[ ! -L '{HOMES}/sys'\''root/Library' ] && [ ! -L "$parent" ] && [ -d "$parent" ] || exit 78
[ "$(/usr/bin/stat -c '%u' '{HOMES}/sys'\''root/Library')" = 0 ] && [ "$(/usr/bin/stat -c '%u' "$parent")" = 0 ] || exit 78
for dir in '{HOMES}/sys'\''root/Library' "$parent"; do mode=$(/usr/bin/stat -c '%a' "$dir"); [ "$((0$mode & 0022))" = 0 ] || exit 78; done
cd -P "$parent"
[ "$(pwd -P)" = "$parent" ] || exit 78
[ -f "./$base" ] && [ ! -L "./$base" ] || exit 78
[ "$(/usr/bin/stat -c '%d:%i:%u:%h:%s' "./$base")" = '{DAEMON IDENTITY}' ] || exit 78
mode=$(/usr/bin/stat -c '%a' "./$base"); [ "$((0$mode & 0022))" = 0 ] || exit 78
[ "$(/usr/bin/sha256sum < "./$base" | /usr/bin/awk '{print $1}')" = '{DAEMON SHA}' ] || exit 78
[ "$("$launchctl" label "./$base")" = 'com.example.daemon' ] || exit 78
"$launchctl" enable 'system/com.example.daemon'
"$launchctl" bootstrap 'system' "$path" 2>/dev/null || true
state=$("$launchctl" print-disabled 'system')
printf '%s\n' "$state" | /usr/bin/awk -v label='com.example.daemon' -v expected=enabled '{ sub(/^[[:space:]]+/, ""); sub(/[[:space:]]+$/, ""); if ($0 == "") next
  if (!opened) { if ($0 ~ /^disabled services[[:space:]]*=[[:space:]]*\{$/) opened = 1; else bad = 1; next }
  if (closed) { bad = 1; next }
  if ($0 == "}") { closed = 1; next }
  if ($0 !~ /^"[^"\r\n]+"[[:space:]]*=>[[:space:]]*(true|false|enabled|disabled)$/) { bad = 1; next }
  key = substr($0, 2); key = substr(key, 1, index(key, "\"") - 1)
  value = $0; sub(/^.*=>[[:space:]]*/, "", value)
  state = (value == "true" || value == "disabled") ? "disabled" : "enabled"
  if ((key in seen) && seen[key] != state) bad = 1
  seen[key] = state }
END { exit !(opened && closed && !bad && (label in seen) && seen[label] == expected) }' || exit 79
"$launchctl" print 'system/com.example.daemon' >/dev/null 2>&1 || exit 79
printf '%s\n' '__QUARNVEL_STARTUP_OK__'
