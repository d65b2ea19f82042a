// Bytes handed between processes as sealed in-memory files, and what the receiver refuses.
#include "platform/linux/bytes_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <vector>

#include "platform/linux/gobject_ptr.h"

namespace sv::platform {
namespace {

// The product alone would repeat every 256 bytes; adding one more for each 512 bytes stretches
// that to 128 KiB, so blocks that were swapped or read twice within that span show up. Byte 0 is
// 0, for instance, while byte 512 is 1.
std::vector<std::uint8_t> pattern(std::size_t size) {
  std::vector<std::uint8_t> bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i * 31 + (i >> 9));
  return bytes;
}

TEST(BytesFile, RoundTripsAnySize) {
  // Empty input has to travel too, and 3 MiB plus 7 bytes is 3145735, which ends in the middle of
  // a page.
  for (std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{(3u << 20) + 7}}) {
    auto sent = pattern(size);
    auto file = write_bytes_file(sent);
    ASSERT_TRUE(file) << file.error().message;
    auto seen = bytes_file_size(file->get());
    ASSERT_TRUE(seen);
    ASSERT_EQ(*seen, size);
    std::vector<std::uint8_t> back(size);
    ASSERT_TRUE(read_bytes_file(file->get(), back));
    EXPECT_EQ(back, sent);
  }
}

TEST(BytesFile, TheFileCannotChangeOnceSent) {
  auto file = write_bytes_file(pattern(10));
  ASSERT_TRUE(file);
  EXPECT_EQ(::write(file->get(), "x", 1), -1);
  EXPECT_NE(::ftruncate(file->get(), 2), 0);
  EXPECT_EQ(::fcntl(file->get(), F_ADD_SEALS, F_SEAL_FUTURE_WRITE), -1);  // sealing is sealed too
}

// The descriptor comes from another process: only a sealed file has a size that holds.
TEST(BytesFile, RefusesWhatIsNotASealedFile) {
  // Sealing is allowed on this file but no seal was added, so the missing seals are the only
  // ground for refusing it. The pipe and the directory are the wrong kind of descriptor
  // altogether.
  UniqueFd unsealed(::memfd_create("unsealed", MFD_CLOEXEC | MFD_ALLOW_SEALING));
  ASSERT_EQ(::write(unsealed.get(), "abc", 3), 3);
  int ends[2];
  ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
  UniqueFd read_end(ends[0]), write_end(ends[1]);
  UniqueFd directory(::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  for (int fd : {unsealed.get(), read_end.get(), directory.get()}) {
    auto size = bytes_file_size(fd);
    ASSERT_FALSE(size);
    EXPECT_EQ(size.error().message, "the bytes did not come as a sealed file");
  }
}

// A pipe message is taken only in its one shape: "(t)" and exactly one file.
TEST(BytesFile, TicketedMessagesHaveOneShape) {
  auto file_list = [](int count) {
    GObjectPtr<GUnixFDList> files(g_unix_fd_list_new());
    for (int i = 0; i < count; ++i) {
      auto file = write_bytes_file(pattern(3));
      g_unix_fd_list_append(files.get(), file->get(), nullptr);  // appends a copy
    }
    return files;
  };
  // g_variant_new returns a floating reference; sinking it gives each pointer a full reference to
  // release. The explicit 64-bit type matters because "t" reads that width from the variable
  // arguments.
  GVariantPtr good(g_variant_ref_sink(g_variant_new("(t)", std::uint64_t{7})));
  GVariantPtr wrong(g_variant_ref_sink(g_variant_new("(u)", 7u)));
  auto one = file_list(1);
  auto two = file_list(2);

  auto read = ticketed_file(good.get(), one.get());
  ASSERT_TRUE(read);
  EXPECT_EQ(read->ticket, 7u);
  auto size = bytes_file_size(read->fd.get());
  ASSERT_TRUE(size);
  EXPECT_EQ(*size, 3u);
  // Each refusal departs from the good call in one point: the message type, a second file, no file
  // list, no message.
  EXPECT_FALSE(ticketed_file(wrong.get(), one.get()));
  EXPECT_FALSE(ticketed_file(good.get(), two.get()));
  EXPECT_FALSE(ticketed_file(good.get(), nullptr));
  EXPECT_FALSE(ticketed_file(nullptr, one.get()));
}

}  // namespace
}  // namespace sv::platform
