#!/usr/bin/env bash
# Sets everything up, builds, and runs the main job.
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
"$top/scripts/setup.sh"
"$top/scripts/build.sh"
if [[ -x "$top/scripts/main-job.sh" ]]; then
  exec "$top/scripts/main-job.sh" "$@"
fi
echo "Built in ${NURVO_BUILD_DIR:-$top/build}."
