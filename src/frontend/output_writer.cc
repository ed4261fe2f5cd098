#include "frontend/output_writer.h"

#include <atomic>
#include <cerrno>
#include <cstdint>

#include "conversion/output_block.h"
#include "frontend/platform.h"

// POSIX threads, from the C library (winpthreads on Windows): std::thread would
// make the program load the C++ library at start, which costs more than a
// small conversion takes.
#include <pthread.h>

namespace {

// Blocks in turn: while the writer thread writes one, the conversion fills
// the next. Those from next_to_write on, blocks_queued of them, wait for the
// thread or are being written; block_filled is being filled. Without the
// thread only block_filled is used, and written as soon as it is handed on.
constexpr std::size_t BLOCK_COUNT = 4;
std::uint8_t blocks[BLOCK_COUNT][OUTPUT_BLOCK_SIZE + OUTPUT_SLACK];
std::size_t block_sizes[BLOCK_COUNT];
std::size_t next_to_write;
std::size_t blocks_queued;
std::size_t block_filled;

// Who writes the blocks.
enum class block_writer {
  this_thread,           // until the run's output has grown to THREAD_START
  writer_thread,         // from then on
  this_thread_for_good,  // the writer thread could not be started
};
// A thread costs more than it saves on a small output.
constexpr std::uint64_t THREAD_START = 4 * 1024 * 1024;

std::FILE* output_stream;
block_writer writer;
std::uint64_t bytes_handed_on;
std::atomic<int> first_error;

pthread_t writer_thread;
// Set, under ring_mutex, when the thread is to end once the queue is empty.
bool writer_stopping;
pthread_mutex_t ring_mutex = PTHREAD_MUTEX_INITIALIZER;
pthread_cond_t ring_changed = PTHREAD_COND_INITIALIZER;

void write_block(const std::uint8_t* block, std::size_t size) {
  if (first_error.load() != 0 || size == 0) {
    return;
  }
  errno = 0;
  if (std::fwrite(block, 1, size, output_stream) != size || std::ferror(output_stream)) {
    first_error.store(write_failure_number());
  }
}

void* write_queued_blocks(void*) {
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
    write_block(blocks[index], block_sizes[index]);
    pthread_mutex_lock(&ring_mutex);
    next_to_write = (index + 1) % BLOCK_COUNT;
    --blocks_queued;
    pthread_cond_broadcast(&ring_changed);
  }
  pthread_mutex_unlock(&ring_mutex);
  return nullptr;
}

// Queues the filled block for the thread and waits until another is free.
void queue_block(std::size_t size) {
  pthread_mutex_lock(&ring_mutex);
  block_sizes[block_filled] = size;
  ++blocks_queued;
  pthread_cond_broadcast(&ring_changed);
  while (blocks_queued == BLOCK_COUNT) {
    pthread_cond_wait(&ring_changed, &ring_mutex);
  }
  pthread_mutex_unlock(&ring_mutex);
  block_filled = (block_filled + 1) % BLOCK_COUNT;
}

void wait_until_written() {
  pthread_mutex_lock(&ring_mutex);
  while (blocks_queued != 0) {
    pthread_cond_wait(&ring_changed, &ring_mutex);
  }
  pthread_mutex_unlock(&ring_mutex);
}

void start_thread() {
  writer = pthread_create(&writer_thread, nullptr, write_queued_blocks, nullptr) == 0
               ? block_writer::writer_thread
               : block_writer::this_thread_for_good;
}

void stop_thread() {
  pthread_mutex_lock(&ring_mutex);
  writer_stopping = true;
  pthread_cond_broadcast(&ring_changed);
  pthread_mutex_unlock(&ring_mutex);
  pthread_join(writer_thread, nullptr);
  writer_stopping = false;
  writer = block_writer::this_thread;
}

// The output hook: every block the conversion hands on comes here.
std::uint8_t* hand_on_block(std::uint8_t* block, std::size_t size, hand_on_mode mode) {
  bytes_handed_on += size;
  if (writer == block_writer::writer_thread) {
    if (size != 0) {
      queue_block(size);
    }
    if (mode == hand_on_mode::now) {
      wait_until_written();
    }
    return blocks[block_filled];
  }
  write_block(block, size);
  if (writer == block_writer::this_thread && bytes_handed_on >= THREAD_START) {
    start_thread();
  }
  return block;
}

}  // namespace

void start_writing(std::FILE* output) {
  output_stream = output;
  writer = block_writer::this_thread;
  bytes_handed_on = 0;
  first_error.store(0);
  next_to_write = 0;
  blocks_queued = 0;
  block_filled = 0;
  gather_output(hand_on_block, blocks[block_filled]);
}

int finish_writing() {
  flush_output();
  if (writer == block_writer::writer_thread) {
    stop_thread();
  }
  return first_error.load();
}

std::uint64_t output_size() {
  return bytes_handed_on;
}

int write_error() {
  return first_error.load();
}
