// The main of every Qt Test program: QTEST_MAIN's, with the program's log in
// a temporary folder of its own (see test_log_folder.h).
#pragma once

#include <QtTest>

#include "tests/support/test_log_folder.h"

using namespace tavrel;

#define TAVREL_QTEST_MAIN(TestObject) \
  QTEST_MAIN_WRAPPER(TestObject, const TestLogFolder testLogFolder; QTEST_MAIN_SETUP())
