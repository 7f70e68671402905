#!/usr/bin/env bash
# The main job: analyses a WAV file with nurvo-worker and the generated development engine (Multi mode:
# stems, then notes per part) and says where the analysis file and the stems are.
#   scripts/main-job.sh [input.wav]
# Without an argument an example mix is synthesized with sox (a melody over a bass line).
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${NURVO_BUILD_DIR:-$top/build}
worker="$build/bin/nurvo-worker"
engine="$build/dev-engine"
results="$build/main-job"

if [[ ! -x "$worker" || ! -f "$engine/stems.onnx" ]]; then
  echo "main-job: build first (scripts/build.sh): $worker or $engine is missing" >&2
  exit 1
fi
mkdir -p "$results"

if [[ $# -ge 1 ]]; then
  input=$1
  if [[ ! -f "$input" ]]; then
    echo "main-job: no such file: $input" >&2
    exit 1
  fi
else
  input="$results/example.wav"
  # Four melody notes in the vocal range over two bass notes, 44.1 kHz stereo 32-bit float.
  melody=()
  for note in A4 C5 E5 A5; do
    melody+=("|sox -n -r 44100 -c 2 -p synth 0.9 sine $note fade 0.01 0.9 0.05 pad 0 0.1 gain -12")
  done
  bass=()
  for note in A1 E2; do
    bass+=("|sox -n -r 44100 -c 2 -p synth 2 sine $note fade 0.01 2 0.05 gain -10")
  done
  sox "${melody[@]}" "$results/melody.wav"
  sox "${bass[@]}" "$results/bass.wav"
  sox -m "$results/melody.wav" "$results/bass.wav" -b 32 -e floating-point "$input"
  rm -f "$results/melody.wav" "$results/bass.wav"
  echo "Example input: $input (synthesized)"
fi

name=$(basename "${input%.*}")
output="$results/$name.nurvoan"
stems="$results/$name-stems"
echo "Analysing $input with the development engine in $engine"
status=0
"$worker" --in "$input" --out "$output" --stem-model "$engine/stems.onnx" --note-model "$engine/note" \
  --stems-dir "$stems" --threads 1 || status=$?
if [[ $status -ne 0 ]]; then
  echo "main-job: nurvo-worker ended with exit code $status" >&2
  exit "$status"
fi
echo "Analysis file: $output"
echo "Stems: $stems"
