#!/usr/bin/env bash
# Builds everything and runs the main job on the bundled sample.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh
./build/apps/zrvantro/zrvantro demo
