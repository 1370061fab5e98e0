# What the Windows build links, in place of the system's packages: GLFW, SDL2
# and libopenmpt as static libraries cross-built by scripts/build-deps.sh
# (DEMO_DEPS, their prefix), and the editor's Dear ImGui (DEMO_EDITOR_DEPS), GLM's headers from the build machine, and
# the C and C++ runtimes linked in, so that demo.exe needs only the DLLs of
# Windows itself and the graphics driver's OpenGL.

set(DEMO_DEPS "" CACHE PATH "The prefix of the cross-built libraries (scripts/build-deps.sh prints it)")
set(DEMO_EDITOR_DEPS "" CACHE PATH "The prefix of the sync editor's cross-built libraries (scripts/build-deps.sh ... editor)")
foreach(prefix DEMO_DEPS DEMO_EDITOR_DEPS)
  if(NOT EXISTS "${${prefix}}/lib/pkgconfig")
    message(FATAL_ERROR "${prefix} must name a prefix scripts/build-deps.sh made; got '${${prefix}}'")
  endif()
endforeach()
# Only the cross-built libraries' pkg-config files, never the build machine's,
# in every configure (a reconfigure by the build too).
set(ENV{PKG_CONFIG_LIBDIR} "${DEMO_DEPS}/lib/pkgconfig:${DEMO_EDITOR_DEPS}/lib/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")

# demo_static_package(TARGET MODULE): an imported target named like the one
# pkg_check_modules(IMPORTED_TARGET) makes, from the module's static flags.
# SDL2's flags for Windows would take over main (SDL_main, SDL2main, and a
# GUI program); the demo uses SDL for its sound only, so they are left out.
function(demo_static_package target module)
  pkg_check_modules(${target}_PC REQUIRED ${module})
  set(flags)
  foreach(flag ${${target}_PC_STATIC_LDFLAGS})
    if(NOT flag MATCHES "^(-lSDL2main|-mwindows)$")
      list(APPEND flags ${flag})
    endif()
  endforeach()
  set(cflags)
  foreach(flag ${${target}_PC_STATIC_CFLAGS_OTHER})
    if(NOT flag STREQUAL "-Dmain=SDL_main")
      list(APPEND cflags ${flag})
    endif()
  endforeach()
  add_library(PkgConfig::${target} INTERFACE IMPORTED GLOBAL)
  set_target_properties(PkgConfig::${target} PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES "${${target}_PC_STATIC_INCLUDE_DIRS}"
    INTERFACE_COMPILE_OPTIONS "${cflags}"
    INTERFACE_LINK_LIBRARIES "${flags}")
endfunction()

demo_static_package(GLFW3 glfw3)
demo_static_package(SDL2 sdl2)
demo_static_package(OPENMPT libopenmpt)
demo_static_package(IMGUI imgui)
# Dear ImGui's GLFW and OpenGL 3 backends, compiled by the editor as on Linux.
set(IMGUI_BACKEND_DIR ${DEMO_EDITOR_DEPS}/share/imgui/backends)
set(IMGUI_BACKEND_INCLUDE_DIR ${DEMO_EDITOR_DEPS}/include/imgui/backends)
set_property(TARGET PkgConfig::SDL2 APPEND PROPERTY INTERFACE_COMPILE_DEFINITIONS SDL_MAIN_HANDLED)

# GLM is headers only: its folder alone, through a link, so that the build
# machine's other headers stay out of the cross build's include path.
find_path(DEMO_GLM_INCLUDE glm/glm.hpp PATHS /usr/include NO_CMAKE_FIND_ROOT_PATH REQUIRED)
set(DEMO_GLM_ROOT ${CMAKE_BINARY_DIR}/host-headers)
file(MAKE_DIRECTORY ${DEMO_GLM_ROOT})
file(CREATE_LINK ${DEMO_GLM_INCLUDE}/glm ${DEMO_GLM_ROOT}/glm SYMBOLIC)
add_library(glm::glm INTERFACE IMPORTED GLOBAL)
set_target_properties(glm::glm PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${DEMO_GLM_ROOT})

# Windows 10's API; the runtimes (libgcc, libstdc++, winpthread) linked in;
# no time of the build in the executable's header.
# M_PI and its kin from math.h, which glibc gives a C++ program by default.
add_compile_definitions(_WIN32_WINNT=0x0A00 _USE_MATH_DEFINES)
add_link_options(-static -static-libgcc -static-libstdc++ -Wl,--no-insert-timestamp)
