// Test targets add GoogleTest to the shared precompiled set.
#pragma once
#include "PrecompiledCore.h"
#ifdef __cplusplus
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#endif
