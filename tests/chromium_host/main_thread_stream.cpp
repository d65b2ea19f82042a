#include "main_thread_stream.h"

#include <vector>

#include "platform/main_thread.h"

namespace sv::chromium_host {
namespace {

// The piece size a web view's network stack reads at once is far smaller; this only bounds what
// waits in the server's buffer.
constexpr std::size_t kPieceBytes = 256 * 1024;

class Pump : public std::enable_shared_from_this<Pump> {
 public:
  Pump(SoupServerMessage* message, std::shared_ptr<bridge::BodyCursor> cursor)
      : message_(message), cursor_(std::move(cursor)), buffer_(kPieceBytes) {}

  // Main thread, while the message is still being answered.
  void next() {
    if (gone_ || ended_ || reading_) return;
    reading_ = true;
    cursor_->read(buffer_, [self = shared_from_this()](Result<std::size_t> count) {
      platform::run_on_main([self, count = std::move(count)] { self->write(count); });
    });
  }

  void finished() {
    gone_ = true;
    cursor_->cancel();
  }

 private:
  void write(const Result<std::size_t>& count) {
    reading_ = false;
    if (gone_) return;
    SoupMessageBody* body = soup_server_message_get_response_body(message_);
    if (!count) {
      // Headers are out already; only a broken connection tells the page the body is not whole.
      ended_ = true;
      if (GSocket* socket = soup_server_message_get_socket(message_))
        g_socket_close(socket, nullptr);
      return;
    }
    if (*count == 0) {
      ended_ = true;
      soup_message_body_complete(body);
    } else {
      soup_message_body_append(body, SOUP_MEMORY_COPY, buffer_.data(), *count);
    }
    soup_server_message_unpause(message_);
  }

  SoupServerMessage* message_;  // the server keeps it until "finished"
  std::shared_ptr<bridge::BodyCursor> cursor_;
  std::vector<std::uint8_t> buffer_;
  bool reading_ = false;
  bool ended_ = false;
  bool gone_ = false;
};

template <void (Pump::*Step)()>
void connect(SoupServerMessage* message, const char* signal, const std::shared_ptr<Pump>& pump) {
  g_signal_connect_data(
      message, signal, G_CALLBACK(+[](SoupServerMessage*, gpointer data) {
        ((**static_cast<std::shared_ptr<Pump>*>(data)).*Step)();
      }),
      std::make_unique<std::shared_ptr<Pump>>(pump).release(),
      +[](gpointer data, GClosure*) { delete static_cast<std::shared_ptr<Pump>*>(data); },
      GConnectFlags(0));
}

}  // namespace

void stream_body(SoupServerMessage* message, std::shared_ptr<bridge::BodyCursor> cursor) {
  soup_message_headers_set_encoding(soup_server_message_get_response_headers(message),
                                    SOUP_ENCODING_CHUNKED);
  auto pump = std::make_shared<Pump>(message, std::move(cursor));
  connect<&Pump::next>(message, "wrote-chunk", pump);
  connect<&Pump::finished>(message, "finished", pump);
  soup_server_message_pause(message);
  pump->next();
}

}  // namespace sv::chromium_host
