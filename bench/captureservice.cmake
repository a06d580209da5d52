lq_add_bench(captureservice SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/CaptureServiceBench.cpp DEPS lq_capture lq_platform_sim)
