// Desktop notifications: a title line and a body line, attributed to this application.
#pragma once

#include <filesystem>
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

  // The desktop's own notification service, attributed to `app_id`. Notes carry the
  // application's icon: by name when `executable` was installed beside it (<prefix>/bin and
  // <prefix>/share/icons/hicolor), as a picture when it runs from where it was built.
  Notifier(std::string app_id, std::filesystem::path executable);
  explicit Notifier(std::unique_ptr<Backend> backend) : backend_(std::move(backend)) {}

  void show(std::string title, std::string body) {
    backend_->show(std::move(title), std::move(body));
  }

 private:
  std::unique_ptr<Backend> backend_;
};

}  // namespace sv::notify
