lq_add_bench(app SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/AppBench.cpp DEPS lq_composition)
