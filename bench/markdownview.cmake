# Streamed answer frames: the markdown document view with its kept layouts and block pictures
# against a full re-layout and re-paint of the same frames.
lq_add_bench(markdownview SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/MarkdownViewBench.cpp DEPS lq_design Qt6::Gui)
