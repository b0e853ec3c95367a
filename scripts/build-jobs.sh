# The number of parallel jobs of a build (sourced, not run): CMake's own
# setting, CMAKE_BUILD_PARALLEL_LEVEL, when it is set, else the number of
# processors. A value that is no positive number is refused, naming it (the
# caller prints the message, after its own prefix).
build_jobs() {
  local jobs="${CMAKE_BUILD_PARALLEL_LEVEL:-}"
  if [ -z "$jobs" ]; then
    nproc
  elif [[ "$jobs" =~ ^[1-9][0-9]{0,5}$ ]]; then
    echo "$jobs"
  else
    echo "CMAKE_BUILD_PARALLEL_LEVEL=\"$jobs\" is no number of parallel jobs (a whole number from 1)"
    return 1
  fi
}
