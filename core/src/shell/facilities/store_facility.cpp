/*
 * Gives the page access to named stores through numeric ids. A load opens a store and records it
 * in two maps, by id and by name; the other commands find it by id. Entries are never removed, so
 * an id keeps working for as long as the facility lives. The registry is made in init, which must
 * run before any call.
 */
#include "shell/facilities/store_facility.h"

#include <fmt/format.h>

namespace vantrel::shell {

void StoreFacility::init(Application& app) {
  registry_ = std::make_shared<store::StoreRegistry>(app.data_dir());
  app.set_stores(registry_);
}

void StoreFacility::exit(Application&) {
  if (registry_) registry_->save_all();
}

void StoreFacility::handle(Application&, FacilityCall call) {
  const std::string prefix = "invalid args for command plugin:store|" + call.command + ": ";
  const auto& args = call.args;
  if (call.command == "load") {
    auto path = args.find("path");
    if (path == args.end() || !path->is_string()) return call.reply(error_answer(prefix + "\"path\" must be a text"));
    const std::string name = path->get<std::string>();
    // A repeated load gets the id from the first one. A failed open is not recorded, so a later
    // load tries again.
    if (auto it = rid_by_name_.find(name); it != rid_by_name_.end()) return call.reply(ok_answer(it->second));
    auto opened = registry_->open(name);
    if (!opened) return call.reply(error_answer(opened.error().describe()));
    const std::uint32_t rid = next_rid_++;
    by_rid_.emplace(rid, *opened);
    rid_by_name_.emplace(name, rid);
    return call.reply(ok_answer(rid));
  }

  auto rid = args.find("rid");
  if (rid == args.end() || !rid->is_number_unsigned()) return call.reply(error_answer(prefix + "\"rid\" must be a resource id"));
  auto found = by_rid_.find(static_cast<std::uint32_t>(rid->get<std::uint64_t>()));
  // The lookup above uses the id cut to 32 bits, so 4294967297 would find store 1; the range check
  // refuses it.
  if (found == by_rid_.end() || rid->get<std::uint64_t>() > UINT32_MAX) {
    return call.reply(error_answer(fmt::format("no store with the resource id {}", rid->dump())));
  }
  store::Store& store = *found->second;
  // These two commands take no key and so come before the key check.
  if (call.command == "keys") return call.reply(ok_answer(store.keys()));
  if (call.command == "save") {
    auto saved = store.save();
    return call.reply(saved ? ok_answer(nullptr) : error_answer(saved.error().describe()));
  }
  auto key_it = args.find("key");
  if (key_it == args.end() || !key_it->is_string()) return call.reply(error_answer(prefix + "\"key\" must be a text"));
  const std::string key = key_it->get<std::string>();
  if (call.command == "get") {
    auto value = store.get(key);
    // The flag tells a stored null, [null, true], from an absent key, [null, false].
    return call.reply(ok_answer(value ? nlohmann::json::array({*value, true}) : nlohmann::json::array({nullptr, false})));
  }
  if (call.command == "set") {
    auto value = args.find("value");
    // A missing value is stored as null, so the key exists afterwards.
    store.set(key, value == args.end() ? nlohmann::json(nullptr) : *value);
    return call.reply(ok_answer(nullptr));
  }
  if (call.command == "has") return call.reply(ok_answer(store.has(key)));
  if (call.command == "delete") return call.reply(ok_answer(store.remove(key)));
  call.reply(error_answer(fmt::format("Command plugin:store|{} not found", call.command)));
}

}  // namespace vantrel::shell
