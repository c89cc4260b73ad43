#!/usr/bin/env bash
# Builds the module, our host and every test with AddressSanitizer and
# UndefinedBehaviorSanitizer (gcc, Debian's libasan/libubsan) and runs the whole test suite
# under them. Any sanitizer finding fails the run. Build dir: build/asan.
set -euo pipefail
cd "$(dirname "$0")/../.."
start=$(date +%s)

cmake --preset asan
cmake --build --preset asan

# Mesa's GL driver is unloaded at exit, before the leak checker runs; the driver's own
# caches would then show up as leaks with unreadable stacks. Keeping it mapped lets the
# checker name it, and lsan.supp sets the driver (and only the driver) aside. The sanitizer
# runtime comes first, as it must.
multiarch=$(gcc -print-multiarch 2>/dev/null || true)
preload=$(gcc -print-file-name=libasan.so)
for dri in "/usr/lib/${multiarch:-x86_64-linux-gnu}/dri/swrast_dri.so"; do
  if [ -f "$dri" ]; then preload="$preload $dri"; fi
done

LD_PRELOAD="$preload" ctest --preset asan --parallel 2 "$@"
echo "run-asan: sanitizer build and test suite took $(( $(date +%s) - start )) s"
