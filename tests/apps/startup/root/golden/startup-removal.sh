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
path='{HOMES}/sys'\''root/Library/LaunchAgents/com.example.agent.plist'
parent='{HOMES}/sys'\''root/Library/LaunchAgents'
base='com.example.agent.plist'
[ ! -L '{HOMES}/sys'\''root/Library' ] && [ ! -L "$parent" ] && [ -d "$parent" ] || exit 78
[ "$(/usr/bin/stat -c '%u' '{HOMES}/sys'\''root/Library')" = 0 ] && [ "$(/usr/bin/stat -c '%u' "$parent")" = 0 ] || exit 78
for dir in '{HOMES}/sys'\''root/Library' "$parent"; do mode=$(/usr/bin/stat -c '%a' "$dir"); [ "$((0$mode & 0022))" = 0 ] || exit 78; done
cd -P "$parent"
[ "$(pwd -P)" = "$parent" ] || exit 78
[ -f "./$base" ] && [ ! -L "./$base" ] || exit 78
[ "$(/usr/bin/stat -c '%d:%i:%u:%h:%s' "./$base")" = '{AGENT IDENTITY}' ] || exit 78
mode=$(/usr/bin/stat -c '%a' "./$base"); [ "$((0$mode & 0022))" = 0 ] || exit 78
[ "$(/usr/bin/sha256sum < "./$base" | /usr/bin/awk '{print $1}')" = '{AGENT SHA}' ] || exit 78
[ "$("$launchctl" label "./$base")" = 'com.example.agent' ] || exit 78
trash='{HOME}/.local/share/Trash/files'
[ -d "$trash" ] && [ ! -L "$trash" ] || exit 78
[ "$(/usr/bin/stat -c '%u' "$trash")" = '{UID}' ] || exit 78
mode=$(/usr/bin/stat -c '%a' "$trash"); [ "$((0$mode & 0077))" = 0 ] || exit 78
[ "$(/usr/bin/stat -c '%d' "$trash")" = '{DEVICE}' ] || exit 78
cd -P "$trash"; [ "$(pwd -P)" = "$trash" ] || exit 78
folder='Quarnvel-Startup-{UUID}'
/usr/bin/mkdir -m 0700 "./$folder"
cd -P "./$folder"
[ "$(pwd -P)" = "$trash/$folder" ] && [ "$(/usr/bin/stat -c '%u:%a' .)" = '0:700' ] && [ -z "$(/usr/bin/find . -mindepth 1 -print -quit)" ] || exit 78
[ "$(/usr/bin/stat -c '%d:%i:%u:%h:%s' "$path")" = '{AGENT IDENTITY}' ] && [ ! -L "$path" ] || exit 78
"$launchctl" bootout 'gui/{UID}' "$path" 2>/dev/null || true
if registration=$("$launchctl" print 'gui/{UID}/com.example.agent' 2>&1); then exit 79; fi
printf '%s\n' "$registration" | /usr/bin/grep -F -- 'Could not find service "com.example.agent"' >/dev/null || exit 79
[ -f "$path" ] && [ ! -L "$path" ] || exit 78
[ "$(/usr/bin/stat -c '%d:%i:%u:%h:%s' "$path")" = '{AGENT IDENTITY}' ] || exit 78
mode=$(/usr/bin/stat -c '%a' "$path"); [ "$((0$mode & 0022))" = 0 ] || exit 78
[ "$(/usr/bin/sha256sum < "$path" | /usr/bin/awk '{print $1}')" = '{AGENT SHA}' ] || exit 78
[ "$("$launchctl" label "$path")" = 'com.example.agent' ] || exit 78
/usr/bin/mv -n "$path" "./$base"
[ -f "./$base" ] && [ ! -e "$path" ] && [ ! -L "$path" ] || exit 79
actual=$(pwd -P); printf '__QUARNVEL_STARTUP_TRASH__%s/%s\n' "$actual" "$base"
[ -f "./$base" ] && [ ! -L "./$base" ] || exit 79
[ "$(/usr/bin/stat -c '%d:%i:%u:%h:%s' "./$base")" = '{AGENT IDENTITY}' ] || exit 79
mode=$(/usr/bin/stat -c '%a' "./$base"); [ "$((0$mode & 0022))" = 0 ] || exit 79
[ "$(/usr/bin/sha256sum < "./$base" | /usr/bin/awk '{print $1}')" = '{AGENT SHA}' ] || exit 79
[ "$("$launchctl" label "./$base")" = 'com.example.agent' ] || exit 79
/usr/bin/chown '{UID}:{GID}' .
printf '%s\n' '__QUARNVEL_STARTUP_OK__'
