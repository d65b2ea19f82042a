// The guard over real sockets and locks in a private folder, with the test as both copies.
#include "platform/linux/single_instance_linux.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <future>
#include <thread>

namespace sv::platform {
namespace {

using namespace std::string_literals;
using single_instance::Handover;
using single_instance::Role;

constexpr const char* kAppId = "org.example.guardtest";

class GuardTest : public ::testing::Test {
 protected:
  GuardTest() {
    std::string pattern = (std::filesystem::temp_directory_path() / "sv-guard-XXXXXX").string();
    folder = ::mkdtemp(pattern.data());
  }
  ~GuardTest() override { std::filesystem::remove_all(folder); }

  GuardStart start(std::function<void(Handover)> on_handover = {}) {
    return start_single_instance_guard(kAppId, std::move(on_handover), folder);
  }
  std::filesystem::path socket_path() const { return folder / (std::string(kAppId) + ".sock"); }
  std::filesystem::path lock_path() const { return folder / (std::string(kAppId) + ".lock"); }

  // Runs the main loop (where the running copy listens) until `future` is ready.
  template <class T>
  T serve_until(std::future<T>& future) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (future.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready) {
      if (std::chrono::steady_clock::now() > deadline) ADD_FAILURE() << "no result in time";
      g_main_context_iteration(nullptr, FALSE);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return future.get();
  }

  // A raw client: sends `bytes`, then returns what comes back before the other side closes.
  std::string exchange(const std::string& bytes) {
    auto reply = std::async(std::launch::async, [this, bytes] {
      int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
      sockaddr_un address{};
      address.sun_family = AF_UNIX;
      std::strcpy(address.sun_path, socket_path().c_str());
      std::string got;
      if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0) {
        (void)::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        ::shutdown(fd, SHUT_WR);  // nothing more is coming
        char buffer[16];
        ssize_t n;
        while ((n = ::recv(fd, buffer, sizeof(buffer), 0)) > 0) got.append(buffer, n);
      }
      ::close(fd);
      return got;
    });
    return serve_until(reply);
  }

  std::filesystem::path folder;
};

TEST_F(GuardTest, ALaterLaunchHandsItsDirectoryAndCommandLineToTheRunningCopy) {
  std::vector<Handover> received;
  auto first = start([&](Handover h) { received.push_back(std::move(h)); });
  ASSERT_EQ(first.role, Role::kRunningCopy);
  ASSERT_TRUE(first.guard);
  struct stat info {};
  ASSERT_EQ(::stat(socket_path().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  auto second = std::async(std::launch::async, [this] { return start().role; });
  EXPECT_EQ(serve_until(second), Role::kHandedOver);
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].working_directory, std::filesystem::current_path().string());
  ASSERT_FALSE(received[0].arguments.empty());
  EXPECT_EQ(std::filesystem::canonical(received[0].arguments[0]),
            std::filesystem::canonical("/proc/self/exe"));

  // The exit step lets go of both: the next launch becomes the running copy.
  first.guard.reset();
  EXPECT_FALSE(std::filesystem::exists(socket_path()));
  auto next = start();
  EXPECT_EQ(next.role, Role::kRunningCopy);
}

TEST_F(GuardTest, ASocketLeftByACrashedCopyIsReplaced) {
  // What a killed copy leaves behind: a socket file that nobody listens on.
  int stale = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strcpy(address.sun_path, socket_path().c_str());
  ASSERT_EQ(::bind(stale, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
  ::close(stale);

  int handovers = 0;
  auto first = start([&](Handover) { ++handovers; });
  ASSERT_EQ(first.role, Role::kRunningCopy);
  auto second = std::async(std::launch::async, [this] { return start().role; });
  EXPECT_EQ(serve_until(second), Role::kHandedOver);
  EXPECT_EQ(handovers, 1);
}

TEST_F(GuardTest, BadMessagesAreAnsweredAndIgnoredAndTheGuardKeepsServing) {
  int handovers = 0;
  auto first = start([&](Handover) { ++handovers; });
  ASSERT_EQ(first.role, Role::kRunningCopy);
  using single_instance::encode_message;
  EXPECT_EQ(exchange(encode_message(7, "x|y\0"s)), "\x01");
  EXPECT_EQ(exchange("\x00\x00\x06\x06\x7f\xff\xff\xff"s), "\x01");  // claims 2 GiB
  EXPECT_EQ(exchange("\x00\x00\x06"s), "");                          // gone before a whole header
  EXPECT_EQ(exchange(encode_message(single_instance::kHandoverTag, "\xff\xfe|\x80\0"s)), "\x01");
  EXPECT_EQ(handovers, 1);  // only the last one, invalid UTF-8 and all
  auto second = std::async(std::launch::async, [this] { return start().role; });
  EXPECT_EQ(serve_until(second), Role::kHandedOver);
  EXPECT_EQ(handovers, 2);
}

TEST_F(GuardTest, ALaunchWaitsForAStartingCopyAndRunsUnguardedOnlyAfterItsPatience) {
  // Another copy holds the lock but has not opened its socket yet.
  int holder = ::open(lock_path().c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_EQ(::flock(holder, LOCK_EX), 0);

  auto late_listener = std::async(std::launch::async, [this] {
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, socket_path().c_str());
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    ::listen(fd, 4);
    int client = ::accept(fd, nullptr, nullptr);
    single_instance::MessageReader reader;
    char buffer[256];
    ssize_t n;
    while (reader.state() == single_instance::MessageReader::State::kIncomplete &&
           (n = ::recv(client, buffer, sizeof(buffer), 0)) > 0) {
      reader.feed(std::string_view(buffer, n));
    }
    ::send(client, "\x01", 1, MSG_NOSIGNAL);
    ::close(client);
    ::close(fd);
    ::unlink(socket_path().c_str());
    return reader.state() == single_instance::MessageReader::State::kHandover;
  });
  EXPECT_EQ(start().role, Role::kHandedOver);
  EXPECT_TRUE(late_listener.get());

  // Nobody ever listens: after its patience the launch runs, without the guard's objects.
  auto started = start();
  EXPECT_EQ(started.role, Role::kUnguarded);
  EXPECT_FALSE(started.guard);
  EXPECT_FALSE(std::filesystem::exists(socket_path()));
  ::close(holder);
}

TEST_F(GuardTest, AnotherUserCannotHandOver) {
  if (::getuid() != 0) GTEST_SKIP() << "needs root to act as a second user";
  int handovers = 0;
  auto first = start([&](Handover) { ++handovers; });
  ASSERT_EQ(first.role, Role::kRunningCopy);
  // Open the way on purpose, so that only the peer check stands between.
  ::chmod(folder.c_str(), 0755);
  ::chmod(socket_path().c_str(), 0666);

  auto child = std::async(std::launch::async, [this] {
    // Everything the child needs is made before the fork: it may only make plain system calls.
    auto message = single_instance::encode_message(single_instance::kHandoverTag, "/|x\0"s);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, socket_path().c_str());
    pid_t pid = ::fork();
    if (pid == 0) {
      if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(3);
      int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
      if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) ::_exit(4);
      (void)::send(fd, message.data(), message.size(), MSG_NOSIGNAL);
      char answer;
      ::_exit(::recv(fd, &answer, 1, 0) == 1 ? 1 : 0);  // 0: closed without an answer
    }
    int status = -1;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  });
  EXPECT_EQ(serve_until(child), 0);
  EXPECT_EQ(handovers, 0);
}

}  // namespace
}  // namespace sv::platform
