// Drives a converter over fuzz input through the converter harness, as the
// run driver does, checking the calling contract after every call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "conversion/conversion_state.h"

// Runs `convert` over `data` whole and in portions and aborts on any broken
// invariant; returns the output of the whole run. `set_up` sets up the
// template for the direction from the input, before each run.
std::string fuzz_converter(converter convert, const std::uint8_t* data, std::size_t size,
                           void (*set_up)(const std::uint8_t* input, std::size_t size));

// Aborts with `what` on standard error when `condition` does not hold.
void require(bool condition, const char* what);
