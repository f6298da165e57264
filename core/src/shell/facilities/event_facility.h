#pragma once

#include <string_view>

#include "shell/shell.h"

namespace vantrel::shell {

// Event subscriptions of the page:
//   "listen" {"event", "target", "handler": callback id} -> the new subscription id;
//   "unlisten" {"event", "eventId"} -> null;
//   "emit" {"event", "payload"?} -> null, delivered to the page's own subscribers.
// Event names are non-empty and made of letters, digits, '-', '/', ':' and '_'.
class EventFacility final : public Facility {
 public:
  std::string name() const override { return "event"; }
  void handle(Application& app, FacilityCall call) override;
};

bool is_valid_event_name(std::string_view name);

}  // namespace vantrel::shell
