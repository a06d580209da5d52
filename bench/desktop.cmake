# Benchmarks of the whole program on the real desktop: each bench_desktop_* program runs inside
# .ci/desktop-session (`./run bench desktop`), never in CI and never with the other benchmarks.
if(TARGET lumenquill)
  lq_add_bench(desktop_capture
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/DesktopCaptureBench.cpp ${PROJECT_SOURCE_DIR}/tests/desktop/DesktopUserSession.cpp
    DEPS lq_platform_linux lq_devbackend lq_settings lq_backend PkgConfig::X11)
  target_include_directories(bench_desktop_capture PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  add_dependencies(bench_desktop_capture lumenquill)
  target_compile_definitions(bench_desktop_capture PRIVATE LQ_LUMENQUILL="$<TARGET_FILE:lumenquill>")
  # Firefox ESR and Chromium started as users start them, a page served on loopback.
  lq_add_bench(desktop_browsers
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/BrowserDesktopBench.cpp ${PROJECT_SOURCE_DIR}/tests/desktop/DesktopUserSession.cpp
            ${PROJECT_SOURCE_DIR}/tests/desktop/DesktopBrowsers.cpp
    DEPS lq_platform_linux lq_devbackend lq_settings lq_backend PkgConfig::X11)
  target_include_directories(bench_desktop_browsers PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  add_dependencies(bench_desktop_browsers lumenquill)
  target_compile_definitions(bench_desktop_browsers PRIVATE LQ_LUMENQUILL="$<TARGET_FILE:lumenquill>")
endif()
# The document walks of a press (the whole document, the text around a selection) on the GTK widget
# factory, through tree reads against element by element; runs inside .ci/desktop-session.
lq_add_bench(desktop_documentwalk SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/DocumentWalkDesktopBench.cpp
  DEPS lq_capture lq_platform_linux)
# Idle wake-ups of the whole program with nothing shown, next to a bare Qt application.
if(TARGET lumenquill)
  lq_add_bench(desktop_idle
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/DesktopIdleBench.cpp ${PROJECT_SOURCE_DIR}/tests/desktop/DesktopUserSession.cpp
    DEPS lq_platform_linux lq_devbackend lq_settings lq_backend PkgConfig::X11 Qt6::Widgets)
  target_include_directories(bench_desktop_idle PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  add_dependencies(bench_desktop_idle lumenquill)
  target_compile_definitions(bench_desktop_idle PRIVATE LQ_LUMENQUILL="$<TARGET_FILE:lumenquill>")
endif()
# The explain shortcut on sway with a native Wayland editor; runs inside .ci/wayland-session, with
# the session's virtual keyboard (built here too: benchmark trees have no tests).
if(TARGET lumenquill)
  lq_add_bench(desktop_sway
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/DesktopSwayBench.cpp ${PROJECT_SOURCE_DIR}/tests/desktop/DesktopUserSession.cpp
    DEPS lq_platform_linux lq_devbackend lq_settings lq_backend PkgConfig::X11)
  target_include_directories(bench_desktop_sway PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  target_compile_definitions(bench_desktop_sway PRIVATE LQ_LUMENQUILL="$<TARGET_FILE:lumenquill>")
  if(NOT TARGET lq-wayland-input)
    add_executable(lq-wayland-input ${PROJECT_SOURCE_DIR}/tests/support/WaylandInputTool.cpp)
    target_link_libraries(lq-wayland-input PRIVATE lq_wayland_protocols lq_kde_wayland_protocols PkgConfig::WAYLAND)
    lq_configure_target(lq-wayland-input)
  endif()
  add_dependencies(bench_desktop_sway lumenquill lq-wayland-input)
endif()
# The same presses in Firefox ESR and Chromium started as users start them on sway (the program
# named so runs inside .ci/wayland-session, with the virtual keyboard and pointer built above).
if(TARGET lumenquill)
  lq_add_bench(desktop_sway_browsers
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/BrowserDesktopBench.cpp ${PROJECT_SOURCE_DIR}/tests/desktop/DesktopUserSession.cpp
            ${PROJECT_SOURCE_DIR}/tests/desktop/DesktopBrowsers.cpp
    DEPS lq_platform_linux lq_devbackend lq_settings lq_backend PkgConfig::X11)
  target_include_directories(bench_desktop_sway_browsers PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  target_compile_definitions(bench_desktop_sway_browsers PRIVATE LQ_LUMENQUILL="$<TARGET_FILE:lumenquill>")
  add_dependencies(bench_desktop_sway_browsers lumenquill lq-wayland-input)
endif()
