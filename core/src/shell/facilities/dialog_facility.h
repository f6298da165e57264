#pragma once

#include "shell/shell.h"

namespace vantrel::shell {

// Native dialogs over GTK, all shown without blocking the loop; each call is answered from the
// dialog's response:
//   "open" {"options": {"directory"?, "multiple"?, "title"?, "defaultPath"?}} -> the chosen path
//     (an array of paths with "multiple"), or null when cancelled;
//   "confirm" / "ask" {"message", "title"?, "kind"?, "okButtonLabel"?, "cancelButtonLabel"?}
//     -> true when the user confirms, false otherwise;
//   "message" {"message", "title"?, "kind"?, "okButtonLabel"?} -> null once the box is closed
//     (the page's alert does not wait for it).
class DialogFacility final : public Facility {
 public:
  std::string name() const override { return "dialog"; }
  void handle(Application& app, FacilityCall call) override;
};

}  // namespace vantrel::shell
