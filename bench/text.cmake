lq_add_bench(text SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/TextBench.cpp DEPS lq_base)
