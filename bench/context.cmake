lq_add_bench(context SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/ContextBench.cpp DEPS lq_context)
