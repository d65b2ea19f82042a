/*
 * Offers the updater to the page as four commands. Handlers that take arguments read them and look
 * up resource ids before they queue anything, so a bad request is answered at once; network and
 * install work runs on the worker pool and answers through `respond`. The steps are linked by
 * resource ids: check stores an offer, download turns an offer into stored verified bytes, and
 * install needs the ids of both. The combined command goes from offer to install in one job and
 * stores no bytes.
 */
#include "updater/updater_commands.h"

#include <string>

#include "bridge/args.h"
#include "bridge/channels.h"

namespace sv::updater {
namespace {

using bridge::Caller;
using bridge::Json;
using bridge::Respond;
using bridge::Rid;

// What a check found, kept for the page under a resource id until it downloads it.
class UpdateHandle final : public bridge::Resource {
 public:
  // The offer is const because the table and running jobs can share one object across threads.
  explicit UpdateHandle(Update update) : update(std::move(update)) {}
  const Update update;
};

// A download whose signature has been checked, waiting for `install`.
class VerifiedBytes final : public bridge::Resource {
 public:
  // Filled only from a successful Updater::download, which is what lets install pass the bytes on
  // without another check.
  explicit VerifiedBytes(std::string bytes) : bytes(std::move(bytes)) {}
  const std::string bytes;
};

// A missing text reaches the page as an explicit null, so the key is there in either case.
Json or_null(const std::optional<std::string>& text) { return text ? Json(*text) : Json(nullptr); }

// The page gets `rid` with the details and names the offer by it later; the download then works
// from the stored Update, not from values the page sends back.
Json description(const Update& update, Rid rid) {
  return Json{{"rid", rid},
              {"currentVersion", update.current_version},
              {"version", update.version},
              {"date", or_null(update.date)},
              {"body", or_null(update.notes)},
              {"rawJson", update.raw}};
}

// Looks up the resource that argument `name` refers to. The shared pointer returned keeps it alive
// for a queued job even if the table drops it meanwhile.
template <class T>
Result<std::shared_ptr<T>> find(const Caller& caller, const Json& args, std::string_view name) {
  auto rid = bridge::rid_arg(args, name);
  if (!rid) return rid.error();
  auto found = caller.resources->get<T>(*rid);
  if (!found) return Fail("resource id " + std::to_string(*rid) + " is invalid");
  return found;
}

// The download's progress as the page's channel carries it.
DownloadEvents channel_events(const std::shared_ptr<bridge::Channel>& channel) {
  // Each callback holds its own reference to the channel, so the events stay usable for as long as
  // any of them exists.
  return {
      .started =
          [channel](std::optional<std::uint64_t> total) {
            // An unannounced length is sent as null, so the page must cope without a total.
            channel->send(Json{{"event", "Started"},
                               {"data", {{"contentLength", total ? Json(*total) : Json()}}}});
          },
      .progress =
          [channel](std::size_t piece) {
            // This is the size of one piece, not a running sum: pieces of 1000 and 500 bytes send
            // 1000, then 500.
            channel->send(Json{{"event", "Progress"}, {"data", {{"chunkLength", piece}}}});
          },
      .finished =
          [channel] {
            channel->send(Json{{"event", "Finished"}});
          },
  };
}

// A download the page asked for: the offer it names and the channel its events go to.
struct PendingDownload {
  std::shared_ptr<UpdateHandle> handle;
  std::shared_ptr<bridge::Channel> events;

  // Worker thread. The channel ends whatever the outcome.
  auto run(Updater& updater) const {
    // The result is held back until the channel has been ended, so a failed download closes it
    // too, and the caller replies only after that.
    auto bytes = updater.download(handle->update, channel_events(events));
    events->end();
    return bytes;
  }
};

Result<PendingDownload> read_download(const Caller& caller, const Json& args) {
  auto channel = bridge::open_channel(args, "onEvent", caller.channels);
  if (!channel) return channel.error();
  auto handle = find<UpdateHandle>(caller, args, "rid");
  if (!handle) return handle.error();
  return PendingDownload{*handle, std::move(*channel)};
}

// The answer for success with nothing to report: no update found, or an install that returned.
bridge::Reply null_reply() { return bridge::Payload(Json(nullptr)); }

// Worker thread. The page hears of an install only when it returns; a hand-over ends the
// companion, so the page never hears of it.
void finish_install(const Updater& updater, std::string_view bytes, const Respond& respond,
                    const std::function<void()>& hand_over) {
  auto installed = updater.install(bytes);
  if (!installed) return respond(installed.error());
  // Without a `hand_over` callback a handed-over install is answered with null like any other
  // success.
  if (*installed == platform::InstallOutcome::handed_over && hand_over) return hand_over();
  respond(null_reply());
}

}  // namespace

// The handlers share ownership of the updater but hold `workers` by reference, so the pool must
// outlive every call the dispatcher can still make.
void register_updater_commands(bridge::Dispatcher& dispatcher, std::shared_ptr<Updater> updater,
                               WorkerPool& workers, std::function<void()> hand_over) {
  dispatcher.add("plugin:updater|check",
                 [updater, &workers](const Caller& caller, const Json&, Respond respond) {
                   // A weak reference, so a queued or running check does not keep the table of a
                   // closed page alive.
                   std::weak_ptr<bridge::ResourceTable> table = caller.resources;
                   workers.post([updater, table, respond] {
                     auto found = updater->check();
                     if (!found) return respond(found.error());
                     // Two layers are unwrapped here: the outer one tells whether the check
                     // worked, the inner one whether it found a release.
                     if (!*found) return respond(null_reply());
                     // Locked only after the network work, during which the page may have gone; an
                     // offer stored then would have no one to use it.
                     auto resources = table.lock();
                     if (!resources) return respond(Fail("the page went away"));
                     Rid rid = resources->add(std::make_shared<UpdateHandle>(**found));
                     respond(bridge::Payload(description(**found, rid)));
                   });
                 });

  dispatcher.add("plugin:updater|download",
                 [updater, &workers](const Caller& caller, const Json& args, Respond respond) {
                   auto download = read_download(caller, args);
                   if (!download) return respond(download.error());
                   std::weak_ptr<bridge::ResourceTable> table = caller.resources;
                   // The job copies the two shared pointers in `download`, so offer and channel
                   // outlive this handler.
                   workers.post([updater, table, download = *download, respond] {
                     auto bytes = download.run(*updater);
                     if (!bytes) return respond(bytes.error());
                     auto resources = table.lock();
                     if (!resources) return respond(Fail("the page went away"));
                     // The build is moved into the table and the page receives only its id, so the
                     // bytes themselves do not cross the bridge.
                     Rid rid = resources->add(std::make_shared<VerifiedBytes>(std::move(*bytes)));
                     respond(bridge::Payload(Json(rid)));
                   });
                 });

  dispatcher.add(
      "plugin:updater|install",
      [updater, &workers, hand_over](const Caller& caller, const Json& args, Respond respond) {
        // The offer's id must still be valid, though the install itself uses only the bytes.
        auto handle = find<UpdateHandle>(caller, args, "updateRid");
        if (!handle) return respond(handle.error());
        auto bytes = find<VerifiedBytes>(caller, args, "bytesRid");
        if (!bytes) return respond(bytes.error());
        // The bytes are spent by this install, whatever its outcome.
        caller.resources->take<VerifiedBytes>(*bridge::rid_arg(args, "bytesRid"));
        // The job's own shared pointer keeps the bytes alive after the table has given them up. A
        // second install with the same id fails at the lookup above.
        workers.post([updater, bytes = *bytes, respond, hand_over] {
          finish_install(*updater, bytes->bytes, respond, hand_over);
        });
      });

  dispatcher.add(
      "plugin:updater|download_and_install",
      [updater, &workers, hand_over](const Caller& caller, const Json& args, Respond respond) {
        auto download = read_download(caller, args);
        if (!download) return respond(download.error());
        // No resource table is needed here: the bytes stay local to the job and live until
        // finish_install returns, which matters because it gets only a view of them.
        workers.post([updater, download = *download, respond, hand_over] {
          auto bytes = download.run(*updater);
          if (!bytes) return respond(bytes.error());
          finish_install(*updater, *bytes, respond, hand_over);
        });
      });
}

}  // namespace sv::updater
