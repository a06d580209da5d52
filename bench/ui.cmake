lq_add_bench(ui SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/UiBench.cpp DEPS lq_ui Qt6::Gui)
