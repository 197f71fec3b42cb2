#pragma once

#include <exception>

#include "support/product_log.h"

// Runs body; an exception escaping it is logged to the product log as
// "Exception caught in <where>" and swallowed. Returns whether the body ran to its end.
template <typename Body>
bool RunGuarded(const char* where, Body&& body) {
  try {
    body();
    return true;
  } catch (...) {
    WriteProductLog("Exception caught in %s", where);
    return false;
  }
}
