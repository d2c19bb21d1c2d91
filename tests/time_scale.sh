# Sourced by the shell tests: sets `scale`, the whole number their waits are
# multiplied by. Waits guard against hangs only; BP_TEST_TIME_SCALE (default
# 1) stretches them on a slow or busy machine.
scale="${BP_TEST_TIME_SCALE:-1}"
case "$scale" in '' | *[!0-9]* | 0) scale=1 ;; esac
