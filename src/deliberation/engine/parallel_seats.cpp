#include "deliberation/engine/parallel_seats.h"

#include <condition_variable>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/process/cancellation.h"
#include "platform/process/signal_watch.h"

namespace deliberation::engine {

namespace process = platform::process;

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
  // The round's scope: when the round ends early (an error, Ctrl-C), the calls still
  // running are cancelled, so their processes end and the round closes at once.
  const std::shared_ptr<process::Cancellation> scope = process::Cancellation::make();
  std::vector<std::thread> workers;
  workers.reserve(seat_ids.size());
  std::exception_ptr failure;
  try {
    for (const std::string& id : seat_ids) {
      workers.emplace_back([box, scope, id, &call] {
        process::CancellationScope within(scope);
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
    for (size_t taken = 0; taken < seat_ids.size() && !failure; ++taken) {
      Finished f;
      {
        std::unique_lock<std::mutex> held(box->m);
        // Every call returns by its deadline, or at once when cancelled from above.
        auto arrived = [&] { return !box->done.empty(); };
        if (process::watched_wait(box->cv, held, process::Deadline::none(), *scope, arrived) !=
            process::WaitEnd::Ready)
          box->cv.wait(held, arrived);
        f = std::move(box->done.front());
        box->done.pop_front();
      }
      if (f.error) {
        failure = f.error;
        break;
      }
      record(f.result);
    }
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) scope->cancel();
  // Closing the round waits for every worker; each returns by its call's deadline.
  for (std::thread& w : workers) w.join();
  if (failure) std::rethrow_exception(failure);
}

}  // namespace deliberation::engine
