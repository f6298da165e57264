#include <exception>

#include "app/context.h"
#include "app/run.h"

namespace vantrel_lib {

void run() { run_with(vantrel::app::build_context); }

}  // namespace vantrel_lib

namespace vantrel {

// The program's own entry: takes no arguments and hands over to the start-up.
void main() { vantrel_lib::run(); }

}  // namespace vantrel

int main() {
  // A fatal error on the main thread ends the process with status 101.
  std::set_terminate([] {
    const char* what = "an unknown error";
    try {
      if (auto current = std::current_exception()) std::rethrow_exception(current);
    } catch (const std::exception& e) {
      vantrel_lib::fatal(std::string("fatal error on the main thread: ") + e.what());
    } catch (...) {
    }
    vantrel_lib::fatal(std::string("fatal error on the main thread: ") + what);
  });
  vantrel::main();
}
