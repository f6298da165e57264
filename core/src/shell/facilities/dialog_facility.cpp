/*
 * Shows GTK message boxes and file choosers for the page and answers with the user's choice. The
 * dialogs are asynchronous: handle() returns once one is shown, and the answer is sent later from
 * its "response" signal. Until then the reply lives in a heap struct owned by the signal
 * connection, whose cleanup callback frees it and answers if no response came. Clearing the reply
 * after use is what keeps the two callbacks from both answering.
 */
#include "shell/facilities/dialog_facility.h"

#include <gtk/gtk.h>

#include <fmt/format.h>

#include "platform/fs/path_calls.h"

namespace vantrel::shell {

namespace {

// A missing key and a value of another type both give the fallback, so malformed options do not
// fail the call.
std::string text_arg(const nlohmann::json& args, const char* key, std::string fallback = {}) {
  auto it = args.find(key);
  return it != args.end() && it->is_string() ? it->get<std::string>() : fallback;
}

bool bool_arg(const nlohmann::json& args, const char* key) {
  auto it = args.find(key);
  return it != args.end() && it->is_boolean() && it->get<bool>();
}

// Unknown and missing kinds are shown as information.
GtkMessageType message_type(const std::string& kind) {
  if (kind == "warning") return GTK_MESSAGE_WARNING;
  if (kind == "error") return GTK_MESSAGE_ERROR;
  return GTK_MESSAGE_INFO;
}

struct PendingDialog {
  commands::Reply reply;
  bool question = false;  // confirm/ask: answer a boolean; message: answer null
};

// `cancel_default` may be null only when `question` is false: the cancel button is then skipped,
// and no std::string is built from the null pointer.
void show_message_box(Application& app, FacilityCall call, bool question, const char* ok_default,
                      const char* cancel_default) {
  const std::string message = text_arg(call.args, "message");
  const std::string title = text_arg(call.args, "title", app.context().product_name);
  // The message is passed through "%s" because the constructor takes a printf format; a "%" in the
  // page's text would otherwise be read as a conversion. No stock buttons are requested, as the
  // labelled ones are added below.
  GtkWidget* dialog = gtk_message_dialog_new(app.window(), GTK_DIALOG_DESTROY_WITH_PARENT,
                                             message_type(text_arg(call.args, "kind")), GTK_BUTTONS_NONE, "%s",
                                             message.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
  gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
  if (question) {
    gtk_dialog_add_button(GTK_DIALOG(dialog), text_arg(call.args, "cancelButtonLabel", cancel_default).c_str(),
                          GTK_RESPONSE_CANCEL);
  }
  gtk_dialog_add_button(GTK_DIALOG(dialog), text_arg(call.args, "okButtonLabel", ok_default).c_str(), GTK_RESPONSE_OK);
  // Enter then chooses the OK button.
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
  // Must be on the heap, since this function returns before the user answers. The cleanup callback
  // given to the connection deletes it.
  auto* pending = new PendingDialog{std::move(call.reply), question};
  g_signal_connect_data(dialog, "response", G_CALLBACK(+[](GtkDialog* d, gint response, gpointer data) {
                          auto* p = static_cast<PendingDialog*>(data);
                          if (p->reply) {
                            // Anything but OK counts as no, including closing the box by its title
                            // bar, which GTK reports as a different response.
                            p->reply(p->question ? ok_answer(response == GTK_RESPONSE_OK) : ok_answer(nullptr));
                            // Marks the call as answered, so the cleanup callback that follows the
                            // destruction does not reply again.
                            p->reply = nullptr;
                          }
                          gtk_widget_destroy(GTK_WIDGET(d));
                        }),
                        pending,
                        +[](gpointer data, GClosure*) {
                          auto* p = static_cast<PendingDialog*>(data);
                          // Destroyed without a response (the window went away): still answer once.
                          if (p->reply) p->reply(p->question ? ok_answer(false) : ok_answer(nullptr));
                          delete p;
                        },
                        GConnectFlags(0));
  gtk_widget_show_all(dialog);
}

void show_file_chooser(Application& app, FacilityCall call) {
  // Here the settings sit in a nested "options" object, while the message boxes read theirs from
  // the top level. Without a usable object the defaults apply: one file, no folder, the title
  // "Open File".
  const nlohmann::json options = call.args.contains("options") && call.args["options"].is_object()
                                     ? call.args["options"]
                                     : nlohmann::json::object();
  const bool directory = bool_arg(options, "directory");
  const bool multiple = bool_arg(options, "multiple");
  const std::string title = text_arg(options, "title", directory ? "Open Folder" : "Open File");
  GtkFileChooserNative* chooser = gtk_file_chooser_native_new(
      title.c_str(), app.window(), directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN,
      "_Open", "_Cancel");
  gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(chooser), multiple ? TRUE : FALSE);
  // The answer consists of file names, so places without a local path are not offered.
  gtk_file_chooser_set_local_only(GTK_FILE_CHOOSER(chooser), TRUE);
  const std::string start = text_arg(options, "defaultPath");
  // Only an existing folder: the chooser would not open anywhere else.
  if (const auto st = fs::stat_path(start); st && S_ISDIR(st->st_mode)) {
    gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(chooser), start.c_str());
  }
  struct Pending {
    commands::Reply reply;
    bool multiple;
  };
  auto* pending = new Pending{std::move(call.reply), multiple};
  g_signal_connect_data(chooser, "response", G_CALLBACK(+[](GtkNativeDialog* d, gint response, gpointer data) {
                          auto* p = static_cast<Pending*>(data);
                          // Stays null unless the user accepts, so cancelling answers null and not
                          // an empty list.
                          nlohmann::json answer = nullptr;
                          if (response == GTK_RESPONSE_ACCEPT) {
                            GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(d));
                            nlohmann::json paths = nlohmann::json::array();
                            for (GSList* f = files; f; f = f->next) {
                              // The JSON value copies the text, so the name can be freed right
                              // after. The list and its strings are the caller's to free.
                              paths.push_back(static_cast<char*>(f->data));
                              g_free(f->data);
                            }
                            g_slist_free(files);
                            // The shape follows the request, not the number of files picked:
                            // choosing just "/a/b.txt" answers ["/a/b.txt"] with `multiple` set
                            // and "/a/b.txt" without it.
                            if (p->multiple) answer = paths;
                            else if (!paths.empty()) answer = paths.front();
                          }
                          if (p->reply) p->reply(ok_answer(answer));
                          // Cleared before the unref below, which may free the chooser and with it
                          // the connection, whose cleanup would otherwise answer a second time.
                          p->reply = nullptr;
                          g_object_unref(d);  // the reference taken when the chooser was created
                        }),
                        pending,
                        +[](gpointer data, GClosure*) {
                          auto* p = static_cast<Pending*>(data);
                          // Reached with a reply still set when the chooser goes away without a
                          // response; the page then gets the same null as for a cancel.
                          if (p->reply) p->reply(ok_answer(nullptr));
                          delete p;
                        },
                        GConnectFlags(0));
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
  // Returns at once; the chooser stays alive on its creation reference until the response handler
  // drops it.
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
}

}  // namespace

// "confirm" and "ask" differ only in their default button labels; both answer true or false, while
// "message" answers null once it is dismissed.
void DialogFacility::handle(Application& app, FacilityCall call) {
  if (call.command == "open") {
    show_file_chooser(app, std::move(call));
  } else if (call.command == "confirm") {
    show_message_box(app, std::move(call), true, "Ok", "Cancel");
  } else if (call.command == "ask") {
    show_message_box(app, std::move(call), true, "Yes", "No");
  } else if (call.command == "message") {
    show_message_box(app, std::move(call), false, "Ok", nullptr);
  } else {
    call.reply(error_answer(fmt::format("Command plugin:dialog|{} not found", call.command)));
  }
}

}  // namespace vantrel::shell
