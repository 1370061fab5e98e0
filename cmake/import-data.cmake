# The demo's data for a cross build, taken as it is from a native build's
# working directory (DEMO_NATIVE_RUN_DIR): the module, the shaders, the models,
# the textures and the track files, made there by the build's own tools.
set(DEMO_NATIVE_RUN_DIR "" CACHE PATH "The run/ folder of a native build of these sources, whose data the cross build takes")
if(NOT EXISTS "${DEMO_NATIVE_RUN_DIR}/quarnel.it")
  message(FATAL_ERROR "DEMO_NATIVE_RUN_DIR must name a native build's run/ folder (with quarnel.it); got '${DEMO_NATIVE_RUN_DIR}'")
endif()
add_custom_target(import_data ALL
  COMMAND ${CMAKE_COMMAND} -DFROM=${DEMO_NATIVE_RUN_DIR} -DTO=${DEMO_RUN_DIR} -P ${CMAKE_CURRENT_LIST_DIR}/copy-run-data.cmake
  COMMENT "Taking the data from ${DEMO_NATIVE_RUN_DIR}"
  VERBATIM)
