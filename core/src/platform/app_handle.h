#pragma once

#include <memory>

namespace vantrel {

class EventEmitter;
namespace store {
class StoreRegistry;
}

// What services reach of the running application: the key-value stores (opened by name in the
// application's data directory) and the event emitter of the window. A cheap value; copies share
// the same application. Built by the shell, the headless harness or a test.
struct AppHandle {
  std::shared_ptr<store::StoreRegistry> stores;
  std::shared_ptr<EventEmitter> emitter;
};

}  // namespace vantrel
