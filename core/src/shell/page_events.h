#pragma once

#include <memory>

#include "platform/event_emitter.h"

namespace vantrel::shell {

class Application;

// The core's events to the page. The emitter may be called from any thread: the payload is
// serialised on the caller's thread (ill-formed UTF-8 replaced, which the script engine would
// otherwise drop silently) and handed on the main thread to Application::deliver_event, which
// calls the page callback of every subscription to the event. `app` must outlive the emitter.
// (Application's subscription members, listen, unlisten and deliver_event, are defined with it.)
std::shared_ptr<EventEmitter> page_emitter(Application* app);

}  // namespace vantrel::shell
