#include "platform/linux/single_instance_linux.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <list>
#include <optional>
#include <utility>

#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
// Xlib names a type Status, which is ours here.
#undef Status
#endif
#include <glib-unix.h>

#include "common/private_file.h"
#include "platform/linux/unique_fd.h"

namespace sv::platform {
namespace {

using single_instance::GuardChannel;
using single_instance::Handover;
using single_instance::MessageReader;

// A running copy answers at once unless it is still building its window; this bounds how long a
// later launch waits for that.
constexpr int kAnswerTimeoutMs = 10'000;
// A client that connects and then stalls is dropped after this long.
constexpr guint kClientTimeoutSeconds = 5;
// More hand-overs than this at the same moment are refused unread.
constexpr std::size_t kMaxClients = 16;

struct GuardPaths {
  std::string lock;
  std::string socket;
};

std::optional<GuardPaths> guard_paths(const std::string& app_id, std::filesystem::path folder) {
  // g_get_user_runtime_dir follows XDG_RUNTIME_DIR, and has a per-user fallback without it.
  if (folder.empty()) folder = g_get_user_runtime_dir();
  std::error_code error;
  if (!std::filesystem::is_directory(folder, error)) {
    if (!ensure_private_folder(folder)) return std::nullopt;
  }
  return GuardPaths{(folder / (app_id + ".lock")).string(), (folder / (app_id + ".sock")).string()};
}

std::optional<sockaddr_un> socket_address(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof(address.sun_path)) return std::nullopt;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  return address;
}

bool same_user(int fd) {
  ucred peer{};
  socklen_t length = sizeof(peer);
  return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) == 0 && peer.uid == ::getuid();
}

// Waits for `events` on `fd` until `deadline`; false on time-out or error.
bool wait_for(int fd, short events, std::chrono::steady_clock::time_point deadline) {
  while (true) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    deadline - std::chrono::steady_clock::now())
                    .count();
    if (left <= 0) return false;
    pollfd entry{fd, events, 0};
    int ready = ::poll(&entry, 1, static_cast<int>(left));
    if (ready > 0) return true;
    if (ready < 0 && errno != EINTR) return false;
  }
}

// This launch's command line as the kernel recorded it, before the toolkit took its options out.
std::vector<std::string> own_arguments() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::string all{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  std::vector<std::string> arguments;
  std::size_t start = 0;
  while (start < all.size()) {
    auto end = all.find('\0', start);
    if (end == std::string::npos) end = all.size();
    arguments.push_back(all.substr(start, end - start));
    start = end + 1;
  }
  return arguments;
}

std::optional<std::string> working_directory() {
  std::string buffer(PATH_MAX, '\0');
  if (!::getcwd(buffer.data(), buffer.size())) return std::nullopt;
  buffer.resize(std::strlen(buffer.c_str()));
  return buffer;
}

class SocketChannel final : public GuardChannel {
 public:
  SocketChannel(GuardPaths paths, UniqueFd lock)
      : paths_(std::move(paths)), lock_(std::move(lock)) {}

  bool try_lock() override { return ::flock(lock_.get(), LOCK_EX | LOCK_NB) == 0; }

  Delivery deliver(std::string_view message) override {
    auto address = socket_address(paths_.socket);
    if (!address) return Delivery::kNoListener;
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd.valid()) return Delivery::kNoListener;
    if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&*address), sizeof(*address)) != 0) {
      return Delivery::kNoListener;
    }
    // Only a copy of our own user may learn our directory and arguments.
    if (!same_user(fd.get())) return Delivery::kNoListener;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kAnswerTimeoutMs);
    while (!message.empty()) {
      if (!wait_for(fd.get(), POLLOUT, deadline)) return Delivery::kNoListener;
      ssize_t sent = ::send(fd.get(), message.data(), message.size(), MSG_NOSIGNAL);
      if (sent < 0 && errno == EINTR) continue;
      if (sent <= 0) return Delivery::kNoListener;
      message.remove_prefix(static_cast<std::size_t>(sent));
    }
    if (!wait_for(fd.get(), POLLIN, deadline)) return Delivery::kUnanswered;
    char answer = 0;
    ssize_t got;
    do {
      got = ::recv(fd.get(), &answer, 1, 0);
    } while (got < 0 && errno == EINTR);
    // Closed without an answer: that copy is on its way out, so the lock will soon be free.
    return got == 1 ? Delivery::kAnswered : Delivery::kNoListener;
  }

  UniqueFd take_lock() { return std::move(lock_); }

 private:
  GuardPaths paths_;
  UniqueFd lock_;
};

}  // namespace

struct Client {
  UniqueFd fd;
  MessageReader reader;
  guint io_source = 0;
  guint timeout_source = 0;
  SingleInstanceGuard::State* owner = nullptr;
};

struct SingleInstanceGuard::State {
  UniqueFd lock;
  std::string socket_path;
  UniqueFd listener;
  guint accept_source = 0;
  std::function<void(Handover)> on_handover;
  std::list<std::unique_ptr<Client>> clients;

  ~State() {
    if (accept_source) g_source_remove(accept_source);
    while (!clients.empty()) drop(clients.front().get());
    if (listener.valid()) {
      ::unlink(socket_path.c_str());
      listener.reset();
    }
    // The lock file stays: removing it would let two copies lock two different files.
    if (lock.valid()) ::flock(lock.get(), LOCK_UN);
  }

  void drop(Client* client) {
    if (client->io_source) g_source_remove(client->io_source);
    if (client->timeout_source) g_source_remove(client->timeout_source);
    clients.remove_if([client](const auto& held) { return held.get() == client; });
  }

  void accept_all() {
    while (true) {
      UniqueFd fd(::accept4(listener.get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
      if (!fd.valid()) {
        if (errno == EINTR || errno == ECONNABORTED) continue;
        return;  // EAGAIN: all taken; anything else: try again on the next wake-up
      }
      if (!same_user(fd.get()) || clients.size() >= kMaxClients) continue;
      auto client = std::make_unique<Client>();
      client->fd = std::move(fd);
      client->owner = this;
      client->io_source = g_unix_fd_add(
          client->fd.get(), static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR),
          [](gint, GIOCondition, gpointer data) -> gboolean {
            auto* c = static_cast<Client*>(data);
            c->owner->read_from(c);
            return G_SOURCE_CONTINUE;  // read_from removes the source when it is done
          },
          client.get());
      client->timeout_source = g_timeout_add_seconds(
          kClientTimeoutSeconds,
          [](gpointer data) -> gboolean {
            auto* c = static_cast<Client*>(data);
            c->timeout_source = 0;  // this source ends with the return below
            c->owner->drop(c);
            return G_SOURCE_REMOVE;
          },
          client.get());
      clients.push_back(std::move(client));
    }
  }

  void read_from(Client* client) {
    char buffer[4096];
    while (client->reader.state() == MessageReader::State::kIncomplete) {
      ssize_t got = ::recv(client->fd.get(), buffer, sizeof(buffer), 0);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
      if (got <= 0) return drop(client);  // gone before finishing its message
      client->reader.feed(std::string_view(buffer, static_cast<std::size_t>(got)));
    }
    // Answered either way, so a sender never waits on a message it got wrong.
    ::send(client->fd.get(), &single_instance::kAnswer, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
    std::optional<Handover> handover;
    if (client->reader.state() == MessageReader::State::kHandover) {
      handover = single_instance::parse_payload(client->reader.payload());
    }
    drop(client);
    if (handover && on_handover) on_handover(std::move(*handover));
  }
};

SingleInstanceGuard::SingleInstanceGuard(std::unique_ptr<State> state) : state_(std::move(state)) {}
SingleInstanceGuard::~SingleInstanceGuard() = default;

GuardStart start_single_instance_guard(const std::string& app_id,
                                       std::function<void(Handover)> on_handover,
                                       const std::filesystem::path& folder) {
  using single_instance::Role;
  auto paths = guard_paths(app_id, folder);
  if (!paths) return {Role::kUnguarded, nullptr};
  UniqueFd lock(::open(paths->lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
  if (!lock.valid()) return {Role::kUnguarded, nullptr};

  SocketChannel channel(*paths, std::move(lock));
  auto message = single_instance::encode_message(
      single_instance::kHandoverTag,
      single_instance::build_payload(working_directory(), own_arguments()));
  Role role = single_instance::settle_role(channel, message);
  if (role != Role::kRunningCopy) return {role, nullptr};

  auto state = std::make_unique<SingleInstanceGuard::State>();
  state->lock = channel.take_lock();
  state->socket_path = paths->socket;
  state->on_handover = std::move(on_handover);
  // Holding the lock makes any socket file left here a crashed copy's: replace it.
  ::unlink(paths->socket.c_str());
  auto address = socket_address(paths->socket);
  UniqueFd listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  // Without a socket this copy still holds the lock; later launches wait their patience out and
  // then run unguarded, as they would with a copy that never answers.
  if (address && listener.valid() &&
      ::bind(listener.get(), reinterpret_cast<sockaddr*>(&*address), sizeof(*address)) == 0) {
    ::chmod(paths->socket.c_str(), 0600);
    if (::listen(listener.get(), SOMAXCONN) == 0) {
      state->listener = std::move(listener);
      state->accept_source = g_unix_fd_add(
          state->listener.get(), G_IO_IN,
          [](gint, GIOCondition, gpointer data) -> gboolean {
            static_cast<SingleInstanceGuard::State*>(data)->accept_all();
            return G_SOURCE_CONTINUE;
          },
          state.get());
    } else {
      ::unlink(paths->socket.c_str());
    }
  }
  return {Role::kRunningCopy,
          std::unique_ptr<SingleInstanceGuard>(new SingleInstanceGuard(std::move(state)))};
}

void present_for_launch(GtkWindow* window) {
  GtkWidget* widget = GTK_WIDGET(window);
  gtk_widget_show(widget);
  guint32 stamp = GDK_CURRENT_TIME;
#ifdef GDK_WINDOWING_X11
  GdkWindow* gdk = gtk_widget_get_window(widget);
  if (gdk && GDK_IS_X11_WINDOW(gdk)) stamp = gdk_x11_get_server_time(gdk);
#endif
  gtk_window_deiconify(window);
  gtk_window_present_with_time(window, stamp);
}

}  // namespace sv::platform
