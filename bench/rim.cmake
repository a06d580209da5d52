# One frame of the card's light rim: the banded colour effect against the same effect over the
# whole layer, and the degraded stroke beside them.
lq_add_bench(rim SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/RimBench.cpp DEPS lq_design Qt6::Gui)
