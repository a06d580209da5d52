# Markdown parse: our block parser against the bare cmark-gfm parse and md4c (a peer C parser,
# used only here) on the same inputs.
pkg_check_modules(MD4C IMPORTED_TARGET md4c)
if(NOT MD4C_FOUND)
  message(WARNING "md4c (libmd4c-dev) not found: bench_markdown is not built")
  return()
endif()
lq_add_bench(markdown SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/MarkdownBench.cpp
  DEPS lq_design PkgConfig::MD4C)
