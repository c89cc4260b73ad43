#!/usr/bin/env bash
# Builds the module, our host and the two-thread test with ThreadSanitizer (gcc, Debian's
# libtsan) and runs the test: two threads, each with its own headless context, drive
# instances of one loaded module at once while a third asks queries. Then the live hosts'
# parameter mailbox: one thread sets values while another takes them; and the beat follower: an
# audio thread pushes while its worker analyses and a reader takes the grid. Any report fails
# the run. Build dir: build/tsan.
set -euo pipefail
cd "$(dirname "$0")/../.."
start=$(date +%s)

cmake --preset tsan
cmake --build --preset tsan

# tsan.supp names what is set aside, and why; every report in our own code stops the run.
# Its entries for Mesa's driver need the driver to stay mapped until the process ends (the
# sanitizer stops when such a library is unloaded, which Mesa does with the last display), so
# the driver is preloaded after the sanitizer runtime, which must come first.
export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$PWD/scripts/robustness/tsan.supp ${TSAN_OPTIONS:-}"
multiarch=$(gcc -print-multiarch 2>/dev/null || true)
preload=$(gcc -print-file-name=libtsan.so)
for dri in "/usr/lib/${multiarch:-x86_64-linux-gnu}/dri/swrast_dri.so"; do
  if [ -f "$dri" ]; then preload="$preload $dri"; fi
done
LD_PRELOAD="$preload" build/tsan/tests/threads/vyrfx_thread_tests "$@"
build/tsan/tests/host/vyrfx_host_shared_tests --gtest_filter='ParameterMailbox.*'
# The beat follower: an audio thread pushing into the lock-free ring, the worker, a reader.
build/tsan/tests/beat/vyrfx_beat_tests --gtest_filter='BeatFollower.ItsOwnWorker*'
echo "run-tsan: ThreadSanitizer build, two-thread test, parameter mailbox and beat follower tests took $(( $(date +%s) - start )) s"
