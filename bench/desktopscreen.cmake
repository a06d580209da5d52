# The screen context of a real X11 desktop (target + two other windows) and one recognition of a
# 1280 × 800 window; runs inside .ci/desktop-session.
lq_add_bench(desktop_screen SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/ScreenContextDesktopBench.cpp
  DEPS lq_context lq_platform_linux Qt6::Gui)
