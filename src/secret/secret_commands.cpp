/*
 * Registers three commands that share one wrapper, on_worker. The wrapper checks the key on the
 * calling thread and answers a bad one at once; otherwise it posts the store call to the pool, and
 * the worker sends the reply.
 */
#include "secret/secret_commands.h"

#include "bridge/args.h"

namespace sv::secret {
namespace {

using bridge::Json;
using bridge::Payload;

constexpr std::size_t kMaxSecretBytes = 64 * 1024;

}  // namespace

// The handlers keep a reference to `workers`, so the pool must outlive them; the store is shared,
// and each queued job keeps it alive.
void register_secret_commands(bridge::Dispatcher& dispatcher, std::shared_ptr<SecretStore> store,
                              WorkerPool& workers) {
  // The keyring answers over D-Bus and may take its time: never on the main thread.
  auto on_worker = [store, &workers](auto work) {
    return
        [store, &workers, work](const bridge::Caller&, const Json& args, bridge::Respond respond) {
          auto key = bridge::string_arg(args, "key");
          if (!key) return respond(key.error());
          if (auto checked = check_key(*key); !checked) return respond(checked.error());
          // The job may run after this handler has returned, so it takes its own copies of the
          // arguments and the key.
          workers.post([store, work, args, key = *key, respond = std::move(respond)] {
            respond(work(*store, key, args));
          });
        };
  };
  dispatcher.add("plugin:secret|get",
                 on_worker([](SecretStore& store, const std::string& key, const Json&) {
                   auto value = store.get(key);
                   if (!value) return bridge::Reply(value.error());
                   // A missing secret is a successful answer of null, which the page can tell from
                   // an error.
                   return bridge::Reply(Payload(*value ? Json(**value) : Json(nullptr)));
                 }));
  dispatcher.add("plugin:secret|set",
                 on_worker([](SecretStore& store, const std::string& key, const Json& args) {
                   auto value = bridge::string_arg(args, "value");
                   if (!value) return bridge::Reply(value.error());
                   // Exactly 65536 bytes still pass; 65537 are refused before the store is
                   // touched.
                   if (value->size() > kMaxSecretBytes)
                     return bridge::Reply(Fail("secret too large"));
                   auto stored = store.set(key, *value);
                   if (!stored) return bridge::Reply(stored.error());
                   return bridge::Reply(Payload(Json(nullptr)));
                 }));
  dispatcher.add("plugin:secret|delete",
                 on_worker([](SecretStore& store, const std::string& key, const Json&) {
                   auto removed = store.remove(key);
                   if (!removed) return bridge::Reply(removed.error());
                   return bridge::Reply(Payload(Json(nullptr)));
                 }));
}

}  // namespace sv::secret
