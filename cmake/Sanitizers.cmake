# Sanitizer flags on one interface target that every bench target links, so
# the module objects, the stand-in and the tests are all instrumented alike.
#   PANEL_SANITIZERS = "address;undefined" | "thread" | "" (none)
# Every report ends the test program with a failing status: UBSan does not
# recover, and the bench's test main sets ASan to abort and TSan to halt on
# their first report.
set(PANEL_SANITIZERS "" CACHE STRING "Sanitizers for the host bench: address;undefined, thread, or empty")

add_library(panel_sanitizers INTERFACE)

if(PANEL_SANITIZERS)
  if("thread" IN_LIST PANEL_SANITIZERS AND "address" IN_LIST PANEL_SANITIZERS)
    message(FATAL_ERROR "ThreadSanitizer cannot be combined with AddressSanitizer")
  endif()
  list(JOIN PANEL_SANITIZERS "," panel_sanitizer_list)
  # Line tables only: the bench's builds stay quick, reports keep their
  # file and line. The optimisation level is each target's (sim/).
  set(panel_sanitizer_flags -fsanitize=${panel_sanitizer_list} -fno-omit-frame-pointer -g1)
  if("undefined" IN_LIST PANEL_SANITIZERS)
    list(APPEND panel_sanitizer_flags -fno-sanitize-recover=all)
  endif()
  target_compile_options(panel_sanitizers INTERFACE ${panel_sanitizer_flags})
  target_link_options(panel_sanitizers INTERFACE -fsanitize=${panel_sanitizer_list})
endif()
