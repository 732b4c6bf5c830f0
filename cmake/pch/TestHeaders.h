// What every test program parses: the standard headers and the test framework.
#pragma once

#include "cmake/pch/StandardHeaders.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
