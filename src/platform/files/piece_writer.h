// Writes a file's text piece by piece, in order. A large text made on the fly is written
// while its next piece is being made: from the second piece on, a helper thread writes
// each piece while the caller makes the next. The helper never outlives the writer.
#pragma once

#include <condition_variable>
#include <exception>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace platform::files::detail {

class PieceWriter {
 public:
  explicit PieceWriter(int fd) : fd_(fd) {}
  PieceWriter(const PieceWriter&) = delete;
  PieceWriter& operator=(const PieceWriter&) = delete;
  // Stops and joins the helper (after the piece it holds).
  ~PieceWriter();

  // Writes the piece, or hands a copy to the helper. A piece holding an encoded surrogate
  // raises UnicodeEncodeError; a failed write raises OSError, here or at a later call.
  void put(std::string_view piece);
  // Returns when every piece is written; raises what the helper met.
  void finish();

 private:
  void write_piece(std::string_view piece) const;
  void run();
  void stop();

  const int fd_;
  bool first_written_ = false;
  std::thread helper_;
  std::string spare_;  // the caller's: the next piece is copied here
  std::mutex mutex_;
  std::condition_variable work_, room_;
  std::string slot_;  // handed over, not yet taken by the helper
  bool slot_full_ = false;
  bool stopping_ = false;
  std::exception_ptr error_;
};

}  // namespace platform::files::detail
