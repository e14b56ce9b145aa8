#include "platform/host/environment_lock.h"

namespace platform {

std::shared_mutex& environment_lock() {
  static std::shared_mutex& lock = *new std::shared_mutex;  // never destroyed: read at exit
  return lock;
}

}  // namespace platform
