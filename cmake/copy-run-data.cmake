# cmake -DFROM=RUN_DIR -DTO=RUN_DIR -P copy-run-data.cmake: copies the demo's
# data (not its programs) from one working directory to another, leaving files
# that are already the same untouched.
file(GLOB tracks RELATIVE ${FROM} ${FROM}/sync_*.track)
file(GLOB_RECURSE folders RELATIVE ${FROM} ${FROM}/shaders/* ${FROM}/models/* ${FROM}/texture/*)
foreach(name quarnel.it ${tracks} ${folders})
  configure_file(${FROM}/${name} ${TO}/${name} COPYONLY)
endforeach()
