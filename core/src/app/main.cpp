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
  vantrel_lib::make_uncaught_exceptions_fatal();
  vantrel::main();
}
