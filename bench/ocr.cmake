# Text recognition of one full window picture with tesseract against the recognition pass's deadline.
lq_add_bench(ocr SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/OcrBench.cpp DEPS lq_platform_linux Qt6::Gui)
