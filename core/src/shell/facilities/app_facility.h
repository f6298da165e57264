#pragma once

#include "shell/shell.h"

namespace vantrel::shell {

// "plugin:app|version": answers the context's version.
class AppFacility final : public Facility {
 public:
  std::string name() const override { return "app"; }
  void handle(Application& app, FacilityCall call) override;
};

}  // namespace vantrel::shell
