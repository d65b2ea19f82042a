/*
 * Turns the dispatcher's callback into a blocking call: the reply goes into a promise, and the
 * calling thread waits on its future.
 */
#include "support/async_call.h"

#include <chrono>
#include <future>
#include <memory>

namespace sv::test {

bridge::Caller main_page() {
  return {"main", kPageOrigin, std::make_shared<bridge::ResourceTable>(), nullptr};
}

bridge::Reply call_and_wait(const bridge::Dispatcher& dispatcher, const bridge::Caller& caller,
                            std::string command, bridge::Json args) {
  // Owned jointly with the callback, so a reply that comes after the wait has given up still finds
  // a live promise.
  auto answer = std::make_shared<std::promise<bridge::Reply>>();
  auto answered = std::make_shared<std::once_flag>();
  auto reply = answer->get_future();
  dispatcher.dispatch({std::move(command), std::move(args), {}}, caller,
                      [answer, answered](bridge::Reply result) {
                        // A second set_value would throw, so later replies are dropped.
                        std::call_once(*answered, [&] { answer->set_value(std::move(result)); });
                      });
  // A generous bound so a lost reply fails the test instead of hanging it.
  if (reply.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
    return Fail("no reply");
  }
  return reply.get();
}

}  // namespace sv::test
