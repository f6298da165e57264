#pragma once

#include "commands/command_answer.h"

typedef struct _WebKitScriptMessageReply WebKitScriptMessageReply;
typedef struct _JSCContext JSCContext;

namespace vantrel::shell {

// The answer path of one page call: a Reply that may be copied and called from any thread. The
// first answer wins and is delivered on the main thread as one JSON text {"ok","value"}, which
// the page's runtime parses (an answer that is not valid UTF-8 becomes a rejection saying so);
// later answers are dropped with an error logged; a call whose every copy is dropped unanswered
// is rejected with "the command ended without an answer", so the page never waits forever.
// Takes its own references to `reply` and `js`. Call on the main thread.
commands::Reply page_reply(WebKitScriptMessageReply* reply, JSCContext* js);

}  // namespace vantrel::shell
