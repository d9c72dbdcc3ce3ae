# The sanitizers' run-time options for an instrumented build (sourced by
# scripts/test_sanitizers.sh; source it too before running such a build's tests by hand).
# A huge block that cannot be had comes back as null, as the code under test expects; the
# suppressions name only reports that lie wholly inside system libraries.
_vellara_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# The runtime does not follow __tls_get_addr (intercept_tls_get_addr=0): with this system's
# C library, its record of the blocks of dynamic thread-local storage holds a range that is not
# mapped, and the leak check at exit then dies reading it ("Tracer caught signal 11" in
# ScanRangeForPointers, on the main thread of a GL stitch, most runs); without the record, the
# leak check scans the static thread-local storage and leaves the dynamic blocks out.
export ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1:abort_on_error=0:detect_odr_violation=2:intercept_tls_get_addr=0
export LSAN_OPTIONS=suppressions=$_vellara_root/tests/sanitizers/lsan.supp:print_suppressions=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
unset _vellara_root
