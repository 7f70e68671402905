#!/usr/bin/env bash
# The VST3 SDK's validator on the built bundle: Vst3ValidatorTest.sh VALIDATOR MODULE_FOLDER, the folder of
# the bundle's module (Nurvo.vst3/Contents/x86_64-linux); exit 77 without the validator. The plug-in connects to
# the X display as it loads (":0" where DISPLAY is unset), so the validator gets an X server of its own: one that
# another test started and ends meanwhile would end the validator with it.
set -u
validator=$1
bundle=$(dirname "$(dirname "$2")")
[[ -x "$validator" ]] || { echo "no validator at $validator"; exit 77; }

if [[ -x /usr/bin/Xvfb ]]; then
  # Xvfb picks a free display and writes its number once it accepts connections; it never resets, which
  # would refuse a client connecting as the one before it leaves.
  exec {numbers}< <(exec /usr/bin/Xvfb -displayfd 1 -screen 0 640x480x24 -nolisten tcp -noreset 2>/dev/null)
  server=$!
  trap 'kill "$server" 2>/dev/null' EXIT
  read -r number <&"$numbers" || { echo "Xvfb reported no display"; exit 1; }
  export DISPLAY=":$number"
fi
"$validator" "$bundle"
