lq_add_bench(capture SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/CaptureBench.cpp DEPS lq_capture)
