# Sourced by the tests that run GStreamer's own tools on the element.
# In a sanitizer build the element is instrumented and the tools are not: the
# sanitizer runtime has to be loaded first, and the tools' own leaks are not
# the element's (the harness tests check the element's).
run_gst_tool() {
  if [[ -n ${KESTROVA_ASAN_RUNTIME:-} ]]; then
    LD_PRELOAD=$KESTROVA_ASAN_RUNTIME ASAN_OPTIONS=detect_leaks=0 "$@"
  else
    "$@"
  fi
}
