#!/usr/bin/env bash
# Starts nurvo-app with a scratch home whose standalone settings file (where earlier versions kept it) the
# framework's XML reader would follow into itself (an entity of a document type escaped in the audio device
# set-up): the program moves the file into its settings folder, sets it aside there as
# "Nurvo.settings.damaged" and opens its window instead of running out of stack.
#   StandaloneSettingsTest.sh <nurvo-app>
set -euo pipefail
app=$1
[[ -n "${DISPLAY:-}" ]] || { echo "no X server"; exit 77; }
scratch=$(mktemp -d "${TMPDIR:-/tmp}/nurvo-standalone-XXXXXX")
pid=
trap '[[ -n "$pid" ]] && kill "$pid" 2>/dev/null; rm -rf "$scratch"' EXIT
fail() { echo "standalone settings test: $*" >&2; exit 1; }

settings=$scratch/home/.config/Nurvo.settings
mkdir -p "$(dirname "$settings")"
damaged='<?xml version="1.0" encoding="UTF-8"?><PROPERTIES><VALUE name="audioSetup" val="&lt;!DOCTYPE D [&lt;!ENTITY a &quot;&amp;xa;&quot;&gt;]&gt;&lt;DEVICESETUP deviceType=&quot;&amp;a;&quot;/&gt;"/></PROPERTIES>'
printf '%s' "$damaged" >"$settings"

HOME=$scratch/home XDG_CONFIG_HOME=$scratch/home/.config XDG_DATA_HOME=$scratch/data \
  XDG_CACHE_HOME=$scratch/cache "$app" >"$scratch/app.log" 2>&1 &
pid=$!
# The window shows that the program got past the wrapper's reading of its settings (a minute only ends a run
# that would hang: a program caught in the settings never shows one).
for _ in $(seq 300); do
  kill -0 "$pid" 2>/dev/null || { wait "$pid" && code=0 || code=$?; fail "nurvo-app ended with $code"; }
  xdotool search --pid "$pid" --name Nurvo >/dev/null 2>&1 && break
  sleep 0.2
done
xdotool search --pid "$pid" --name Nurvo >/dev/null 2>&1 || fail "no window within 60 s"
aside="$scratch/home/.config/Zorvane Sound/Nurvo/Nurvo.settings.damaged"
[[ "$(cat "$aside")" == "$damaged" ]] || fail "the settings file was not moved aside whole"
echo "nurvo-app set the damaged settings aside and opened its window"
