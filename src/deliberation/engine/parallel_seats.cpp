#include "deliberation/engine/parallel_seats.h"

#include <condition_variable>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>

namespace deliberation::engine {

namespace {

struct Finished {
  SeatReply result;
  std::exception_ptr error;
};

struct Mailbox {
  std::mutex m;
  std::condition_variable cv;
  std::deque<Finished> done;
};

}  // namespace

void call_seats_in_parallel(const std::vector<std::string>& seat_ids,
                            const std::function<SeatReply(const std::string&)>& call,
                            const std::function<void(SeatReply&)>& record) {
  if (seat_ids.empty()) return;
  auto box = std::make_shared<Mailbox>();
  std::vector<std::thread> workers;
  workers.reserve(seat_ids.size());
  for (const std::string& id : seat_ids) {
    workers.emplace_back([box, id, &call] {
      Finished f;
      try {
        f.result = call(id);
      } catch (...) {
        f.error = std::current_exception();
      }
      std::lock_guard<std::mutex> held(box->m);
      box->done.push_back(std::move(f));
      box->cv.notify_one();
    });
  }
  std::exception_ptr failure;
  for (size_t taken = 0; taken < seat_ids.size() && !failure; ++taken) {
    Finished f;
    {
      std::unique_lock<std::mutex> held(box->m);
      box->cv.wait(held, [&] { return !box->done.empty(); });
      f = std::move(box->done.front());
      box->done.pop_front();
    }
    if (f.error) {
      failure = f.error;
      break;
    }
    try {
      record(f.result);
    } catch (...) {
      failure = std::current_exception();
    }
  }
  // Closing the round waits for every worker; each returns by its call's deadline.
  for (std::thread& w : workers) w.join();
  if (failure) std::rethrow_exception(failure);
}

}  // namespace deliberation::engine
