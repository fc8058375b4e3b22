#!/usr/bin/env bash
# Install what is missing, build, and start the program with the given arguments.
set -euo pipefail
cd "$(dirname "$0")"
source ./tools.sh
bw_install_missing
bw_build
exec build/bin/brambleworth "$@"
