// Desktop notifications: a title line and a body line, attributed to this application.
#pragma once

#include <memory>
#include <string>

namespace sv::notify {

class Notifier {
 public:
  // Where notifications go; one per desktop platform.
  class Backend {
   public:
    virtual ~Backend() = default;
    // Any thread; must return at once and drop failures quietly.
    virtual void show(std::string title, std::string body) = 0;
  };

  // The desktop's own notification service, attributed to `app_id`.
  explicit Notifier(std::string app_id);
  explicit Notifier(std::unique_ptr<Backend> backend) : backend_(std::move(backend)) {}

  void show(std::string title, std::string body) {
    backend_->show(std::move(title), std::move(body));
  }

 private:
  std::unique_ptr<Backend> backend_;
};

}  // namespace sv::notify
