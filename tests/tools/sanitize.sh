#!/usr/bin/env bash
# The window, browser and end-to-end tests once more under AddressSanitizer and
# UndefinedBehaviorSanitizer, in a build folder of their own holding only what
# those tests need. The first report stops the test that made it.
#   tests/tools/sanitize.sh [ctest arguments...]
# BW_ASAN_BUILD_DIR names the build folder (default build-asan).
set -euo pipefail
self=$(readlink -f "$0")
cd "$(dirname "$self")/../.."
root=$PWD
dir=${BW_ASAN_BUILD_DIR:-build-asan}
labels=(web mainwindow e2e)

if [ "${BW_IN_NETNS:-}" != 1 ]; then
  launcher=()
  if command -v ccache >/dev/null; then
    launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
  fi
  # -O1 keeps the run fast enough while the reports still point at the right
  # lines. Line tables are all a report needs: full debug information made each
  # test program about 190 MB and the folder 7 GB, more than a CI machine's disk
  # always has to spare.
  cmake -S . -B "$dir" -G Ninja -DBW_SANITIZE=address,undefined -DCMAKE_BUILD_TYPE=Debug \
    -DCMAKE_C_FLAGS_DEBUG="-O1 -g1" -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1" "${launcher[@]}" >/dev/null
  targets=(brambleworth bw7zip)
  for l in "${labels[@]}"; do targets+=("bw_label_$l"); done
  cmake --build "$dir" --target "${targets[@]}"
fi

export BRAMBLEWORTH_LOOPBACK_ONLY=1
export QT_QPA_PLATFORM=offscreen
export QTWEBENGINE_DISABLE_SANDBOX=1
export QTWEBENGINE_CHROMIUM_FLAGS="--disable-gpu --disable-background-networking --no-first-run"
# Leak checking stays off: Qt and the libraries under it keep allocations
# until the process ends, so every test process (and its listing run) would
# fail on them.
# The browser engine deletes some of its objects with the size of another type
# (inside libQt6WebEngineCore alone). This compiler's runtime has no suppression
# kind for that report, so the size check on sized delete is off for the pass.
export ASAN_OPTIONS="halt_on_error=1:detect_leaks=0:new_delete_type_mismatch=0:suppressions=$root/tests/tools/asan.supp"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"

if [ "${BW_IN_NETNS:-}" != 1 ] && [ "$(id -u)" -eq 0 ] && unshare --net true 2>/dev/null; then
  exec unshare --net env BW_IN_NETNS=1 bash -c 'ip link set lo up && exec "$0" "$@"' "$self" "$@"
fi
[ "${BW_IN_NETNS:-}" = 1 ] || echo "note: no network namespace available; loopback-only mode alone confines the tests"
label_re=$(IFS='|'; echo "^(${labels[*]})\$")
# The sanitizers slow every process several times over, and a few window and
# end-to-end tests hold the program to a deadline (those that time the
# program itself allow a sanitized build its slowdown): a test that fails
# gets one more run, and a report in that run fails the pass as any other.
ctest --test-dir "$dir" -L "$label_re" --output-on-failure -j"$(nproc)" --repeat until-pass:2 "$@"
