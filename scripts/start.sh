#!/usr/bin/env bash
# Sets up everything, builds, and starts the tool with a simulated reader, so it
# works without hardware.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh" "$root/build"
if [ -x "$root/build/apps/tavrel" ]; then
  exec "$root/build/apps/tavrel" --simulate "$@"
fi
echo "The window is not built yet: the core, the simulator and the tests are. Run scripts/test.sh to see them work."
