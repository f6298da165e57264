// `vantrel-update-test`: the `vantrel` program with its update facility pointed at the update
// tests' server instead of the real one. Everything else (page, context, start-up) is the same.
// The endpoint, the throwaway public key and the test certificate authority are fixed when the
// program is built (see core/src/app/CMakeLists.txt); nothing at run time can change them, and
// the `vantrel` program has none of them.
#include "app/context.h"
#include "app/run.h"

int main() {
  vantrel_lib::make_uncaught_exceptions_fatal();
  vantrel::shell::UpdaterFacilityOptions updater;
  updater.endpoints = {VANTREL_UPDATE_TEST_ENDPOINT};
  updater.pubkey = VANTREL_UPDATE_TEST_PUBKEY;
  updater.ca_file = VANTREL_UPDATE_TEST_CA_FILE;
  vantrel_lib::run_with(vantrel::app::build_context, std::move(updater));
}
