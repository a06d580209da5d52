lq_add_bench(simdesktop SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/SimDesktopBench.cpp DEPS lq_platform_sim)
