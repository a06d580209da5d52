lq_add_bench(backend SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/BackendBench.cpp DEPS lq_backend lq_devbackend)
