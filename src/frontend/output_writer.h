// Writing a run's output: the blocks that the conversion gathers go to the
// output stream at once, or, once the output has grown to a few megabytes, by
// a thread of their own while the next block is being filled.
#pragma once

#include <cstdint>
#include <cstdio>

// Starts writing a run's output to `output`: from now on the conversion
// gathers its output in this writer's blocks.
void start_writing(std::FILE* output);

// Hands on what is gathered, waits until every block is written and ends the
// thread; returns the errno of the first write that failed in the run, or 0.
int finish_writing();

// The bytes of output that the run has handed on so far.
std::uint64_t output_size();

// The errno of the first write to the output that failed in this run, or 0.
// Once a write has failed nothing more is written.
int write_error();
