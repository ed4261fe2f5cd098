#include "conversion/output_writer.h"

#include <algorithm>
#include <atomic>
#include <cerrno>

// POSIX threads, from the C library (winpthreads on Windows): std::thread would
// make the program load the C++ library at start, which costs more than a
// small conversion takes.
#include <pthread.h>

namespace {

// Blocks in turn: while the writer writes one, the conversion fills the next.
// Those from next_to_write on, blocks_queued of them, wait for the writer or
// are being written; the one after them is being filled.
constexpr std::size_t BLOCK_COUNT = 4;
std::uint8_t blocks[BLOCK_COUNT][OUTPUT_BUFFER_SIZE + OUTPUT_SLACK];
std::size_t block_sizes[BLOCK_COUNT];
std::size_t next_to_write;
std::size_t blocks_queued;
std::size_t block_filled;

// A thread costs more than it saves on a small output: it starts only once
// this much has been written in the run.
constexpr std::uint64_t WRITER_START = 4 * 1024 * 1024;
std::uint64_t bytes_handed_on;

std::FILE* writer_output;
pthread_t writer;
bool writer_running;
bool writer_stopping;
pthread_mutex_t ring_mutex = PTHREAD_MUTEX_INITIALIZER;
pthread_cond_t ring_changed = PTHREAD_COND_INITIALIZER;

std::atomic<int> first_error;

void write_block(const std::uint8_t* block, std::size_t size, std::FILE* output) {
  if (first_error.load() != 0) {
    return;
  }
  errno = 0;
  if (std::fwrite(block, 1, size, output) != size || std::ferror(output)) {
    first_error.store(errno != 0 ? errno : EIO);
  }
}

void* write_queued_blocks(void* output) {
  pthread_mutex_lock(&ring_mutex);
  for (;;) {
    while (blocks_queued == 0 && !writer_stopping) {
      pthread_cond_wait(&ring_changed, &ring_mutex);
    }
    if (blocks_queued == 0) {
      break;
    }
    const std::size_t index = next_to_write;
    pthread_mutex_unlock(&ring_mutex);
    write_block(blocks[index], block_sizes[index], static_cast<std::FILE*>(output));
    pthread_mutex_lock(&ring_mutex);
    next_to_write = (index + 1) % BLOCK_COUNT;
    --blocks_queued;
    pthread_cond_broadcast(&ring_changed);
  }
  pthread_mutex_unlock(&ring_mutex);
  return nullptr;
}

void queue_block() {
  pthread_mutex_lock(&ring_mutex);
  block_sizes[block_filled] = output_held;
  ++blocks_queued;
  pthread_cond_broadcast(&ring_changed);
  while (blocks_queued == BLOCK_COUNT) {
    pthread_cond_wait(&ring_changed, &ring_mutex);
  }
  pthread_mutex_unlock(&ring_mutex);
  block_filled = (block_filled + 1) % BLOCK_COUNT;
  output_buffer = blocks[block_filled];
}

void start_writer() {
  if (pthread_create(&writer, nullptr, write_queued_blocks, writer_output) == 0) {
    writer_running = true;
  } else {
    writer_output = nullptr;  // written at once, then
  }
}

}  // namespace

std::uint8_t* output_buffer = blocks[0];
std::size_t output_held;

void reset_output() {
  output_buffer = blocks[block_filled];
  output_held = 0;
  bytes_handed_on = 0;
  first_error.store(0);
}

void flush_output(std::FILE* output) {
  if (output_held == 0) {
    return;
  }
  bytes_handed_on += output_held;
  if (writer_running) {
    queue_block();
  } else {
    write_block(output_buffer, output_held, output);
    if (writer_output == output && bytes_handed_on >= WRITER_START) {
      start_writer();
    }
  }
  output_held = 0;
}

void start_output_writer(std::FILE* output) {
  writer_output = output;
}

void stop_output_writer(std::FILE* output) {
  flush_output(output);
  writer_output = nullptr;
  if (!writer_running) {
    return;
  }
  pthread_mutex_lock(&ring_mutex);
  writer_stopping = true;
  pthread_cond_broadcast(&ring_changed);
  pthread_mutex_unlock(&ring_mutex);
  pthread_join(writer, nullptr);
  writer_running = false;
  writer_stopping = false;
}

int output_error() {
  return first_error.load();
}

void put_output_slowly(const std::uint8_t* bytes, std::size_t count, std::FILE* output) {
  while (count > 0) {
    if (output_held == OUTPUT_BUFFER_SIZE) {
      flush_output(output);
    }
    const std::size_t part = std::min(count, OUTPUT_BUFFER_SIZE - output_held);
    std::memcpy(output_buffer + output_held, bytes, part);
    output_held += part;
    bytes += part;
    count -= part;
  }
}
