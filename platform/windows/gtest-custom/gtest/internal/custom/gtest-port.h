// GoogleTest's configuration hook, taking the place of its empty default for
// Windows builds with the win32 thread model. That model has no std::mutex
// or std::condition_variable, which GoogleTest uses for one helper only: the
// start signal of its own thread tests, which the project's tests never use.
// A spinning flag does that job without them.
#ifndef VORTA_GTEST_CUSTOM_PORT_H
#define VORTA_GTEST_CUSTOM_PORT_H

#include <atomic>

#define GTEST_HAS_NOTIFICATION_ 1

namespace testing {
namespace internal {

class Notification {
 public:
  Notification() = default;
  Notification(const Notification&) = delete;
  Notification& operator=(const Notification&) = delete;

  void Notify() { notified_.store(true, std::memory_order_release); }
  void WaitForNotification() {
    while (!notified_.load(std::memory_order_acquire)) {
    }
  }

 private:
  std::atomic<bool> notified_{false};
};

}  // namespace internal
}  // namespace testing

#endif
