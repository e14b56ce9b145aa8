/*
 * Hands pieces to one helper thread through a single slot, so at most one waits while another is
 * being written. mutex_ guards slot_, slot_full_, stopping_ and error_ while the helper runs. Call
 * finish after the last put: the destructor also joins, but does not report the helper's error.
 */
#include "platform/files/piece_writer.h"

#include "platform/files/fd.h"
#include "platform/text/text.h"

namespace platform::files::detail {

PieceWriter::~PieceWriter() { stop(); }

void PieceWriter::write_piece(std::string_view piece) const {
  text::check_utf8_encodable(piece);
  write_all(fd_, piece);
}

void PieceWriter::put(std::string_view piece) {
  // A text of one piece (the common small file) never starts a thread.
  if (!first_written_) {
    first_written_ = true;
    write_piece(piece);
    return;
  }
  if (!helper_.joinable()) helper_ = std::thread([this] { run(); });
  spare_.assign(piece.data(), piece.size());
  std::unique_lock<std::mutex> lock(mutex_);
  room_.wait(lock, [&] { return !slot_full_ || error_; });
  if (error_) std::rethrow_exception(error_);
  slot_.swap(spare_);
  slot_full_ = true;
  work_.notify_one();
}

void PieceWriter::run() {
  std::string piece;
  while (true) {
    {
      std::unique_lock<std::mutex> lock(mutex_);
      work_.wait(lock, [&] { return slot_full_ || stopping_; });
      // A full slot is served even when stopping, so the last piece handed over is still written.
      if (!slot_full_) return;
      piece.swap(slot_);
      slot_full_ = false;
    }
    room_.notify_one();
    try {
      write_piece(piece);
    } catch (...) {
      std::lock_guard<std::mutex> lock(mutex_);
      error_ = std::current_exception();
      room_.notify_one();
      return;
    }
  }
}

void PieceWriter::stop() {
  if (!helper_.joinable()) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  work_.notify_one();
  helper_.join();
}

void PieceWriter::finish() {
  stop();
  // No lock is needed, since stop has joined the helper that sets error_.
  if (error_) std::rethrow_exception(error_);
}

}  // namespace platform::files::detail
